// The host's own conversions between 8-bit R'G'B' and YC48 (BT.601: luma
// 0 black and 4096 white, chroma +-2048 at full saturation), in its integer
// arithmetic. Every RGB colour comes back exactly from YC48; the YC48 values
// the filter leaves (any 16-bit triple) are clamped to 0..255 on the way out.
#pragma once

#include <cstdint>

#include "core/yc_frame.h"

namespace trelvane {

struct Rgb {
    uint8_t r, g, b;
};

PIXEL_YC RgbToYc(Rgb c);
Rgb YcToRgb(const PIXEL_YC& p);

}  // namespace trelvane
