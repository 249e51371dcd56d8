// --chroma-delay and `trelvane measure` through the tool: a given shift before
// the filter, auto measuring a stream's or a capture file's first frames
// (held, then filtered with one shift), the report, and the refusals.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "cli_options.h"
#include "tool_test_support.h"

namespace trelvane::cli {
namespace {

using testing::ReadFile;
using testing::RunToolOn;
using testing::TempDir;

constexpr int kW = 128;
constexpr int kH = 64;
constexpr size_t kLuma = kW * kH;
constexpr size_t kChroma = kW / 2 * kH;

// 4:2:2 frames of random rectangles over grey, their colour `lag` chroma
// samples (2 * lag pixels) right of their luma; `flat`: grey alone.
std::string DelayedY4m(int frames, int lag, bool flat, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> at(0, kW - 1), size(6, 40), value(30, 220);
    std::string y4m = "YUV4MPEG2 W" + std::to_string(kW) + " H" + std::to_string(kH) + " F25:1 It C422\n";
    for (int f = 0; f < frames; ++f) {
        std::string y(kLuma, '\x70'), cb(kChroma, '\x80'), cr(kChroma, '\x80');
        for (int i = 0; !flat && i < 12; ++i) {
            const int x0 = at(rng), y0 = at(rng) % kH, w = size(rng), h = size(rng);
            const char luma = static_cast<char>(value(rng)), u = static_cast<char>(value(rng)),
                       v = static_cast<char>(value(rng));
            for (int r = y0; r < std::min(kH, y0 + h); ++r) {
                for (int x = x0; x < std::min(kW, x0 + w); ++x) y[r * kW + x] = luma;
                for (int k = std::max(0, (x0 + 1) / 2 + lag); k < std::min(kW / 2, (x0 + w + 1) / 2 + lag); ++k) {
                    cb[r * kW / 2 + k] = u;
                    cr[r * kW / 2 + k] = v;
                }
            }
        }
        y4m += "FRAME\n" + y + cb + cr;
    }
    return y4m;
}

TEST(ChromaDelayTool, ParsesPixelsLinesAndAutoAndRefusesTheRest) {
    const ParseOutcome given = ParseCommandLine({"--chroma-delay", "1.5,-0.25", "in.y4m", "out.y4m"});
    ASSERT_TRUE(given.ok) << given.error;
    EXPECT_FALSE(given.options.chromaDelay.automatic);
    EXPECT_EQ(given.options.chromaDelay.offset, (ChromaOffset{96, -16}));
    const ParseOutcome automatic = ParseCommandLine({"preview", "--chroma-delay=auto", "in.y4m"});
    ASSERT_TRUE(automatic.ok) << automatic.error;
    EXPECT_TRUE(automatic.options.chromaDelay.automatic);
    // The tape preset measures, unless a delay is given wherever it stands;
    // raw YC48 cannot be measured and goes without.
    for (const FilterPreset& p : FilterPresets()) {
        EXPECT_EQ(ParseCommandLine({"--preset", p.name}).options.chromaDelay.automatic, p.measuresChromaDelay);
        const ParseOutcome overridden = ParseCommandLine({"--chroma-delay", "0.5", "--preset", p.name});
        EXPECT_FALSE(overridden.options.chromaDelay.automatic);
        EXPECT_EQ(overridden.options.chromaDelay.offset, (ChromaOffset{32, 0}));
        EXPECT_FALSE(ParseCommandLine({"--preset", p.name, "--yc48", "8x2"}).options.chromaDelay.automatic);
    }
    EXPECT_FALSE(ParseCommandLine({}).options.chromaDelay.automatic);
    const ParseOutcome measure = ParseCommandLine({"measure", "--frames", "30", "clip.y4m"});
    ASSERT_TRUE(measure.ok) << measure.error;
    EXPECT_EQ(measure.options.command, Command::kMeasure);
    EXPECT_EQ(measure.options.input, "clip.y4m");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--chroma-delay", "1.5,"}, {"--chroma-delay", "16.5"}, {"--chroma-delay", "0,4.5"},
             {"--chroma-delay", "1e1"}, {"--chroma-delay", "one"}, {"demo", "--chroma-delay", "1"},
             {"measure"}, {"measure", "a", "b"}, {"measure", "--mode", "2", "a"}}) {
        const ParseOutcome p = ParseCommandLine(args);
        EXPECT_FALSE(p.ok) << ::testing::PrintToString(args);
    }
}

