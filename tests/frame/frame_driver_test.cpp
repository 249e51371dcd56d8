// The frame driver: what each mode does to a frame, and what it never does.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "frame/frame_driver.h"
#include "frame/test_pattern.h"
#include "kernels/scalar/chroma_filters.h"
#include "kernels/scalar/chroma_rows.h"
#include "kernels/scalar/iq_rotation.h"
#include "support/test_frames.h"

namespace trelvane {
namespace {

class FrameDriver : public test::BufferTest {};

std::string Describe(const FilterSettings& s) {
    return "mode " + std::to_string(s.mode) + ", strength " + std::to_string(s.strength) + ", noise " +
           std::to_string(s.noise) + ", 640 " + std::to_string(s.line640) + ", packed " + std::to_string(s.packed);
}

// Every combination of mode 1..4, both low-pass lengths and both paths.
std::vector<FilterSettings> AllPipelines() {
    std::vector<FilterSettings> all;
    for (int mode = 1; mode <= 4; ++mode) {
        for (const int line640 : {0, 1}) {
            for (const int packed : {0, 1}) all.push_back({.mode = mode, .line640 = line640, .packed = packed});
        }
    }
    return all;
}

// One row through the mode's stages, each kernel called on lines of its own.
void FilterRowByHand(PIXEL_YC* row, int w, const FilterSettings& s) {
    const int n = w / 2;
    if (n == 0) return;
    std::vector<int16_t> i(n + 2 * kLineEdge), q(n + 2 * kLineEdge);
    GatherChromaRow(i.data(), q.data(), row, n);
    if (s.mode >= 2) RotateToIQ(i.data(), q.data(), n + 2 * kLineEdge);
    const LowPassFn lowPass = s.line640 != 0 ? LowPass640 : LowPass720;
    std::vector<int16_t> lowI(n), lowQ(n), wideI(n);
    lowPass(lowI.data(), i.data() + kLineEdge, n);
    lowPass(lowQ.data(), q.data() + kLineEdge, n);
    WideLowPass(wideI.data(), i.data() + kLineEdge, n);
    const int16_t* detail = s.mode == 2 ? i.data() + kLineEdge : wideI.data();
    if (s.mode == 4) {
        BlendDetailCored(lowI.data(), detail, n, s.strength, s.noise);
    } else if (s.mode >= 2) {
        BlendDetail(lowI.data(), detail, n, s.strength);
    }
    if (s.mode >= 2) RotateFromIQ(lowI.data(), lowQ.data(), n);
    std::vector<int16_t> cr(2 * n), cb(2 * n);
    UpsampleChroma2x(cr.data(), lowI.data(), n);
    UpsampleChroma2x(cb.data(), lowQ.data(), n);
    ScatterChromaRow(row, cr.data(), cb.data(), 2 * n);
}

TEST_F(FrameDriver, ScalarPathMatchesItsKernelsCalledInOrder) {
    const FilterSettings cases[] = {
        {.mode = 1, .line640 = 1},
        {.mode = 1, .line640 = 0},
        {.mode = 2, .strength = 64, .line640 = 1},
        {.mode = 2, .strength = 32, .line640 = 0},
        {.mode = 3, .strength = 64, .line640 = 1},
        {.mode = 3, .strength = 128, .line640 = 0},
        {.mode = 4, .strength = 64, .noise = 48, .line640 = 1},
        {.mode = 4, .strength = 96, .noise = 0, .line640 = 0},
        {.mode = 4, .strength = 100000, .noise = -5, .line640 = 1},  // outside the declared ranges
    };
    std::vector<uint64_t> hashes;
    for (FilterSettings s : cases) {
        s.packed = 0;
        SCOPED_TRACE(Describe(s));
        for (const int w : {45, 46}) {
            test::OwnedFrame frame = test::MakeRandomFrame(w, 5, 48, 20u + w);
            test::OwnedFrame expected = frame;
            for (int r = 0; r < frame.h; ++r) FilterRowByHand(&expected.At(r, 0), w, s);
            EXPECT_EQ(ProcessFrameWith(buffers, s, frame.View()), 1);
            EXPECT_TRUE(test::SamePixels(expected, frame)) << "w " << w;
            hashes.push_back(test::FrameHash(frame));
        }
    }
    // The two line lengths really pick different kernels.
    EXPECT_NE(hashes[0], hashes[2]);
}

// Whatever the pipeline: luma stays, columns past w stay, and rows without a
// half-rate sample (w < 2) or the last pixel of an odd width keep their chroma.
TEST_F(FrameDriver, LumaPitchAndUnsampledPixelsNeverChange) {
    const struct {
        int w, h, pitch;
    } shapes[] = {{37, 9, 40}, {36, 4, 36}, {3, 5, 3}, {1, 6, 3}, {0, 2, 2}};
    for (const FilterSettings& s : AllPipelines()) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(Describe(s) + ", w " + std::to_string(shape.w) + ", h " + std::to_string(shape.h));
            test::OwnedFrame frame = test::MakeRandomFrame(shape.w, shape.h, shape.pitch, 40u + shape.w);
            const test::OwnedFrame before = frame;
            ASSERT_EQ(ProcessFrameWith(buffers, s, frame.View()), 1);
            for (int r = 0; r < shape.h; ++r) {
                for (int c = 0; c < shape.pitch; ++c) {
                    const bool unsampled = c >= shape.w - shape.w % 2 || shape.w < 2;
                    EXPECT_EQ(frame.At(r, c).y, before.At(r, c).y) << "row " << r << ", column " << c;
                    if (unsampled) {
                        EXPECT_EQ(frame.At(r, c), before.At(r, c)) << "row " << r << ", column " << c;
                    }
                }
            }
        }
    }
}

