// The host's own conversions between 8-bit R'G'B' and YC48 (BT.601: luma
// 0 black and 4096 white, chroma +-2048 at full saturation), in its integer
// arithmetic. Every RGB colour comes back exactly from YC48; the YC48 values
// the filter leaves (any 16-bit triple) are clamped to 0..255 on the way out.
// Inline, so that loops over whole images compile to vector code.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/yc_frame.h"

namespace trelvane {

struct Rgb {
    uint8_t r, g, b;
};

// Each product rounds on its own (the constants per channel), and shifts of
// negative values go toward minus infinity, as the host's tables do.
inline PIXEL_YC RgbToYc(Rgb c) {
    const int r = c.r;
    const int g = c.g;
    const int b = c.b;
    const int y = ((4918 * r + 354) >> 10) + ((9655 * g + 585) >> 10) + ((1875 * b + 523) >> 10);
    const int cb = ((-2775 * r + 240) >> 10) + ((-5449 * g + 515) >> 10) + ((8224 * b + 256) >> 10);
    const int cr = ((8224 * r + 256) >> 10) + ((-6887 * g + 110) >> 10) + ((-1337 * b + 646) >> 10);
    return {static_cast<int16_t>(y), static_cast<int16_t>(cb), static_cast<int16_t>(cr)};
}

inline Rgb YcToRgb(const PIXEL_YC& p) {
    const int y = 255 * p.y;
    const int cb = p.cb;
    const int cr = p.cr;
    const int r = (y + ((((cr * 22881) >> 16) + 3) << 10)) >> 12;
    const int g = (y + ((((cb * -5616) >> 16) + ((cr * -11655) >> 16) + 3) << 10)) >> 12;
    const int b = (y + ((((cb * 28919) >> 16) + 3) << 10)) >> 12;
    const auto byte = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    return {byte(r), byte(g), byte(b)};
}

}  // namespace trelvane
