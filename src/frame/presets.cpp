// The named settings and the stream default, as measured on the quality bench.
#include "frame/presets.h"

#include <array>

namespace trelvane {

namespace {

// Chosen on bench/QUALITY.md: the best mean gain on that kind of source with
// at most 8 codes of overshoot at the edges of SMPTE bars degraded the same
// way. A strength of 64 (the host's default) gives I back twice its detail,
// which sharpens noise and cross-colour into fringes on every analog path.
// The tape preset measures the chroma delay: on bench/DELAY.md it gains on
// every delayed tape it gives an estimate for and shifts nothing on the
// undelayed ones.
constexpr std::array kPresets{
    FilterPreset{"vhs", "colour-under tape (VHS, S-VHS, Video8): mode 4, strength 24, noise 128",
                 4, 24, 128, true},
    FilterPreset{"broadcast", "off-air composite NTSC: mode 4, strength 32, noise 128", 4, 32, 128, false},
};

}  // namespace

std::span<const FilterPreset> FilterPresets() { return kPresets; }

const FilterPreset* FindFilterPreset(std::string_view name) {
    for (const FilterPreset& p : kPresets) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

FilterSettings DefaultStreamSettings() {
    const FilterPreset& vhs = kPresets[0];
    FilterSettings s;
    s.mode = vhs.mode;
    s.strength = vhs.strength;
    s.noise = vhs.noise;
    return s;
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

}  // namespace trelvane