TEST_F(FrameDriver, ConstantChromaPassesUnchanged) {
    // Pairs whose rotation to I/Q and back is exact.
    const int16_t chroma[][2] = {{0, 0}, {1000, 0}, {0, 1000}, {-2000, 1500}, {100, 100}, {-4096, 4096}};
    for (const FilterSettings& s : AllPipelines()) {
        for (const auto& c : chroma) {
            SCOPED_TRACE(Describe(s) + ", cr " + std::to_string(c[0]) + ", cb " + std::to_string(c[1]));
            test::OwnedFrame frame = test::MakeRandomFrame(31, 9, 32, 50u);
            for (PIXEL_YC& p : frame.pixels) {
                p.cr = c[0];
                p.cb = c[1];
            }
            const test::OwnedFrame before = frame;
            ASSERT_EQ(ProcessFrameWith(buffers, s, frame.View()), 1);
            EXPECT_TRUE(test::SamePixels(before, frame));
        }
    }
}

// Settings that filter no row (a mode outside 1 to 4, rows without a
// half-rate sample) leave the frame as it is; every mode but 0 still makes
// sure of the buffers, as the host's func_proc always has.
TEST_F(FrameDriver, SettingsThatFilterNoRowOnlyAllocate) {
    const struct {
        int mode, w;
    } cases[] = {{5, 16}, {-1, 16}, {100, 16}, {INT_MIN, 16}, {1, 1}, {4, 1}, {1, 0}};
    for (const auto& c : cases) {
        for (const int packed : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + ", width " + std::to_string(c.w) + ", packed " +
                         std::to_string(packed));
            FreeWorkBuffers(buffers);
            test::OwnedFrame frame = test::MakeRandomFrame(c.w, 8, 18, 60u);
            const test::OwnedFrame before = frame;
            EXPECT_EQ(ProcessFrameWith(buffers, {.mode = c.mode, .packed = packed}, frame.View()), 1);
            EXPECT_TRUE(test::SamePixels(before, frame));
            EXPECT_EQ(buffers.allocatedPitch, 18);
            EXPECT_EQ(Log().live.size(), 4u);
        }
    }
}

TEST_F(FrameDriver, UnusableGeometryWritesNothing) {
    const struct {
        int w, h, pitch;
        bool pixels;
        int expected;
    } cases[] = {
        {-1, 4, 8, true, 0},  {4, -1, 8, true, 0}, {8, 4, 7, true, 0},
        {4, 4, 8, false, 0},  {INT_MIN, 1, 8, true, 0},
        {0, 4, 0, false, 1},  {4, 0, 4, false, 1},  // empty frames are handled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("w " + std::to_string(c.w) + ", h " + std::to_string(c.h) + ", pitch " +
                     std::to_string(c.pitch) + (c.pixels ? "" : ", no pixels"));
        test::OwnedFrame frame = test::MakeRandomFrame(8, 4, 8, 70u);
        const test::OwnedFrame before = frame;
        const YcFrame view{c.pixels ? frame.pixels.data() : nullptr, c.w, c.h, c.pitch};
        EXPECT_EQ(ProcessFrameWith(buffers, {.mode = 1, .test = 1}, view), c.expected);
        EXPECT_TRUE(test::SamePixels(before, frame));
        if (c.expected == 0) {
            EXPECT_EQ(Log().allocations, 0);
        }
    }
}

// The test pattern through every mode on the scalar path (strength 64,
// noise 48). The hashes were computed once and agree with a separate
// model of the pipeline written from the documented arithmetic; the 32-bit
// build must give the same frames.
TEST_F(FrameDriver, TestPatternThroughEveryModeMatchesPinnedHashes) {
    const struct {
        int mode, line640;
        uint64_t hash;
    } cases[] = {
        {0, 1, 0xf29764d6e39f1c91ull}, {0, 0, 0x82ef4ea03bc75301ull},
        {1, 1, 0x1001baa5f2009315ull}, {1, 0, 0xf463bf689f385b39ull},
        {2, 1, 0xd1082e18a671335dull}, {2, 0, 0xdbd06acbb7c69e90ull},
        {3, 1, 0x807991f9613f79d8ull}, {3, 0, 0x50676e3bf49ac8e0ull},
        {4, 1, 0xaced70ca655a571eull}, {4, 0, 0x7c825e13abc1d773ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", 640 " + std::to_string(c.line640));
        test::OwnedFrame frame = test::MakeRandomFrame(720, 480, 720, 80u);
        test::OwnedFrame pattern = frame;
        DrawTestPattern(c.line640, pattern.pixels.data(), 720, 480, 720);
        ASSERT_EQ(ProcessFrameWith(buffers, {.mode = c.mode, .line640 = c.line640, .packed = 0, .test = 1},
                                   frame.View()),
                  1);
        EXPECT_EQ(test::FrameHash(frame), c.hash) << std::hex << test::FrameHash(frame);
        if (c.mode == 0) {
            EXPECT_TRUE(test::SamePixels(pattern, frame));
        }
        for (size_t k = 0; k < frame.pixels.size(); ++k) {
            ASSERT_EQ(frame.pixels[k].y, pattern.pixels[k].y) << "pixel " << k;
        }
    }
}

}  // namespace
}  // namespace trelvane