// A given delay: luma kept byte for byte; the shift comes before the filter,
// so shifting alone and then filtering gives the same frames; raw YC48 too.
TEST(ChromaDelayTool, AGivenDelayShiftsChromaBeforeTheFilterAndKeepsLuma) {
    TempDir dir;
    const std::string in = DelayedY4m(3, 1, false, 5);
    testing::WriteFile(dir.Path("in.y4m"), in);
    ASSERT_EQ(RunToolOn({"--mode", "0", "--chroma-delay", "2"}, dir.Path("in.y4m"), dir.Path("shifted.y4m")).status, 0);
    const std::string shifted = ReadFile(dir.Path("shifted.y4m"));
    ASSERT_EQ(shifted.size(), in.size());
    const std::string frameHeader = "FRAME\n";
    for (int f = 0; f < 3; ++f) {
        const size_t at = in.find('\n') + 1 + f * (frameHeader.size() + kLuma + 2 * kChroma) + frameHeader.size();
        EXPECT_EQ(shifted.substr(at, kLuma), in.substr(at, kLuma)) << "luma of frame " << f;
        // Two pixels are one 4:2:2 sample: each takes its right neighbour's.
        EXPECT_EQ(shifted.substr(at + kLuma, kW / 2 - 1), in.substr(at + kLuma + 1, kW / 2 - 1));
    }
    ASSERT_EQ(RunToolOn({"--preset", "vhs", "--chroma-delay", "2"}, dir.Path("in.y4m"), dir.Path("both.y4m")).status, 0);
    ASSERT_EQ(RunToolOn({"--preset", "vhs"}, dir.Path("shifted.y4m"), dir.Path("after.y4m")).status, 0);
    EXPECT_TRUE(ReadFile(dir.Path("both.y4m")) == ReadFile(dir.Path("after.y4m")));

    // Raw YC48: signed chroma at the full rate, one pixel is one sample.
    std::string yc48;
    for (int x = 0; x < 8; ++x) {
        for (const int v : {x * 7, x * 100 - 400, -x * 50}) yc48 += {static_cast<char>(v & 255), static_cast<char>(v >> 8)};
    }
    testing::WriteFile(dir.Path("in.yc"), yc48);
    ASSERT_EQ(RunToolOn({"--yc48", "8x1", "--mode", "0", "--chroma-delay", "1"}, dir.Path("in.yc"), dir.Path("out.yc")).status,
              0);
    const std::string out = ReadFile(dir.Path("out.yc"));
    ASSERT_EQ(out.size(), yc48.size());
    for (int x = 0; x < 8; ++x) {
        const int from = std::min(x + 1, 7);
        EXPECT_EQ(out.substr(6 * x, 2), yc48.substr(6 * x, 2)) << "y of pixel " << x;
        EXPECT_EQ(out.substr(6 * x + 2, 4), yc48.substr(6 * from + 2, 4)) << "cb, cr of pixel " << x;
    }
}

// auto: one line says what was found and applied; the frames equal those of
// that delay given, read from a pipe as from a file, preview finding the same, whether the stream
// outlasts the measurement or not, and a bad frame after the measured ones
// still lets them through first.
TEST(ChromaDelayTool, AutoMeasuresTheFirstFramesAndAppliesOneShiftToAll) {
    TempDir dir;
    const std::string in = DelayedY4m(130, 1, false, 7);  // longer than 4 s at 25 frames a second
    testing::WriteFile(dir.Path("in.y4m"), in);
    const testing::ToolRun run = RunToolOn({"--chroma-delay", "auto"}, dir.Path("in.y4m"), dir.Path("auto.y4m"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.err, m, std::regex("trelvane: chroma delay on the first 100 frames: (\\d\\.\\d\\d) px "
                                                        "right .*shifted back by --chroma-delay ([0-9.]+)\n")))
        << run.err;
    EXPECT_NEAR(std::stod(m[1]), 2.0, 0.25);
    ASSERT_EQ(RunToolOn({"-q", "--chroma-delay", m[2]}, dir.Path("in.y4m"), dir.Path("given.y4m")).status, 0);
    EXPECT_TRUE(ReadFile(dir.Path("auto.y4m")) == ReadFile(dir.Path("given.y4m")));
    // Preview measures the same frames, reading on past the one it shows.
    const testing::ToolRun preview =
        RunToolOn({"preview", "--frame", "3", "--chroma-delay", "auto", dir.Path("in.y4m"), dir.Path("p")}, "", "");
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.err.substr(0, preview.err.find(';')), run.err.substr(0, run.err.find(';')));
    ASSERT_EQ(testing::Shell("cat " + dir.Path("in.y4m") + " | " + testing::ToolPath() +
                             " -q --chroma-delay auto > " + dir.Path("piped.y4m")), 0);
    EXPECT_TRUE(ReadFile(dir.Path("piped.y4m")) == ReadFile(dir.Path("given.y4m")));

    // Shorter than the measurement, and then cut inside its 20th frame: the
    // 19 frames measured are written, shifted as that delay given shifts
    // them, before the error.
    const size_t frameBytes = 6 + kLuma + 2 * kChroma;
    testing::WriteFile(dir.Path("short.y4m"), in.substr(0, in.find('\n') + 1 + 20 * frameBytes - 9));
    const testing::ToolRun cut = RunToolOn({"--chroma-delay", "auto", "--threads", "2"}, dir.Path("short.y4m"),
                                           dir.Path("cut.y4m"));
    EXPECT_EQ(cut.status, 1);
    ASSERT_TRUE(std::regex_search(cut.err, m, std::regex("on the first 19 frames: .* --chroma-delay ([0-9.]+)\n"
                                                         "trelvane: frame 20: truncated")))
        << cut.err;
    EXPECT_EQ(RunToolOn({"-q", "--chroma-delay", m[1]}, dir.Path("short.y4m"), dir.Path("given.y4m")).status, 1);
    const std::string cutOut = ReadFile(dir.Path("cut.y4m"));
    EXPECT_EQ(cutOut.size(), in.find('\n') + 1 + 19 * frameBytes);
    EXPECT_TRUE(cutOut == ReadFile(dir.Path("given.y4m")));
}

