// The named settings and the stream default, as measured on the quality bench.
#include "presets/presets.h"

#include <array>

namespace trelvane {

namespace {

// Chosen on bench/QUALITY.md: the best mean gain on that kind of source with
// at most 8 codes of overshoot at the edges of SMPTE bars degraded the same
// way. The guided smoothing alone, at 16 with its comb and snap, gains more
// than any band-limit on every class (a band-limit in front of it loses on
// every one), and one strength serves tape, off-air and noise alike. The
// tape preset measures the chroma delay: on bench/DELAY.md it gains on
// every delayed tape it gives an estimate for and shifts nothing on the
// undelayed ones.
//
// Where frames are never smoothed (the .auf2 host's presets, raw YC48) a
// preset is the band-limit alone, mode 4 at the strength and noise below,
// which a band-limiting mode given over the preset reads too. A strength of
// 64 (the host's default) gives I back twice its detail, which sharpens
// noise and cross-colour into fringes on every analog path.
constexpr std::array kPresets{
    FilterPreset{"vhs", "colour-under tape (VHS, S-VHS, Video8)", 0, 24, 128, 16, true, 4},
    FilterPreset{"broadcast", "off-air composite NTSC", 0, 32, 128, 16, false, 4},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const FilterPreset> FilterPresets() { return kPresets; }

const FilterPreset* FindFilterPreset(std::string_view name) {
    for (const FilterPreset& p : kPresets) {
        const std::string_view known = p.name;
        if (name.size() != known.size()) continue;
        size_t i = 0;
        while (i < name.size() && Lower(name[i]) == known[i]) ++i;
        if (i == name.size()) return &p;
    }
    return nullptr;
}

void ApplyPreset(const FilterPreset& preset, FilterSettings& settings) {
    settings.mode = preset.mode;
    settings.strength = preset.strength;
    settings.noise = preset.noise;
    settings.guide = preset.guide;
    settings.comb = 1;
    settings.snap = 1;
}

void ApplyPresetWithoutGuide(const FilterPreset& preset, FilterSettings& settings) {
    settings.mode = preset.modeAlone;
    settings.strength = preset.strength;
    settings.noise = preset.noise;
    settings.guide = 0;
}

std::string PresetSummary(const FilterPreset& preset) {
    std::string text = std::string(preset.source) + ": mode " + std::to_string(preset.mode);
    if (preset.mode >= 2 && preset.mode <= 4) text += ", strength " + std::to_string(preset.strength);
    if (preset.mode == 4) text += ", noise " + std::to_string(preset.noise);
    if (preset.guide > 0) text += ", guide " + std::to_string(preset.guide);
    return text;
}

std::string DescribeSetting(const SettingRow& row, std::string_view more) {
    std::string text = row.description;
    if (!more.empty()) text += "; " + std::string(more);
    std::string extent;
    if (row.kind == SettingKind::kTrackBar) {
        extent = std::to_string(row.lower) + " to " + std::to_string(row.upper);
    }
    // The modes that read a setting are a run of them.
    if (row.modes != ModesFrom(0, 4)) {
        int first = 0;
        while ((row.modes & (1u << first)) == 0) ++first;
        int last = first;
        while ((row.modes & (1u << (last + 1))) != 0) ++last;
        extent += std::string(extent.empty() ? "" : ", ") + (first == last ? "in mode " : "in modes ") +
                  std::to_string(first) + (first == last ? "" : " to " + std::to_string(last));
    }
    return extent.empty() ? text : text + "; " + extent;
}

int Line640For(LineChoice choice) {
    switch (choice) {
        case LineChoice::k640:
            return 1;
        case LineChoice::k720:
            return 0;
        case LineChoice::kAuto:
            break;
    }
    // The two kernels differ in bandwidth, not in the width they suit: on
    // 720-, 704- and 640-wide captures alike the 640-sample kernel (the wider
    // band) comes closer to the clean picture on every degraded source of the
    // bench, by 0.05 to 0.5 dB, and matching the 720-sample kernel to a
    // 13.5 MHz capture only loses that. So the width decides nothing yet.
    return 1;
}

FilterSettings DefaultStreamSettings() {
    FilterSettings settings;
    ApplyPreset(kPresets[0], settings);
    settings.line640 = Line640For(LineChoice::kAuto);
    return settings;
}

FilterSettings DefaultSettingsWithoutGuide() {
    FilterSettings settings;
    ApplyPresetWithoutGuide(kPresets[0], settings);
    settings.line640 = Line640For(LineChoice::kAuto);
    return settings;
}

}  // namespace trelvane
