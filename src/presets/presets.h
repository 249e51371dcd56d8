// Named settings for the kinds of capture the quality bench measures, the
// settings the command-line tool and the GStreamer element start from, and
// the rule behind their "auto" line choice: policies of the integrations
// that filter streams. The host plug-in keeps the host's own defaults
// (mode 0) and does not link these.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "frame/filter_settings.h"

namespace trelvane {

// A preset sets mode, strength, noise and the guided smoothing (its
// strength, with the comb and the snap on); every other setting keeps its
// value.
struct FilterPreset {
    const char* name;    // lower case; found in any case
    const char* source;  // the kind of capture it is for, one line
    int mode;
    // The band-limit's detail restore and coring that serve the source best,
    // read when a band-limiting mode is given over the preset.
    int strength;
    int noise;
    int guide;
    // The command-line tool measures where the capture's colour lies and
    // shifts it back first (--chroma-delay auto): tapes lay it late.
    bool measuresChromaDelay;
    // The mode for frames that never go through the guided smoothing (the
    // host plug-ins'): the band-limit that serves the source best alone.
    int modeAlone;
};

// Every preset, in the order the help lists them.
std::span<const FilterPreset> FilterPresets();
// The preset of that name in any case ("VHS" is "vhs"), or null.
const FilterPreset* FindFilterPreset(std::string_view name);
// The preset's values in the settings.
void ApplyPreset(const FilterPreset& preset, FilterSettings& settings);
// Its band-limit alone (modeAlone, strength, noise; guide 0), for frames
// that are never smoothed.
void ApplyPresetWithoutGuide(const FilterPreset& preset, FilterSettings& settings);
// "<source>: mode 0, guide 16", for help texts; strength and noise when the
// mode reads them.
std::string PresetSummary(const FilterPreset& preset);

// A setting's description for help texts and property blurbs, with more
// words of the caller's, its range (a track bar's) and the modes that read it
// when not every mode does: "detail restore on I, ...; 0 to 128, in modes 2
// to 4".
std::string DescribeSetting(const SettingRow& row, std::string_view more = {});

// The low-pass pair: as the "640" box has it (640 or 720), or "auto", the
// pair the quality bench finds best for a capture of any width it measures.
enum class LineChoice { kAuto, k640, k720 };
int Line640For(LineChoice choice);

// What the tool and the element filter with when nothing is given: the
// presets' settings (no band-limit; the guided smoothing at 16 with its comb
// and snap), which on the quality bench beat every peer's best fixed setting
// on broadcast, tape and heavy noise and gain on light noise, on the auto
// line; the host's defaults otherwise. The default shifts no chroma: only
// the vhs preset measures the delay.
FilterSettings DefaultStreamSettings();
// The same for frames that never go through the guided smoothing (raw
// YC48): the presets' band-limit alone.
FilterSettings DefaultSettingsWithoutGuide();

}  // namespace trelvane
