// The filter's settings, what each of them is (one table, read by the host
// plug-in's registration table, the tool's options and help, and the
// GStreamer element's properties), and whether a set of them changes a frame.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace trelvane {

// The values a frame is filtered with, read afresh for every frame. Values
// are passed on as given, even outside the declared ranges. The defaults are
// the host's.
struct FilterSettings {
    int mode = 0;       // 0 leaves the frame alone; 1..4 choose the pipeline
    int strength = 64;  // detail restore, in 1/32 steps
    int noise = 48;     // coring threshold of mode 4
    int line640 = 1;    // non-zero: kernels for a 640-sample line, else 720
    int packed = 1;     // non-zero: groups of four rows take the packed path
    int test = 0;       // non-zero: the test pattern replaces the frame first
    int guide = 0;      // luma-guided chroma smoothing, in quarters of the measured noise (0 off)
    int comb = 1;       // non-zero: the smoothing combs each field's rows against cross-colour first
    int snap = 1;       // non-zero: the smoothing moves soft chroma edges onto their luma edges last
};

// How a setting's value is held and offered. A kind for fractional values
// (a delay in parts of a pixel) would come with its own field type; the
// kinds below all hold an int.
enum class SettingKind {
    kTrackBar,  // a whole number from lower to upper
    kCheckBox,  // off (0) or on (1)
    kChoice,    // one of the named values in `choices`
};

// A named value of a kChoice setting. The host shows a choice of two as a
// check box, on for the first.
struct SettingChoice {
    const char* name;
    int value;
};

// The modes a setting takes effect in, as a mask: bit m for mode m.
constexpr unsigned ModesFrom(int first, int last) {
    unsigned mask = 0;
    for (int m = first; m <= last; ++m) mask |= 1u << m;
    return mask;
}

struct SettingRow {
    const char* name;    // as the element's property and the help texts spell it
    const char* option;  // the tool's option; a check box's ("--no-mmx") turns it from its default
    // The label of the host's track bar or check box, in the host's code page
    // (CP932); null for a setting that only streams (the tool, the element)
    // offer and the host plug-in never shows.
    const char* hostLabel;
    SettingKind kind;
    int lower;
    int upper;
    int defaultValue;  // the host's default, and FilterSettings'
    unsigned modes;    // modes that read it (ModesFrom)
    const char* description;  // one line for help texts, without a capital or a full stop
    int FilterSettings::*field;
    std::span<const SettingChoice> choices = {};  // kChoice only
};

inline constexpr SettingChoice kLineChoices[] = {{"640", 1}, {"720", 0}};

// Every setting, in the order the host lists its track bars and its check
// boxes. Adding a setting is a row here and a field above.
inline constexpr std::array<SettingRow, 9> kSettingRows{{
    {"mode", "--mode", "mode", SettingKind::kTrackBar, 0, 4, 0, ModesFrom(0, 4),
     "0 passes frames through, 1 band-limits Cr/Cb, 2 to 4 work on the I/Q axes with detail restore on I "
     "(4 also cores noise)",
     &FilterSettings::mode},
    // 強度 ("strength") in CP932, spelled as bytes whatever the source encoding.
    {"strength", "--strength", "\x8B\xAD\x93\x78", SettingKind::kTrackBar, 0, 128, 64, ModesFrom(2, 4),
     "detail restore on I, in 1/32 steps (32 gives back the detail line itself)", &FilterSettings::strength},
    {"noise", "--noise", "noise", SettingKind::kTrackBar, 0, 128, 48, ModesFrom(4, 4),
     "coring threshold of the detail restore, in chroma units", &FilterSettings::noise},
    {"line", "--line", "640", SettingKind::kChoice, 0, 1, 1, ModesFrom(1, 4),
     "low-pass kernels (and test-pattern frequencies) for a 640- or a 720-sample line", &FilterSettings::line640,
     kLineChoices},
    {"packed", "--no-mmx", "MMX", SettingKind::kCheckBox, 0, 1, 1, ModesFrom(1, 4),
     "groups of four rows on the packed path, the plug-in's \"MMX\" box (off: every row on the scalar path, one "
     "at a time)",
     &FilterSettings::packed},
    {"test-pattern", "--test-pattern", "test", SettingKind::kCheckBox, 0, 1, 0, ModesFrom(0, 4),
     "replace every frame, luma included, by the test pattern before filtering", &FilterSettings::test},
    // Settings of the streams alone: the host never shows them, and its
    // frames never go through the guided smoothing.
    {"guide", "--guide", nullptr, SettingKind::kTrackBar, 0, 32, 0, ModesFrom(0, 4),
     "luma-guided chroma smoothing after the band-limit: how far a neighbour's colour may differ and still be "
     "averaged, in quarters of the measured chroma noise (0 off)",
     &FilterSettings::guide},
    {"comb", "--no-comb", nullptr, SettingKind::kCheckBox, 0, 1, 1, ModesFrom(0, 4),
     "with the guided smoothing, a vertical comb against cross-colour over each field's rows, where luma and "
     "colour show no edge (off: the smoothing alone)",
     &FilterSettings::comb},
    {"snap", "--no-snap", nullptr, SettingKind::kCheckBox, 0, 1, 1, ModesFrom(0, 4),
     "with the guided smoothing, chroma edges moved onto the luma edges they belong to, where luma is flat up to "
     "the sample (off: chroma edges stay as soft as the smoothing leaves them)",
     &FilterSettings::snap},
}};

