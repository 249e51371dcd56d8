// Raw YC48 streams through the tool: the driver's result at any thread count.
#include <gtest/gtest.h>

#include <cstring>

#include "cli_options.h"
#include "frame/frame_driver.h"
#include "tool_test_support.h"

namespace trelvane::cli {
namespace {

using testing::ReadFile;
using testing::RunToolOn;
using testing::TempDir;

// Frames of pseudo-random chroma in the nominal range and luma, as PIXEL_YC.
std::vector<PIXEL_YC> RandomFrames(int frames, int pitch, int h, uint32_t seed) {
    // Noise is drawn for every stored pixel, padding columns past the width included, at three
    // bytes per pixel; for 3 frames of pitch 41 and height 11 that is 1353 pixels and 4059 bytes.
    const std::vector<uint8_t> noise = testing::NoiseBytes(static_cast<size_t>(frames) * pitch * h * 3, seed);
    std::vector<PIXEL_YC> pixels(static_cast<size_t>(frames) * pitch * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Luma becomes byte × 16 (0 to 4080), and each chroma becomes (byte − 128) × 16 (−2048 to
        // 2032), so both chroma signs occur.
        pixels[i] = {static_cast<int16_t>(noise[3 * i] * 16), static_cast<int16_t>((noise[3 * i + 1] - 128) * 16),
                     static_cast<int16_t>((noise[3 * i + 2] - 128) * 16)};
    }
    return pixels;
}

// The raw bytes of the structs in memory order, which is the form the tool's YC48 input and output
// take.
std::string Bytes(const std::vector<PIXEL_YC>& pixels) {
    std::string s(pixels.size() * sizeof(PIXEL_YC), '\0');
    std::memcpy(s.data(), pixels.data(), s.size());
    return s;
}

// What the driver makes of the same frames in buffers of its own.
std::string Expected(std::vector<PIXEL_YC> pixels, const FilterSettings& s, int w, int h, int pitch, int frames) {
    // The pixels come in by value, so processing in place leaves the caller's input intact for the
    // tool run.
    WorkBuffers buffers;
    for (int f = 0; f < frames; ++f) {
        // Frame f starts f × pitch × h pixels in; each call must report 1 for the comparison to
        // mean anything.
        EXPECT_EQ(ProcessFrameWith(buffers, s, {pixels.data() + static_cast<size_t>(f) * pitch * h, w, h, pitch}), 1);
    }
    FreeWorkBuffers(buffers);
    // Every pixel is returned, the padding columns included, so the tool must also leave those
    // columns as they were.
    return Bytes(pixels);
}

TEST(Yc48Stream, FramesAtAnyThreadCountEqualTheDriver) {
    TempDir dir;
    // A width of 37 under a pitch of 41 leaves 4 padding pixels at the end of each row.
    const int w = 37, h = 11, pitch = 41, frames = 3;
    const std::vector<PIXEL_YC> input = RandomFrames(frames, pitch, h, 7);
    testing::WriteFile(dir.Path("in.yc"), Bytes(input));
    // 5 modes × 2 packed settings × 2 pattern settings make 20 settings, each run at 1 and at 3
    // threads against one expected result.
    for (int mode = 0; mode <= 4; ++mode) {
        for (const bool packed : {true, false}) {
            for (const bool pattern : {false, true}) {
                FilterSettings s = DefaultStreamSettings();
                s.mode = mode;
                s.packed = packed;
                s.test = pattern;
                // Odd modes take the 640 line setting and even ones 720, so both values are
                // covered without doubling the loop.
                s.line640 = mode % 2;
                std::vector<std::string> args = {"--yc48", "37x11:41", "--mode", std::to_string(mode),
                                                 "--line", s.line640 ? "640" : "720", "--threads", "1"};
                if (!packed) args.push_back("--no-mmx");
                if (pattern) args.push_back("--test-pattern");
                // Computed once per setting, so both thread counts must give the same bytes as the
                // single-threaded driver.
                const std::string want = Expected(input, s, w, h, pitch, frames);
                for (const char* threads : {"1", "3"}) {
                    // Index 7 is the value after "--threads"; the optional flags are appended
                    // after it, so that index never moves.
                    args[7] = threads;
                    const testing::ToolRun run = RunToolOn(args, dir.Path("in.yc"), dir.Path("out.yc"));
                    ASSERT_EQ(run.status, 0) << run.err;
                    ASSERT_EQ(ReadFile(dir.Path("out.yc")), want)
                        << "mode " << mode << " packed " << packed << " pattern " << pattern << " threads " << threads;
                }
            }
        }
    }
}

TEST(Yc48Stream, PixelsPastTheWidthPassThrough) {
    TempDir dir;
    // Pitch 24 with width 16 leaves columns 16 to 23 of each row outside the picture.
    const std::vector<PIXEL_YC> input = RandomFrames(2, 24, 5, 11);
    testing::WriteFile(dir.Path("in.yc"), Bytes(input));
    ASSERT_EQ(RunToolOn({"--yc48", "16x5:24", "--test-pattern"}, dir.Path("in.yc"), dir.Path("out.yc")).status, 0);
    const std::string out = ReadFile(dir.Path("out.yc"));
    ASSERT_EQ(out.size(), input.size() * sizeof(PIXEL_YC));
    std::vector<PIXEL_YC> got(input.size());
    std::memcpy(got.data(), out.data(), out.size());
    int changed = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // Frames and rows follow each other with no gap, so i % 24 is the column within its row in
        // every frame.
        const bool pastWidth = i % 24 >= 16;
        const bool same = std::memcmp(&got[i], &input[i], sizeof(PIXEL_YC)) == 0;
        if (pastWidth) {
            ASSERT_TRUE(same) << "pixel " << i;
        }
        changed += !same;
    }
    // At least one pixel inside the width must change, or a tool that copied everything would pass
    // the check above.
    EXPECT_GT(changed, 0);
}

TEST(Yc48Stream, TruncatedLastFrameWritesTheCompleteOnesAndFails) {
    TempDir dir;
    const std::vector<PIXEL_YC> input = RandomFrames(3, 8, 4, 5);
    const std::string all = Bytes(input);
    // One third of the bytes is one frame: 8 × 4 = 32 pixels, which the expected message gives as
    // 192 bytes.
    const size_t frameBytes = all.size() / 3;
    // Two whole frames followed by the first 10 bytes of the third.
    testing::WriteFile(dir.Path("in.yc"), all.substr(0, 2 * frameBytes + 10));
    // Raw YC48 has no planes for the guided smoothing: the default is its band-limit alone.
    const FilterSettings s = DefaultSettingsWithoutGuide();
    // Only the first two frames are processed, and the result is cut to their bytes, as the tool
    // writes nothing of the partial frame.
    const std::string want = Expected(input, s, 8, 4, 8, 2).substr(0, 2 * frameBytes);
    // Both thread counts must agree on the failure status, the message and the frames already
    // written.
    for (const char* threads : {"1", "2"}) {
        const testing::ToolRun run = RunToolOn({"--yc48", "8x4", "--threads", threads}, dir.Path("in.yc"), dir.Path("out.yc"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "trelvane: frame 3: truncated (10 of 192 bytes)\n");
        EXPECT_EQ(ReadFile(dir.Path("out.yc")), want);
    }
    // --frames stops early and is not an error.
    const testing::ToolRun one = RunToolOn({"--yc48", "8x4", "--frames", "1"}, dir.Path("in.yc"), dir.Path("out.yc"));
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(ReadFile(dir.Path("out.yc")), want.substr(0, frameBytes));
}

}  // namespace
}  // namespace trelvane::cli
