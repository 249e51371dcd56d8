// The y4m header parser and reader: tags, colour spaces, layouts, frames, faults.
#include "io/y4m.h"

#include <gtest/gtest.h>

#include "io/byte_io.h"
#include "io/container_magic.h"

namespace trelvane::cli {
namespace {

// Expects the line to parse. It still returns the header on failure, so a test goes on to report
// its own checks.
Y4mHeader Parse(const std::string& line) {
    Y4mHeader h;
    std::string error;
    EXPECT_TRUE(ParseY4mStreamHeader(line, h, error)) << line << ": " << error;
    return h;
}

// Expects a refusal whose message is a single line, and returns that message for content checks.
std::string Refusal(const std::string& line) {
    Y4mHeader h;
    std::string error;
    EXPECT_FALSE(ParseY4mStreamHeader(line, h, error)) << line;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    return error;
}

// Unknown tags (XYSCSS, Zfuture) are kept, and in their places, so formatting the header
// reproduces the input line exactly.
TEST(Y4mHeader, KeepsEveryTagInOrderForTheOutput) {
    const std::string line = "YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C422p10 XYSCSS=422P10 XCOLORRANGE=FULL Zfuture";
    const Y4mHeader h = Parse(line);
    EXPECT_EQ(h.width, 720);
    EXPECT_EQ(h.height, 480);
    EXPECT_EQ(h.layout, ChromaLayout::k422);
    EXPECT_EQ(h.depth, 10);
    EXPECT_TRUE(h.fullRange);
    EXPECT_EQ(h.colourSpace, "422p10");
    EXPECT_EQ(FormatY4mStreamHeader(h), line + "\n");
    // Extra spaces between tags are not tags.
    EXPECT_EQ(FormatY4mStreamHeader(Parse("YUV4MPEG2  W2  H2 ")), "YUV4MPEG2 W2 H2\n");
}

// With no C tag the layout is 4:2:0 at 8 bits. The 420jpeg, 420mpeg2 and 420paldv variants are
// 4:2:0 at 8 bits too.
TEST(Y4mHeader, AcceptedColourSpaces) {
    struct Case {
        const char* tag;
        ChromaLayout layout;
        int depth;
    };
    const Case cases[] = {
        {"", ChromaLayout::k420, 8},          {" C420jpeg", ChromaLayout::k420, 8},
        {" C420mpeg2", ChromaLayout::k420, 8}, {" C420paldv", ChromaLayout::k420, 8},
        {" C420", ChromaLayout::k420, 8},      {" C420p10", ChromaLayout::k420, 10},
        {" C420p16", ChromaLayout::k420, 16},  {" C422", ChromaLayout::k422, 8},
        {" C422p12", ChromaLayout::k422, 12},  {" C422p16", ChromaLayout::k422, 16},
        {" C444", ChromaLayout::k444, 8},      {" C444p10", ChromaLayout::k444, 10},
        {" C411", ChromaLayout::k411, 8},      {" Cmono", ChromaLayout::kMono, 8},
        {" Cmono16", ChromaLayout::kMono, 16}, {" Cmono10", ChromaLayout::kMono, 10},
    };
    for (const Case& c : cases) {
        const Y4mHeader h = Parse(std::string("YUV4MPEG2 W4 H4") + c.tag);
        EXPECT_EQ(h.layout, c.layout) << c.tag;
        EXPECT_EQ(h.depth, c.depth) << c.tag;
    }
}

// The refused name is quoted with its C prefix, and an ffmpeg -pix_fmt hint names a supported
// format.
TEST(Y4mHeader, RefusesOtherColourSpacesByName) {
    for (const std::string cs : {"monop16", "mono11", "411p10", "444alpha", "420p11", "422p", "yuv"}) {
        const std::string error = Refusal("YUV4MPEG2 W4 H4 C" + cs);
        EXPECT_NE(error.find("'C" + cs + "'"), std::string::npos) << error;
        // And says how to get one that is supported.
        EXPECT_NE(error.find("-pix_fmt yuv422p"), std::string::npos) << error;
    }
}

// Covers a wrong or extended magic, empty input, missing, zero, negative or trailing-junk sizes, a
// rate or aspect missing one side, and an unknown interlace letter.
TEST(Y4mHeader, RefusesMalformedAndOversizedHeaders) {
    EXPECT_NE(Refusal("YUV4MPEG W4 H4").find("not a y4m stream"), std::string::npos);
    Refusal("YUV4MPEG2X W4 H4");
    Refusal("");
    EXPECT_NE(Refusal("YUV4MPEG2 H4").find("width"), std::string::npos);
    EXPECT_NE(Refusal("YUV4MPEG2 W4").find("height"), std::string::npos);
    Refusal("YUV4MPEG2 W0 H4");
    Refusal("YUV4MPEG2 W-4 H4");
    Refusal("YUV4MPEG2 W4x H4");
    Refusal("YUV4MPEG2 W4 H4 F30");
    Refusal("YUV4MPEG2 W4 H4 A:1");
    Refusal("YUV4MPEG2 W4 H4 Iq");
    // A width that overflows, one above 16384, and a 16384x16384 frame all name the limit, while
    // 7680x4320 is accepted.
    EXPECT_NE(Refusal("YUV4MPEG2 W99999999999999999999999 H4").find("limit"), std::string::npos);
    EXPECT_NE(Refusal("YUV4MPEG2 W16385 H4").find("limit"), std::string::npos);
    EXPECT_NE(Refusal("YUV4MPEG2 W16384 H16384").find("limit"), std::string::npos);
    Parse("YUV4MPEG2 W7680 H4320");
}

TEST(Y4mHeader, FrameLayoutsForOddSizes) {
    // Odd sizes round the chroma up. For 4:2:0 at W5 H3 that is ceil(5/2) x ceil(3/2) = 3x2,
    // giving 15 + 2 * 6 bytes.
    const Y4mFrameLayout f420 = FrameLayoutOf(Parse("YUV4MPEG2 W5 H3"));
    EXPECT_EQ(f420.chromaWidth, 3);
    EXPECT_EQ(f420.chromaHeight, 2);
    EXPECT_EQ(f420.frameBytes, 15u + 2 * 6u);
    // 4:2:2 at 10 bits keeps full height: 3x3 samples of 2 bytes is 18 per plane, after 30 bytes
    // of luma.
    const Y4mFrameLayout f422 = FrameLayoutOf(Parse("YUV4MPEG2 W5 H3 C422p10"));
    EXPECT_EQ(f422.bytesPerSample, 2);
    EXPECT_EQ(f422.chromaHeight, 3);
    EXPECT_EQ(f422.frameBytes, 30u + 2 * 18u);
    EXPECT_EQ(FrameLayoutOf(Parse("YUV4MPEG2 W5 H1 C444")).frameBytes, 15u);
    // 4:1:1: a sample for every four pixels, the last one for what is left.
    EXPECT_EQ(FrameLayoutOf(Parse("YUV4MPEG2 W9 H2 C411")).frameBytes, 18u + 2 * 6u);
    // Width 9 gives ceil(9/4) = 3 samples a row, so 2 rows make 6 per plane. Width 8 gives 2 a
    // row, so 4 per plane.
    EXPECT_EQ(FrameLayoutOf(Parse("YUV4MPEG2 W8 H2 C411")).frameBytes, 16u + 2 * 4u);
    EXPECT_EQ(FrameLayoutOf(Parse("YUV4MPEG2 W5 H3 Cmono16")).frameBytes, 30u);
}

TEST(Y4mReader, ReadsFramesWithTheirParametersUntilTheEnd) {
    // 2x2 at 4:4:4 makes 12-byte frames. The second frame header carries parameters after "FRAME".
    const std::string stream = "YUV4MPEG2 W2 H2 C444\nFRAME\nabcdefghijklFRAME Ixyz XA=1\n123456789012";
    MemorySource source(stream.data(), stream.size());
    Y4mReader reader(source);
    Y4mHeader h;
    std::string error;
    ASSERT_TRUE(reader.ReadHeader(h, error)) << error;
    // "YUV4MPEG2 W2 H2 C444" is 20 characters, plus its newline: 21 bytes.
    EXPECT_EQ(reader.headerBytes(), 21u);
    std::string params;
    uint8_t data[12];
    ASSERT_EQ(reader.ReadFrame(params, data, 12, error), Y4mReader::FrameResult::kFrame);
    EXPECT_EQ(params, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 12), "abcdefghijkl");
    ASSERT_EQ(reader.ReadFrame(params, data, 12, error), Y4mReader::FrameResult::kFrame);
    // The parameters are the rest of the frame header line after "FRAME", leading space kept.
    EXPECT_EQ(params, " Ixyz XA=1");
    // A stream that ends right after a whole frame ends cleanly, not with an error.
    EXPECT_EQ(reader.ReadFrame(params, data, 12, error), Y4mReader::FrameResult::kEnd);
}

TEST(Y4mReader, ReportsTruncationAndBadFrameHeaders) {
    const auto secondFrameError = [](const std::string& tail) {
        const std::string stream = "YUV4MPEG2 W2 H2 C444\nFRAME\nabcdefghijkl" + tail;
        MemorySource source(stream.data(), stream.size());
        Y4mReader reader(source);
        Y4mHeader h;
        std::string error;
        std::string params;
        uint8_t data[12];
        EXPECT_TRUE(reader.ReadHeader(h, error));
        EXPECT_EQ(reader.ReadFrame(params, data, 12, error), Y4mReader::FrameResult::kFrame);
        EXPECT_EQ(reader.ReadFrame(params, data, 12, error), Y4mReader::FrameResult::kError) << tail;
        return error;
    };
    // Each tail follows one whole frame: short data, a cut-off frame header, a wrong word, and a
    // 5000-character header line that exceeds the reader's limit.
    EXPECT_EQ(secondFrameError("FRAME\nabc"), "truncated (3 of 12 bytes)");
    EXPECT_NE(secondFrameError("FRA").find("truncated frame header"), std::string::npos);
    EXPECT_NE(secondFrameError("FRAMES\nabcdefghijkl").find("expected a 'FRAME' header"), std::string::npos);
    EXPECT_NE(secondFrameError("FRAME" + std::string(5000, ' ') + "\n").find("longer than"), std::string::npos);

    Y4mHeader h;
    std::string error;
    // Empty input, a header with no newline, and 5000 bytes without a newline are each refused as
    // a stream header.
    for (const std::string& bad : {std::string(), std::string("YUV4MPEG2 W2 H2"), std::string(5000, 'Y')}) {
        MemorySource source(bad.data(), bad.size());
        Y4mReader reader(source);
        EXPECT_FALSE(reader.ReadHeader(h, error)) << bad.size();
    }
}

// Formats a capture comes in are named by their first bytes, through the
// reader as well; y4m and formats never met here are not.
TEST(Y4mReader, NamesOtherContainersAndHowToReadThem) {
    // The mark byte is placed at byte 0 and byte 188; cutting to 188 bytes leaves only the first.
    std::string ts(189, '\0');
    ts[0] = ts[188] = '\x47';
    const std::pair<std::string, const char*> known[] = {
        {"\x1a\x45\xdf\xa3", "a Matroska file"},
        {std::string("RIFF\0\0\0\0AVI LIST", 16), "an AVI file"},
        {std::string("\0\0\0\x18" "ftypmp42", 12), "an MP4 or QuickTime file"},
        {std::string("\0\0\0\x08" "wide", 8), "an MP4 or QuickTime file"},
        {std::string("\0\0\x01\xba\x44", 5), "an MPEG program stream"},
        {ts, "an MPEG transport stream"},
        {std::string("\x1f\x07\x00\x3f", 4), "a DV stream"},
        {"OggS\0\x02", "an Ogg file"},
    };
    for (const auto& [bytes, name] : known) {
        ASSERT_NE(RecogniseContainer(bytes), nullptr) << name;
        EXPECT_STREQ(RecogniseContainer(bytes), name);
        // Cut short of its mark, it is nothing.
        EXPECT_EQ(RecogniseContainer(bytes.substr(0, bytes.size() == 189 ? 188 : 2)), nullptr) << name;
        MemorySource source(bytes.data(), bytes.size());
        // Given the input's label and file name, the reader's error suggests running the tool on
        // that file. The name is shell-quoted, with the apostrophe written as '\''.
        Y4mReader reader(source, "input 'x'", "my clip's.mkv");
        Y4mHeader header;
        std::string error;
        EXPECT_FALSE(reader.ReadHeader(header, error));
        EXPECT_EQ(error, std::string("this is ") + name +
                             ", not a y4m stream: trelvane reads it itself when OUTPUT names a container: "
                             "trelvane 'my clip'\\''s.mkv' restored.mkv");
    }
    // A y4m header, a RIFF file that is not AVI, a lone mark byte and empty input are not
    // recognised as containers.
    for (const std::string other : {"YUV4MPEG2 W2 H2\n", "RIFF\0\0\0\0WAVEfmt ", "\x47", ""}) {
        EXPECT_EQ(RecogniseContainer(other), nullptr) << other;
    }
    // For "-" the message names standard input and suggests a generic FILE argument, since there
    // is no file name to quote.
    EXPECT_EQ(DecodeFirstMessage("a DV stream", "-"),
              "standard input is a DV stream, not a y4m stream: trelvane reads such a file by name: "
              "trelvane FILE restored.mkv");
}

}  // namespace
}  // namespace trelvane::cli
