// The y4m stream through the tool: luma kept, chroma as the host would filter it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "convert/sample_convert.h"
#include "frame/test_pattern.h"
#include "io/y4m.h"
#include "tool_test_support.h"

namespace trelvane::cli {
namespace {

using testing::MakeY4m;
using testing::ReadFile;
using testing::RunToolOn;
using testing::TempDir;
using testing::ToolRun;

// One y4m stream split apart: the header as parsed, the frame layout that header gives, and each
// frame's data.
struct Stream {
    Y4mHeader header;
    Y4mFrameLayout layout;
    std::vector<std::string> frames;  // frame data without the frame header
};

// The stream's frames; a missing line end fails the test instead of looping.
Stream Split(const std::string& y4m) {
    Stream s;
    std::string error;
    // The stream header is everything before the first newline, so a stream with no newline at all
    // counts as unparsed.
    const size_t nl = y4m.find('\n');
    const bool parsed = nl != std::string::npos && ParseY4mStreamHeader(y4m.substr(0, nl), s.header, error);
    EXPECT_TRUE(parsed) << "no y4m header: " << error;
    // On failure the frames stay empty, so callers that check the frame count fail there instead
    // of reading past the end.
    if (!parsed) return s;
    s.layout = FrameLayoutOf(s.header);
    // Each frame is a header line up to its newline, then `frameBytes` of data. The line is only
    // skipped here, not checked to be "FRAME", and a short last frame is kept at the length that
    // is there.
    for (size_t pos = nl + 1; pos < y4m.size();) {
        const size_t eol = y4m.find('\n', pos);
        if (eol == std::string::npos) {
            ADD_FAILURE() << "no frame header line at byte " << pos;
            break;
        }
        s.frames.push_back(y4m.substr(eol + 1, s.layout.frameBytes));
        // Skips the newline and the data, so `pos` lands on the next frame's header line. It may
        // land beyond the end, which ends the loop.
        pos = eol + 1 + s.layout.frameBytes;
    }
    return s;
}

// The i-th sample of a plane: one byte, or two little-endian bytes. For example, bytes 0x34 0x12
// give 0x1234 = 4660.
int Sample(const std::string& plane, size_t i, int bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(plane.data());
    return bytes == 1 ? p[i] : p[2 * i] | (p[2 * i + 1] << 8);
}

// Fixed rate, interlace and aspect tags with limited range. The tests compare the tool's repeated
// header against this exact text.
std::string Header(int w, int h, const std::string& cs) {
    return "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F30000:1001 It A1:1 C" + cs +
           " XCOLORRANGE=LIMITED";
}

// Only for names of three layout digits, 'p' and a depth. For example, "420p10" gives substr(4) =
// "10", and "422" (three characters) gives 8.
int DepthOf(const std::string& cs) { return cs.size() > 3 ? std::stoi(cs.substr(4)) : 8; }

// Covers the 4:2:0, 4:2:2, 4:4:4 and 4:1:1 layouts at 8 bits, and three of them with two-byte
// samples.
const char* const kColourSpaces[] = {"420", "422", "444", "411", "420p10", "422p10", "444p12", "422p12"};

TEST(Y4mStream, ModeZeroKeepsEveryByteAndModeFourOnlyChroma) {
    TempDir dir;
    for (const char* cs : kColourSpaces) {
        // The sizes include a single pixel, a single row, a single column of width 2, and an odd
        // width, so the chroma planes get rounded-up and one-sample dimensions.
        for (const auto& [w, h] : {std::pair{33, 10}, {1, 1}, {7, 1}, {2, 9}}) {
            const std::string header = Header(w, h, cs);
            Y4mHeader parsed;
            std::string error;
            ASSERT_TRUE(ParseY4mStreamHeader(header, parsed, error));
            // Three frames of noise from seed 3, each at the layout's size and valid codes of the
            // depth.
            const std::string in = MakeY4m(header, 3, FrameLayoutOf(parsed).frameBytes, 3, DepthOf(cs));
            testing::WriteFile(dir.Path("in.y4m"), in);

            // Mode 0 with the guide off must pass the whole stream through, header included, byte
            // for byte.
            ASSERT_EQ(RunToolOn({"--mode", "0", "--guide", "0"}, dir.Path("in.y4m"), dir.Path("out.y4m")).status, 0);
            EXPECT_EQ(ReadFile(dir.Path("out.y4m")), in) << cs << " " << w << "x" << h;

            ASSERT_EQ(RunToolOn({"--mode", "4", "--guide", "0", "--threads", "2"}, dir.Path("in.y4m"),
                                dir.Path("out.y4m")).status,
                      0);
            // Both streams are split with their own parsed layout, so the luma comparison below
            // also needs the output header to describe the same frame size.
            const Stream a = Split(in);
            const Stream b = Split(ReadFile(dir.Path("out.y4m")));
            ASSERT_EQ(b.frames.size(), 3u);
            // The output header is the input line as given, with its newline, rebuilt from the
            // parsed tags.
            EXPECT_EQ(FormatY4mStreamHeader(b.header), header + "\n");
            for (size_t f = 0; f < 3; ++f) {
                EXPECT_EQ(a.frames[f].substr(0, a.layout.lumaBytes), b.frames[f].substr(0, b.layout.lumaBytes)) << cs;
                // Only frames at least four pixels wide are required to come out changed; narrower
                // ones may keep their chroma.
                if (w >= 4) {
                    EXPECT_NE(a.frames[f], b.frames[f]) << cs << " chroma unchanged";
                }
            }
        }
    }
}

// For each mode, one run has the guide off and two have it on, with one thread and with two. The
// guided runs must agree byte for byte and differ from the unguided one.
TEST(Y4mStream, GuidedSmoothingKeepsLumaAndGivesTheSameBytesOnAnyThreadCount) {
    TempDir dir;
    for (const char* cs : {"422", "420p10"}) {
        const std::string header = Header(40, 24, cs);
        Y4mHeader parsed;
        std::string error;
        ASSERT_TRUE(ParseY4mStreamHeader(header, parsed, error));
        const std::string in = MakeY4m(header, 4, FrameLayoutOf(parsed).frameBytes, 5, DepthOf(cs));
        testing::WriteFile(dir.Path("in.y4m"), in);
        for (const char* mode : {"0", "4"}) {
            SCOPED_TRACE(std::string(cs) + " mode " + mode);
            // Guide 0 is the reference without smoothing. Its chroma is what the guided runs must
            // differ from.
            ASSERT_EQ(
                RunToolOn({"-q", "--mode", mode, "--guide", "0", "--threads", "1"}, dir.Path("in.y4m"),
                          dir.Path("plain.y4m")).status,
                0);
            ASSERT_EQ(RunToolOn({"-q", "--mode", mode, "--guide", "12", "--threads", "1"}, dir.Path("in.y4m"),
                                dir.Path("one.y4m")).status, 0);
            ASSERT_EQ(RunToolOn({"-q", "--mode", mode, "--guide", "12", "--threads", "2"}, dir.Path("in.y4m"),
                                dir.Path("two.y4m")).status, 0);
            const std::string one = ReadFile(dir.Path("one.y4m"));
            // Splitting the work over two threads must not change any output byte.
            EXPECT_EQ(ReadFile(dir.Path("two.y4m")), one);
            const Stream a = Split(in), b = Split(one), plain = Split(ReadFile(dir.Path("plain.y4m")));
            ASSERT_EQ(b.frames.size(), 4u);
            for (size_t f = 0; f < 4; ++f) {
                EXPECT_EQ(b.frames[f].substr(0, b.layout.lumaBytes), a.frames[f].substr(0, a.layout.lumaBytes));
                // This holds in mode 0 too, so the guide alone changes the chroma even when the
                // filter itself passes every byte.
                EXPECT_NE(b.frames[f], plain.frames[f]) << "chroma not smoothed";
            }
        }
    }
    // Deep samples keep their precision through the smoothing alone: no
    // note of rounding to YC48.
    const std::string deep = "YUV4MPEG2 W16 H12 C444p16";
    // A 4:4:4 16-bit frame of 16x12 has three planes of 192 two-byte samples: 3 * 192 * 2 = 1152 =
    // 16 * 12 * 6 bytes.
    testing::WriteFile(dir.Path("deep.y4m"), MakeY4m(deep, 2, 16 * 12 * 6, 4, 16));
    EXPECT_EQ(RunToolOn({"--mode", "0", "--guide", "8"}, dir.Path("deep.y4m"), dir.Path("out.y4m")).err, "");
    // Raw YC48 input with --guide is refused before any frame is read, so /dev/null serves as the
    // input.
    const ToolRun raw = RunToolOn({"--yc48", "8x4", "--guide", "4"}, "/dev/null", dir.Path("out.yc"));
    EXPECT_NE(raw.status, 0);
    EXPECT_NE(raw.err.find("--guide smooths the chroma of y4m streams"), std::string::npos) << raw.err;
}

// The YC48 frame the host would filter for a y4m frame: one row per chroma
// row, stored chroma on the even pixels (every pixel for 4:4:4), the odd ones
// interpolated.
std::vector<PIXEL_YC> HostFrame(const Stream& s, const std::string& frame) {
    const Y4mHeader& h = s.header;
    const Y4mFrameLayout& f = s.layout;
    // Limited or full range comes from the stream header. It sets how codes of the depth map to
    // YC48 values.
    const SampleScale scale{h.depth, h.fullRange};
    // 4:4:4 has a chroma sample at every pixel; the other layouts tested through this are placed
    // on the even pixels.
    const int step = h.layout == ChromaLayout::k444 ? 1 : 2;
    // The frame has full luma width but only `chromaHeight` rows. Luma is left zero because only
    // chroma is compared.
    std::vector<PIXEL_YC> yc(static_cast<size_t>(h.width) * f.chromaHeight);
    const std::string cb = frame.substr(f.lumaBytes, f.chromaBytes);
    const std::string cr = frame.substr(f.lumaBytes + f.chromaBytes);
    for (int r = 0; r < f.chromaHeight; ++r) {
        PIXEL_YC* row = &yc[static_cast<size_t>(r) * h.width];
        for (int x = 0; x < h.width; ++x) {
            // The index in the chroma plane. For example, with width 45 and chromaWidth 23, r = 1
            // and x = 7 give k = 23 + 3 = 26.
            const size_t k = static_cast<size_t>(r) * f.chromaWidth + static_cast<size_t>(x / step);
            row[x].cb = static_cast<int16_t>(ChromaToYc48(Sample(cb, k, f.bytesPerSample), scale));
            row[x].cr = static_cast<int16_t>(ChromaToYc48(Sample(cr, k, f.bytesPerSample), scale));
        }
        // Odd pixels become the floored mean of their neighbours, for example cb 101 and 104 give
        // 102. The right neighbour is even, so it is still a stored value when read.
        for (int x = 1; step == 2 && x < h.width; x += 2) {
            // At an even width the last odd pixel has no right neighbour, so its left one is used
            // twice. For example, at width 40, pixel 39 takes pixel 38's value.
            const PIXEL_YC& right = x + 1 < h.width ? row[x + 1] : row[x - 1];
            row[x].cb = static_cast<int16_t>((row[x - 1].cb + right.cb) >> 1);
            row[x].cr = static_cast<int16_t>((row[x - 1].cr + right.cr) >> 1);
        }
    }
    return yc;
}

// Frame sizes worked out here by hand, not by the code under test: a W5 H3
// frame in each layout, samples above 8 bits in two bytes (9 bits too).
TEST(Y4mStream, FramesHaveTheSizeOfTheirLayoutAndDepth) {
    TempDir dir;
    // Hand-worked for W5 H3. For 4:2:0 the chroma is ceil(5/2) x ceil(3/2) = 3x2 = 6 samples per
    // plane. 4:2:2 gives 3x3 = 9, 4:1:1 gives ceil(5/4) x 3 = 2x3 = 6, and 4:4:4 gives 15. Every
    // sample doubles in bytes above 8 bits, 9 included.
    const struct {
        const char* cs;
        size_t lumaBytes;
        size_t frameBytes;
    } cases[] = {
        {"420", 15, 15 + 2 * 6},       {"420p9", 30, 30 + 2 * 12}, {"422p9", 30, 30 + 2 * 18},
        {"444p9", 30, 3 * 30},         {"422", 15, 15 + 2 * 9},    {"420p10", 30, 30 + 2 * 12},
        {"411", 15, 15 + 2 * 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cs);
        // The input is built with the hand-worked sizes. A mode-0 run that passes it whole, and
        // returns 0, shows the tool's frame boundaries agree with them.
        const std::string in = MakeY4m(Header(5, 3, c.cs), 3, c.frameBytes, 8, DepthOf(c.cs));
        // The stream header and its newline come before the first frame's "FRAME\n".
        const size_t headerBytes = Header(5, 3, c.cs).size() + 1;
        testing::WriteFile(dir.Path("in.y4m"), in);
        ASSERT_EQ(RunToolOn({"--mode", "0", "--guide", "0", "-q"}, dir.Path("in.y4m"), dir.Path("out.y4m")).status, 0);
        EXPECT_EQ(ReadFile(dir.Path("out.y4m")), in);
        ASSERT_EQ(RunToolOn({"--mode", "4", "-q"}, dir.Path("in.y4m"), dir.Path("out.y4m")).status, 0);
        const std::string out = ReadFile(dir.Path("out.y4m"));
        ASSERT_EQ(out.size(), in.size());
        for (size_t f = 0; f < 3; ++f) {
            // Each frame is 6 bytes of "FRAME\n" plus its data, so frame f's luma starts at
            // headerBytes + f * (6 + frameBytes) + 6.
            const size_t luma = headerBytes + f * (6 + c.frameBytes) + 6;
            EXPECT_EQ(out.substr(luma, c.lumaBytes), in.substr(luma, c.lumaBytes)) << "frame " << f;
        }
        EXPECT_NE(out, in) << "chroma unchanged";
    }
}

TEST(Y4mStream, ChromaEqualsTheSameFrameThroughTheYc48Route) {
    TempDir dir;
    for (const char* cs : {"422", "420p9", "420p10", "444p12"}) {
        const std::string header = Header(45, 13, cs);
        Y4mHeader parsed;
        std::string error;
        ASSERT_TRUE(ParseY4mStreamHeader(header, parsed, error));
        const std::string in = MakeY4m(header, 1, FrameLayoutOf(parsed).frameBytes, 21, DepthOf(cs));
        testing::WriteFile(dir.Path("in.y4m"), in);
        ASSERT_EQ(
            RunToolOn({"--mode", "3", "--strength", "90", "--guide", "0"}, dir.Path("in.y4m"), dir.Path("out.y4m")).status,
            0);
        const Stream s = Split(in);
        const Stream out = Split(ReadFile(dir.Path("out.y4m")));

        // Rebuilds the frame the host would filter and writes it raw as YC48. The tool's YC48
        // route then filters it with the same mode and strength.
        const std::vector<PIXEL_YC> yc = HostFrame(s, s.frames[0]);
        std::string ycBytes(yc.size() * sizeof(PIXEL_YC), '\0');
        std::memcpy(ycBytes.data(), yc.data(), ycBytes.size());
        testing::WriteFile(dir.Path("in.yc"), ycBytes);
        // The YC48 frame is 45 pixels wide with one row per chroma row, matching HostFrame.
        const std::string geometry = "45x" + std::to_string(s.layout.chromaHeight);
        // No --guide here: the YC48 route refuses it, and the y4m run above had it set to 0 to
        // match.
        ASSERT_EQ(RunToolOn({"--yc48", geometry, "--mode", "3", "--strength", "90"}, dir.Path("in.yc"), dir.Path("out.yc")).status, 0);
        std::vector<PIXEL_YC> filtered(yc.size());
        std::memcpy(filtered.data(), ReadFile(dir.Path("out.yc")).data(), ycBytes.size());

        // Limited range, as Header always sets XCOLORRANGE=LIMITED.
        const SampleScale scale{s.header.depth, false};
        const int step = s.header.layout == ChromaLayout::k444 ? 1 : 2;
        const std::string cb = out.frames[0].substr(s.layout.lumaBytes, s.layout.chromaBytes);
        const std::string cr = out.frames[0].substr(s.layout.lumaBytes + s.layout.chromaBytes);
        for (int r = 0; r < s.layout.chromaHeight; ++r) {
            for (int k = 0; k < s.layout.chromaWidth; ++k) {
                const size_t i = static_cast<size_t>(r) * s.layout.chromaWidth + static_cast<size_t>(k);
                // Stored chroma sample k of a row sits at pixel k * step of the host row. For
                // 4:2:0 at width 45, chromaWidth is 23, so the last sample is pixel 44.
                const PIXEL_YC& p = filtered[static_cast<size_t>(r) * 45 + static_cast<size_t>(k * step)];
                // Each y4m chroma sample must equal the YC48 route's filtered value converted back
                // to a code of the stream's depth.
                ASSERT_EQ(Sample(cb, i, s.layout.bytesPerSample), ChromaFromYc48(p.cb, scale)) << cs << " " << r << "," << k;
                ASSERT_EQ(Sample(cr, i, s.layout.bytesPerSample), ChromaFromYc48(p.cr, scale)) << cs << " " << r << "," << k;
            }
        }
    }
}

TEST(Y4mStream, TestPatternDrawsFullSizeLuma) {
    TempDir dir;
    std::vector<PIXEL_YC> pattern(40 * 12);
    // Pattern 1 is drawn into a 40x12 YC48 frame with a stride of 40, as the reference for what
    // the tool draws.
    DrawTestPattern(1, pattern.data(), 40, 12, 40);
    for (const char* cs : {"420", "422p10", "411"}) {
        const std::string header = Header(40, 12, cs);
        Y4mHeader parsed;
        std::string error;
        ASSERT_TRUE(ParseY4mStreamHeader(header, parsed, error));
        testing::WriteFile(dir.Path("in.y4m"), MakeY4m(header, 2, FrameLayoutOf(parsed).frameBytes, 1, DepthOf(cs)));
        ASSERT_EQ(RunToolOn({"--test-pattern", "--mode", "0"}, dir.Path("in.y4m"), dir.Path("out.y4m")).status, 0);
        const Stream out = Split(ReadFile(dir.Path("out.y4m")));
        ASSERT_EQ(out.frames.size(), 2u);
        const SampleScale scale{out.header.depth, false};
        for (size_t i = 0; i < pattern.size(); ++i) {
            // Luma covers all 480 pixels at full size in every layout, whatever the chroma
            // subsampling.
            ASSERT_EQ(Sample(out.frames[1], i, out.layout.bytesPerSample), LumaFromYc48(pattern[i].y, scale)) << cs << " " << i;
        }
        // The first chroma sample of the last row is the left block's cb,
        // the last one (pixel 38, or 36 for 4:1:1) the right block's.
        const size_t lastCb = out.layout.lumaBytes / out.layout.bytesPerSample +
                              static_cast<size_t>(out.layout.chromaHeight - 1) * out.layout.chromaWidth;
        const std::string& frame = out.frames[1];
        EXPECT_EQ(Sample(frame, lastCb, out.layout.bytesPerSample), ChromaFromYc48(pattern[11 * 40].cb, scale)) << cs;
        EXPECT_EQ(Sample(frame, lastCb + out.layout.chromaWidth - 1, out.layout.bytesPerSample),
                  ChromaFromYc48(pattern[12 * 40 - 1].cb, scale)) << cs;
        // The two pattern blocks must differ in cb, or the two checks above could not tell the
        // samples apart.
        EXPECT_NE(pattern[11 * 40].cb, pattern[12 * 40 - 1].cb);
    }
}

TEST(Y4mStream, BadInputStopsWithExitOneAfterTheCompleteFrames) {
    TempDir dir;
    const auto run = [&](const std::string& input, std::vector<std::string> args = {}) {
        testing::WriteFile(dir.Path("in.y4m"), input);
        return RunToolOn(args, dir.Path("in.y4m"), dir.Path("out.y4m"));
    };
    // W8 H4 4:2:2 has 32 luma samples and two 4x4 chroma planes: 32 + 2 * 16 = 64 bytes per frame.
    const std::string good = MakeY4m("YUV4MPEG2 W8 H4 C422", 3, 64, 9);
    const size_t frameWithHeader = 6 + 64;
    // The header length follows from the stream's size minus three frames of "FRAME\n" and 64
    // bytes each.
    const size_t headerBytes = good.size() - 3 * frameWithHeader;

    // Cutting 10 bytes leaves the third frame at 54 of 64 bytes. The two complete frames before it
    // are still written.
    const testing::ToolRun truncated = run(good.substr(0, good.size() - 10));
    EXPECT_EQ(truncated.status, 1);
    EXPECT_EQ(truncated.err, "trelvane: frame 3: truncated (54 of 64 bytes)\n");
    EXPECT_EQ(Split(ReadFile(dir.Path("out.y4m"))).frames.size(), 2u);

    std::string badFrame = good;
    // Spoils the second frame's header line. Even with two threads, output stops after the header
    // and the first frame.
    badFrame.replace(headerBytes + frameWithHeader, 5, "FRAMX");
    const testing::ToolRun garbled = run(badFrame, {"--threads", "2"});
    EXPECT_EQ(garbled.status, 1);
    EXPECT_NE(garbled.err.find("frame 2: expected a 'FRAME' header"), std::string::npos) << garbled.err;
    EXPECT_EQ(ReadFile(dir.Path("out.y4m")).size(), headerBytes + frameWithHeader);

    // An oversized frame, an unsupported colour space, another container's mark and empty input
    // are each refused with a one-line error and no output bytes.
    for (const std::string header : {"YUV4MPEG2 W16384 H16384\n", "YUV4MPEG2 W8 H4 C411p10\n", "RIFF\n", ""}) {
        const testing::ToolRun refused = run(header + "FRAME\n");
        EXPECT_EQ(refused.status, 1) << header;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(ReadFile(dir.Path("out.y4m")), "") << header;
    }
}

// A note, once and unless quiet: 16-bit chroma is rounded where it is
// filtered (in mode 0 every byte passes), and mono passes through unchanged.
TEST(Y4mStream, RoundedAndMonochromeInputIsNotedOnceUnlessQuiet) {
    TempDir dir;
    const struct {
        std::string header;
        size_t frameBytes;
        int depth;
        std::vector<std::string> args;
        const char* note;  // null: no note, and every byte passes
    } cases[] = {
        {"YUV4MPEG2 W4 H2 C444p16", 48, 16, {"--mode", "4"}, "16-bit"},
        {"YUV4MPEG2 W4 H2 C444p16", 48, 16, {"--mode", "0", "--guide", "0"}, nullptr},
        {"YUV4MPEG2 W5 H3 Cmono", 15, 8, {}, "monochrome video (Cmono) has no chroma to filter"},
        {"YUV4MPEG2 W5 H3 Cmono16", 30, 16, {"--test-pattern"}, "monochrome video (Cmono16) has no chroma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header + " " + ::testing::PrintToString(c.args));
        const std::string in = MakeY4m(c.header, 4, c.frameBytes, 2, c.depth);
        testing::WriteFile(dir.Path("in.y4m"), in);
        const testing::ToolRun run = RunToolOn(c.args, dir.Path("in.y4m"), dir.Path("out.y4m"));
        EXPECT_EQ(run.status, 0);
        if (c.note == nullptr) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(ReadFile(dir.Path("out.y4m")), in);
            continue;
        }
        // Exactly one line over four frames, so the note is given once, not once per frame.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        // Mono has no chroma, so its output is the input byte for byte, with the note or without
        // it.
        if (c.header.find("mono") != std::string::npos) {
            EXPECT_EQ(ReadFile(dir.Path("out.y4m")), in);
        }
        std::vector<std::string> quiet = c.args;
        quiet.push_back("-q");
        EXPECT_EQ(RunToolOn(quiet, dir.Path("in.y4m"), dir.Path("out.y4m")).err, "");
    }
}

}  // namespace
}  // namespace trelvane::cli
