// The host's RGB <-> YC48 conversions: known values both ways, and every
// RGB colour back exactly from YC48.
#include <gtest/gtest.h>

#include <vector>

#include "convert/rgb_yc.h"

namespace trelvane {
namespace {

std::vector<int> Fields(const PIXEL_YC& p) { return {p.y, p.cb, p.cr}; }

std::vector<int> ToRgb(int y, int cb, int cr) {
    const Rgb c = YcToRgb({static_cast<int16_t>(y), static_cast<int16_t>(cb), static_cast<int16_t>(cr)});
    return {c.r, c.g, c.b};
}

TEST(RgbYc, DisplayConversionIsTheHostsBt601) {
    EXPECT_EQ(ToRgb(4096, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(ToRgb(0, 0, 0), (std::vector<int>{0, 0, 0}));
    // Mid grey: (255 * 2048 + (3 << 10)) >> 12.
    EXPECT_EQ(ToRgb(2048, 0, 0), (std::vector<int>{128, 128, 128}));
    // Full Cr adds about 1.402 * 255 / 2 to R and takes 0.714 of that from G.
    EXPECT_EQ(ToRgb(2048, 0, 2048), (std::vector<int>{255, 37, 128}));
    EXPECT_EQ(ToRgb(2048, 2048, 0), (std::vector<int>{128, 84, 255}));
    // Negative products shift toward minus infinity; results clamp at 0.
    EXPECT_EQ(ToRgb(-500, -2048, -2048), (std::vector<int>{0, 104, 0}));
}

TEST(RgbYc, CaptureConversionIsTheHostsBt601) {
    EXPECT_EQ(Fields(RgbToYc({255, 255, 255})), (std::vector<int>{4096, 0, 0}));
    EXPECT_EQ(Fields(RgbToYc({0, 0, 0})), (std::vector<int>{0, 0, 0}));
    // Each channel's product rounds alone: 0.299 * 4096 and Cr at full scale.
    EXPECT_EQ(Fields(RgbToYc({255, 0, 0})), (std::vector<int>{1225, -691, 2048}));
    EXPECT_EQ(Fields(RgbToYc({0, 0, 255})), (std::vector<int>{467, 2048, -333}));
}

TEST(RgbYc, EveryColourComesBackExactly) {
    int wrong = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const Rgb c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                const Rgb back = YcToRgb(RgbToYc(c));
                if (back.r != c.r || back.g != c.g || back.b != c.b) {
                    if (++wrong <= 3) ADD_FAILURE() << "(" << r << ", " << g << ", " << b << ") comes back changed";
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace trelvane