// A capture file: auto measures its decoded frames (packed ones repacked for
// it) as it measures the y4m stream they came from, says so in the same line
// and gives the frames of that one shift; measure reports the same too.
TEST(ChromaDelayTool, AutoOnACaptureFileMeasuresAndShiftsItsFramesAsOnY4m) {
    ASSERT_TRUE(testing::HaveFfmpeg()) << "ffmpeg is needed (scripts/install-deps.sh installs it)";
    TempDir dir;
    const std::string y4m = dir.Path("in.y4m");
    const std::string mov = dir.Path("in.mov");
    testing::WriteFile(y4m, DelayedY4m(110, 1, false, 11));
    ASSERT_EQ(testing::Shell("ffmpeg -v error -i " + y4m + " -pix_fmt uyvy422 -c:v rawvideo -field_order tt " + mov), 0);
    const testing::ToolRun fromY4m = RunToolOn({"--chroma-delay", "auto"}, y4m, dir.Path("out.y4m"));
    const testing::ToolRun fromMov = RunToolOn({"--chroma-delay", "auto", mov, dir.Path("out.mkv")}, "", "");
    ASSERT_EQ(fromY4m.status, 0) << fromY4m.err;
    ASSERT_EQ(fromMov.status, 0) << fromMov.err;
    EXPECT_NE(fromY4m.err.find("on the first 100 frames: "), std::string::npos) << fromY4m.err;
    EXPECT_EQ(fromMov.err, fromY4m.err);
    ASSERT_EQ(testing::Shell("ffmpeg -v error -i " + dir.Path("out.mkv") + " -pix_fmt yuv422p -f yuv4mpegpipe " +
                             dir.Path("got.y4m")),
              0);
    const std::vector<std::string> got = testing::ParseY4mFile(dir.Path("got.y4m")).frames;
    const std::vector<std::string> want = testing::ParseY4mFile(dir.Path("out.y4m")).frames;
    ASSERT_EQ(got.size(), 110u);
    EXPECT_TRUE(got == want);

    std::string reports[2];
    for (int i = 0; i < 2; ++i) {
        const testing::ToolRun run = RunToolOn({"measure", i == 0 ? y4m : mov}, "", dir.Path("report.txt"));
        ASSERT_EQ(run.status, 0) << run.err;
        reports[i] = ReadFile(dir.Path("report.txt"));
        reports[i].erase(0, reports[i].find("': "));
    }
    EXPECT_NE(reports[0].find("correction: --chroma-delay "), std::string::npos) << reports[0];
    EXPECT_EQ(reports[1], reports[0]);
}

TEST(ChromaDelayTool, MeasureReportsTheEstimateOrTooLittleEvidence) {
    TempDir dir;
    testing::WriteFile(dir.Path("delayed.y4m"), DelayedY4m(40, 1, false, 3));
    testing::ToolRun run = RunToolOn({"measure", dir.Path("delayed.y4m")}, "", dir.Path("report.txt"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = ReadFile(dir.Path("report.txt"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("across: chroma \\S+ px right of the luma, \\+(\\d\\.\\d\\d) "
                                                        "\u00b1\\d\\.\\d\\d \\(field 1 [^,]+, field 2 [^)]+\\)")))
        << report;
    EXPECT_NEAR(std::stod(m[1]), 2.0, 0.25);
    EXPECT_NE(report.find("correction: --chroma-delay 2"), std::string::npos) << report;

    testing::WriteFile(dir.Path("flat.y4m"), DelayedY4m(40, 1, true, 3));
    run = RunToolOn({"measure", "--frames", "10", dir.Path("flat.y4m")}, "", dir.Path("report.txt"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string flat = ReadFile(dir.Path("flat.y4m").empty() ? "" : dir.Path("report.txt"));
    EXPECT_NE(flat.find("10 frames (0.4 s), 1 distinct picture"), std::string::npos) << flat;
    EXPECT_NE(flat.find("across: too little evidence"), std::string::npos) << flat;
    EXPECT_NE(flat.find("correction: none"), std::string::npos) << flat;

    testing::WriteFile(dir.Path("mono.y4m"), "YUV4MPEG2 W8 H2 Cmono\nFRAME\n" + std::string(16, 'x'));
    run = RunToolOn({"measure", dir.Path("mono.y4m")}, "", dir.Path("report.txt"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "trelvane: monochrome video (Cmono) has no chroma to measure\n");
}

}  // namespace
}  // namespace trelvane::cli