// The row of that name, found while compiling: a name without a row does
// not compile.
consteval const SettingRow& SettingNamed(std::string_view name) {
    for (const SettingRow& row : kSettingRows) {
        if (name == row.name) return row;
    }
    throw "no setting of that name";
}

// Where the host shows a setting: its track bars, its check boxes, or nowhere.
enum class HostControl { kNone, kTrackBar, kCheckBox };

constexpr HostControl HostControlOf(const SettingRow& row) {
    if (row.hostLabel == nullptr) return HostControl::kNone;
    return row.kind == SettingKind::kTrackBar ? HostControl::kTrackBar : HostControl::kCheckBox;
}

constexpr int HostControlCount(HostControl control) {
    int count = 0;
    for (const SettingRow& row : kSettingRows) count += HostControlOf(row) == control ? 1 : 0;
    return count;
}

inline constexpr int kHostTrackCount = HostControlCount(HostControl::kTrackBar);
inline constexpr int kHostCheckCount = HostControlCount(HostControl::kCheckBox);

// Calls visit(row, control, index) for every setting the host shows, in the
// table's order; index is its place among the host's track bars or among
// its check boxes (the host's track and check arrays).
template <class Visit>
constexpr void ForEachHostSetting(Visit visit) {
    int tracks = 0;
    int checks = 0;
    for (const SettingRow& row : kSettingRows) {
        const HostControl control = HostControlOf(row);
        if (control == HostControl::kTrackBar) visit(row, control, tracks++);
        if (control == HostControl::kCheckBox) visit(row, control, checks++);
    }
}

// The table's word against the struct's: each row's default is the field's,
// and a choice the host shows as a check box is on for its first value.
constexpr bool SettingRowsAgreeWithFilterSettings() {
    for (const SettingRow& row : kSettingRows) {
        if (FilterSettings{}.*row.field != row.defaultValue) return false;
        if (row.kind == SettingKind::kChoice &&
            (row.choices.empty() || (row.hostLabel != nullptr && (row.choices.size() != 2 ||
                                                                  row.choices[0].value != 1 ||
                                                                  row.choices[1].value != 0)))) {
            return false;
        }
    }
    return true;
}
static_assert(SettingRowsAgreeWithFilterSettings());

// Whether the settings filter the chroma rows of a frame `width` pixels wide:
// a mode from 1 to 4 and at least one half-rate sample per row. The driver
// needs its work buffers only then.
constexpr bool FiltersRows(const FilterSettings& settings, int width) {
    return settings.mode >= 1 && settings.mode <= 4 && width >= 2;
}

// Whether the settings smooth a picture's chroma guided by its luma (the
// streams' stage after the band-limit, in every mode).
constexpr bool GuidesChroma(const FilterSettings& settings) { return settings.guide > 0; }

// Whether the settings change a frame `width` pixels wide at all: its rows
// are filtered, its chroma smoothed or the test pattern is drawn. Never for
// a picture without chroma (mono), which passes through whatever the
// settings.
constexpr bool ChangesFrame(const FilterSettings& settings, int width, bool hasChroma = true) {
    return hasChroma && (settings.test != 0 || FiltersRows(settings, width) || (GuidesChroma(settings) && width >= 1));
}

}  // namespace trelvane
