// The test pattern as a picture's samples, kept between pictures.
#include "convert/test_pattern_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

// A TestPatternPicture kept between frames draws again when the line or the
// size changes: each fill equals the fill of a new one.
TEST(TestPatternPicture, AKeptPictureFollowsChangesOfLineAndSize) {
    const ConversionTables tables({8, false});
    TestPatternPicture kept;
    WorkBuffers buffers;
    struct Step {
        int width, height, line640;
    };
    for (const Step step : {Step{64, 12, 1}, Step{64, 12, 0}, Step{40, 10, 0}, Step{64, 12, 0}}) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) + " line640 " +
                     std::to_string(step.line640));
        const int samples = (step.width + 1) / 2;
        std::vector<uint8_t> a(static_cast<size_t>(step.width) * step.height + 2 * samples * step.height);
        std::vector<uint8_t> b = a;
        const auto picture = [&](std::vector<uint8_t>& bytes) {
            PicturePlanes p;
            p.luma = bytes.data();
            p.lumaStride = static_cast<size_t>(step.width);
            p.width = step.width;
            p.height = step.height;
            p.chroma.cb = bytes.data() + static_cast<size_t>(step.width) * step.height;
            p.chroma.cr = p.chroma.cb + static_cast<size_t>(samples) * step.height;
            p.chroma.cbStride = static_cast<size_t>(samples);
            p.chroma.crStride = p.chroma.cbStride;
            p.chroma.samples = samples;
            p.chroma.rows = step.height;
            return p;
        };
        FilterSettings s{.mode = 4, .strength = 24, .noise = 128};
        s.line640 = step.line640;
        ASSERT_TRUE(kept.Fill(picture(a), tables, s, buffers));
        TestPatternPicture fresh;
        ASSERT_TRUE(fresh.Fill(picture(b), tables, s, buffers));
        ASSERT_EQ(a, b);
    }
    FreeWorkBuffers(buffers);
}

}  // namespace
}  // namespace trelvane
