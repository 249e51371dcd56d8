// `trelvane preview`: frame N of the user's file, through the stream's own
// filter, as decodable pictures; existing pictures never overwritten.
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "io/y4m.h"
#include "pictures/before_after.h"
#include "presets/presets.h"
#include "tool_test_support.h"

namespace trelvane::cli {
namespace {

using testing::ReadFile;
using testing::ReadPng;
using testing::RunToolOn;
using Args = std::vector<std::string>;

// 4:2:0, 64x48: 3072 luma and 2 x 768 chroma bytes a frame.
const std::string kHeader = "YUV4MPEG2 W64 H48 F25:1 C420";
constexpr size_t kFrame = 64 * 48 + 2 * 32 * 24;

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The pictures of frame 2 are those of the stream's frame 2 with the same
// settings; the crop is cut from the whole picture and enlarged.
TEST(Preview, PicturesShowTheFrameAsTheStreamFiltersIt) {
    testing::TempDir dir;
    testing::WriteFile(dir.Path("in.y4m"), testing::MakeY4m(kHeader, 3, kFrame, 17));
    const testing::ToolRun run =
        RunToolOn({"preview", dir.Path("in.y4m"), "--frame", "2", "--crop", "8,4,20,10", "--mode=2", dir.Path("p")},
                  "", "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("wrote 12 pictures of frame 2"), std::string::npos) << run.err;
    PreviewRequest given;
    given.settings = DefaultStreamSettings();
    given.settings.mode = 2;
    given.settingsGiven = true;
    const std::vector<BeforeAfterVariant> variants = PreviewVariants(given);
    ASSERT_EQ(variants.size(), 2 + FilterPresets().size());
    std::vector<std::string> expected = BeforeAfterFileNames(variants);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dir.Path("p")), expected);

    Y4mHeader header;
    std::string error;
    ASSERT_TRUE(ParseY4mStreamHeader(kHeader, header, error));
    const ConversionTables tables({8, false});
    for (const BeforeAfterVariant& v : variants) {
        SCOPED_TRACE(v.name);
        // The stream's frame 2 with these settings, drawn as preview draws it.
        Args args = {"--frames", "2"};
        if (v.settings) {
            const FilterSettings& s = *v.settings;
            args.insert(args.end(), {"--mode", std::to_string(s.mode), "--strength", std::to_string(s.strength),
                                     "--noise", std::to_string(s.noise), "--guide", std::to_string(s.guide)});
            if (s.comb == 0) args.push_back("--no-comb");
            if (s.snap == 0) args.push_back("--no-snap");
        } else {
            args.insert(args.end(), {"--mode", "0", "--guide", "0"});
        }
        ASSERT_EQ(RunToolOn(args, dir.Path("in.y4m"), dir.Path("out.y4m")).status, 0);
        const std::string stream = ReadFile(dir.Path("out.y4m"));
        const auto* frame2 = reinterpret_cast<const uint8_t*>(stream.data() + stream.size() - kFrame);
        const std::vector<PIXEL_YC> picture = FramePicture(header, tables, frame2);
        const RgbImage whole = RenderYcFrame(picture.data(), 64, 48, 64);
        const testing::DecodedPng png = testing::ReadPng(dir.Path("p/" + v.name + ".png"));
        ASSERT_TRUE(png.valid);
        EXPECT_EQ(png.rgb, whole.rgb);
        const testing::DecodedPng crop = testing::ReadPng(dir.Path("p/" + v.name + "-crop.png"));
        ASSERT_TRUE(crop.valid);
        EXPECT_EQ(crop.rgb, Enlarge(whole, 8, 4, 20, 10, 8).rgb);  // 20x10 fits 640x480 eight times at most
        EXPECT_TRUE(testing::ReadPng(dir.Path("p/" + v.name + "-chroma.png")).valid);
    }
    EXPECT_TRUE(testing::ReadPng(dir.Path("p/contact-sheet.png")).valid);
}

// Labels name the settings the mode reads, and a check box only when it is
// off its default.
TEST(Preview, LabelsShowTheSettingsTheModeReads) {
    EXPECT_EQ(SettingsLabel({.mode = 1, .strength = 5, .noise = 6, .line640 = 0}), "mode 1  line 720");
    EXPECT_EQ(SettingsLabel({.mode = 2, .strength = 5, .noise = 6, .packed = 0}), "mode 2  strength 5  line 640  packed off");
    EXPECT_EQ(SettingsLabel({.mode = 4, .strength = 5, .noise = 6, .test = 1}),
              "mode 4  strength 5  noise 6  line 640  test-pattern on");
    EXPECT_EQ(SettingsLabel({.mode = 0}), "mode 0");
    // The guided smoothing when on, and its comb only with it.
    EXPECT_EQ(SettingsLabel({.mode = 0, .guide = 8, .comb = 0}), "mode 0  guide 8  comb off");
    EXPECT_EQ(SettingsLabel({.mode = 1, .comb = 0}), "mode 1  line 640");
}

TEST(Preview, RefusesBeforeWritingAnything) {
    testing::TempDir dir;
    testing::WriteFile(dir.Path("in.y4m"), testing::MakeY4m(kHeader, 2, kFrame, 3));
    // One picture of the same name: status 2 and not one file more.
    std::filesystem::create_directory(dir.Path("p"));
    testing::WriteFile(dir.Path("p/vhs-chroma.png"), "mine");
    const testing::ToolRun taken = RunToolOn({"preview", dir.Path("in.y4m"), dir.Path("p")}, "", "");
    EXPECT_EQ(taken.status, 2);
    EXPECT_EQ(taken.err, "trelvane: '" + dir.Path("p/vhs-chroma.png") +
                             "' exists; preview never overwrites a picture: move the old ones away or name another "
                             "directory\n");
    EXPECT_EQ(Listing(dir.Path("p")), std::vector<std::string>{"vhs-chroma.png"});
    EXPECT_EQ(ReadFile(dir.Path("p/vhs-chroma.png")), "mine");

    const struct {
        Args args;
        int status;
        std::string message;
    } cases[] = {
        {{"--frame", "3"}, 1, "--frame 3: the input ends after 2 frames"},
        {{"--crop", "60,0,5,5"}, 2, "--crop 60,0,5,5 reaches outside the 64x48 frame"},
        {{"--frame", "0"}, 2, "--frame: expected a frame number, counting from 1 (the first frame), got '0' (see trelvane --help)"},
        {{"--threads", "2"}, 2,
         "preview does not take --threads (only --preset, --mode, --strength, --noise, --line, --no-mmx, --guide, "
         "--no-comb, --no-snap, --chroma-delay, --frame, --time, --crop, --quiet and --verbose) (see trelvane --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Args args = {"preview", dir.Path("in.y4m"), dir.Path("q")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testing::ToolRun run = RunToolOn(args, "", "");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "trelvane: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.Path("q")));
    }
    EXPECT_EQ(RunToolOn({"--frame", "2", "in.y4m"}, "", "").err,
              "trelvane: --frame is an option of preview only (trelvane preview INPUT ...); did you mean --frames? (see "
              "trelvane --help)\n");
    EXPECT_EQ(RunToolOn({"preview"}, "", "").status, 2);
}

// The default crop lies where the chroma changes most along the rows, and
// in the middle of a picture whose chroma does not change.
TEST(Preview, DefaultCropFindsTheChromaDetail) {
    const int w = 400;
    const int h = 300;
    std::vector<PIXEL_YC> picture(static_cast<size_t>(w) * h, PIXEL_YC{2048, 100, -100});
    EXPECT_EQ(ChooseCrop(picture, w, h).x, (w - kDefaultCropWidth) / 2);
    EXPECT_EQ(ChooseCrop(picture, w, h).y, (h - kDefaultCropHeight) / 2);
    // Stripes of alternating Cr in 160..259 x 170..269, vertical stripes of
    // Cb (which change only down the columns) elsewhere.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            PIXEL_YC& p = picture[static_cast<size_t>(y) * w + x];
            if (x >= 160 && x < 260 && y >= 170 && y < 270) p.cr = static_cast<int16_t>(x % 2 == 0 ? 500 : -500);
            p.cb = static_cast<int16_t>(y % 2 == 0 ? 900 : -900);
        }
    }
    const CropRect crop = ChooseCrop(picture, w, h);
    EXPECT_EQ(crop.width, kDefaultCropWidth);
    EXPECT_EQ(crop.height, kDefaultCropHeight);
    EXPECT_LE(crop.x, 160);
    EXPECT_GE(crop.x + crop.width, 260);
    EXPECT_LE(crop.y, 170);
    EXPECT_GE(crop.y + crop.height, 270);
    EXPECT_EQ(EnlargementFor(crop), kDefaultEnlargement);
    // A picture smaller than the window is cropped whole.
    const CropRect small = ChooseCrop(std::vector<PIXEL_YC>(50 * 20), 50, 20);
    EXPECT_EQ(small.width * 100 + small.height, 50 * 100 + 20);
}

// Bytes this process has read so far, from any file.
int64_t BytesRead() {
    const std::string io = ReadFile("/proc/self/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// The runs go into the working directory's trelvane-preview/, then
// trelvane-preview-2/ and -3/: the default folder moves on. Lists of values
// add a row each to the sheet, every one labelled; a named folder with one
// of their names is refused untouched.
TEST(Preview, ListsCompareSeveralSettingsInOneRunAndTheDefaultFolderMovesOn) {
    testing::TempDir dir;
    testing::WriteFile(dir.Path("in.y4m"), testing::MakeY4m(kHeader, 2, kFrame, 8));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    const testing::ToolRun plain = RunToolOn({"preview", "in.y4m"}, "", "");
    const testing::ToolRun one = RunToolOn({"preview", "in.y4m", "--mode", "2"}, "", "");
    const testing::ToolRun two = RunToolOn({"preview", "in.y4m", "--mode", "2", "--strength", "16,32", "-q"}, "", "");
    std::filesystem::current_path(before);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(plain.err.find("to trelvane-preview "), std::string::npos) << plain.err;
    EXPECT_NE(one.err.find("to trelvane-preview-2 "), std::string::npos) << one.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("trelvane-preview-2/settings.png")));
    const std::string third = dir.Path("trelvane-preview-3/");
    const testing::DecodedPng low = testing::ReadPng(third + "strength-16.png");
    const testing::DecodedPng high = testing::ReadPng(third + "strength-32.png");
    ASSERT_TRUE(low.valid && high.valid);
    EXPECT_NE(low.rgb, high.rgb);

    // Three rows, four, five: each row the same height, its label lit.
    const testing::DecodedPng sheets[] = {testing::ReadPng(dir.Path("trelvane-preview/contact-sheet.png")),
                                          testing::ReadPng(dir.Path("trelvane-preview-2/contact-sheet.png")),
                                          testing::ReadPng(third + "contact-sheet.png")};
    const int row = static_cast<int>(sheets[2].height) - static_cast<int>(sheets[1].height);
    ASSERT_GT(row, 0);
    EXPECT_EQ(static_cast<int>(sheets[1].height) - static_cast<int>(sheets[0].height), row);
    EXPECT_EQ(sheets[2].width, sheets[0].width);
    const int top = static_cast<int>(sheets[0].height) - 3 * row;
    const auto labelBand = [&](int r) {
        const size_t stride = size_t{sheets[2].width} * 3;
        const auto first = sheets[2].rgb.begin() + static_cast<ptrdiff_t>(size_t(top + r * row) * stride);
        return std::vector<uint8_t>(first, first + static_cast<ptrdiff_t>(30 * stride));
    };
    const auto lit = [](const std::vector<uint8_t>& band) {
        return std::count(band.begin(), band.end(), uint8_t{240}) >= 3 * 20;
    };
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(lit(labelBand(r))) << "row " << r;
    EXPECT_NE(labelBand(3), labelBand(4));

    // A named folder that holds one of the names is left as it was.
    std::filesystem::create_directory(dir.Path("mine"));
    testing::WriteFile(dir.Path("mine/strength-32-crop.png"), "mine");
    const testing::ToolRun taken =
        RunToolOn({"preview", dir.Path("in.y4m"), "--mode=2", "--strength=16,32", dir.Path("mine")}, "", "");
    EXPECT_EQ(taken.status, 2);
    EXPECT_EQ(Listing(dir.Path("mine")), std::vector<std::string>{"strength-32-crop.png"});
    EXPECT_EQ(ReadFile(dir.Path("mine/strength-32-crop.png")), "mine");
    // Sets that filter alike are shown once: mode 1 reads no strength.
    PreviewRequest alike;
    alike.settingsGiven = true;
    for (const int mode : {1, 4}) {
        for (const int strength : {8, 16}) alike.tries.push_back({.mode = mode, .strength = strength});
    }
    std::vector<std::string> names;
    for (const BeforeAfterVariant& v : PreviewVariants(alike)) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"unfiltered", "vhs", "broadcast", "mode-1", "mode-4-strength-8",
                                               "mode-4-strength-16"}));
}

// Frame N of a regular file with bare frame headers is read at its place,
// not after every frame before it (the chroma delay given, the first
// seconds are not read to measure it); frame headers with parameters are
// read through and give the same frame.
TEST(Preview, ARegularFileIsReadAtTheFrame) {
    testing::TempDir dir;
    constexpr int kFrames = 300;
    const std::string bare = testing::MakeY4m(kHeader, kFrames, kFrame, 21);
    std::string tagged;
    for (size_t at = 0; at < bare.size();) {
        const size_t frame = bare.find("FRAME\n", at);
        if (frame == std::string::npos || at > frame) {
            tagged += bare.substr(at);
            break;
        }
        tagged += bare.substr(at, frame - at) + "FRAME Xnote=1\n";
        at = frame + 6;
        tagged += bare.substr(at, kFrame);
        at += kFrame;
    }
    testing::WriteFile(dir.Path("bare.y4m"), bare);
    testing::WriteFile(dir.Path("tagged.y4m"), tagged);
    const int64_t start = BytesRead();
    ASSERT_EQ(RunToolOn({"preview", "-q", "--chroma-delay=0", dir.Path("bare.y4m"), "--frame", "299", dir.Path("b")},
                        "", "")
                  .status,
              0);
    const int64_t read = BytesRead() - start;
    EXPECT_LT(read, static_cast<int64_t>(bare.size() / 10)) << read << " of " << bare.size();
    ASSERT_EQ(RunToolOn({"preview", "-q", "--chroma-delay=0", dir.Path("tagged.y4m"), "--frame", "299", dir.Path("t")},
                        "", "")
                  .status,
              0);
    EXPECT_GT(BytesRead() - start - read, static_cast<int64_t>(tagged.size() / 2));
    EXPECT_EQ(ReadPng(dir.Path("b/unfiltered.png")).rgb, ReadPng(dir.Path("t/unfiltered.png")).rgb);
    EXPECT_NE(ReadPng(dir.Path("b/unfiltered.png")).rgb, std::vector<uint8_t>{});
    // Past the end, counted from the file's size.
    EXPECT_EQ(RunToolOn({"preview", dir.Path("bare.y4m"), "--frame", "301", dir.Path("c")}, "", "").err,
              "trelvane: --frame 301: the input ends after 300 frames\n");
}

// A file FFmpeg reads is sought by time through its index: the frame shown
// at 1.5 s (of 25 a second, the one from 1.48 s) is the one ffmpeg itself
// picks out as the 38th, and --frame 38 shows it too (the chroma delay
// given, so that no picture depends on the frames measured); a y4m file
// takes --time through its frame rate.
TEST(Preview, AContainerIsSoughtByTime) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    testing::TempDir dir;
    const std::string clip = dir.Path("clip.mkv");
    ASSERT_EQ(testing::Shell("ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25 -t 3 -pix_fmt yuv420p "
                             "-c:v mpeg2video -g 10 -bf 0 -q:v 2 " + clip),
              0);
    ASSERT_EQ(testing::Shell("ffmpeg -v error -i " + clip + " -vf 'select=eq(n\\,37)' -frames:v 1 -f yuv4mpegpipe " +
                             dir.Path("f38.y4m")),
              0);
    const Args same = {"-q", "--crop", "10,10,40,30", "--chroma-delay", "0"};
    const auto preview = [&](Args args) {
        args.insert(args.begin(), same.begin(), same.end());
        args.insert(args.begin(), "preview");
        return RunToolOn(args, "", "");
    };
    ASSERT_EQ(preview({dir.Path("f38.y4m"), dir.Path("y")}).status, 0);
    const testing::ToolRun byTime = preview({clip, "--time", "1.5", dir.Path("t")});
    ASSERT_EQ(byTime.status, 0) << byTime.err;
    ASSERT_EQ(preview({clip, "--frame", "38", dir.Path("n")}).status, 0);
    for (const char* picture : {"/unfiltered.png", "/vhs-chroma.png"}) {
        const std::vector<uint8_t> want = ReadPng(dir.Path("y") + picture).rgb;
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(ReadPng(dir.Path("t") + picture).rgb, want) << picture;
        EXPECT_EQ(ReadPng(dir.Path("n") + picture).rgb, want) << picture;
    }
    EXPECT_EQ(preview({clip, "--time", "0:09", dir.Path("late")}).err,
              "trelvane: --time 0:09.00: the video of input '" + clip + "' ends at 0:02.96\n");

    testing::WriteFile(dir.Path("rated.y4m"), testing::MakeY4m("YUV4MPEG2 W64 H48 F10:1 C420", 4, kFrame, 2));
    ASSERT_EQ(preview({dir.Path("rated.y4m"), "--time", "0.3", dir.Path("r3")}).status, 0);
    ASSERT_EQ(preview({dir.Path("rated.y4m"), "--frame", "4", dir.Path("r4")}).status, 0);
    EXPECT_EQ(ReadPng(dir.Path("r3/unfiltered.png")).rgb, ReadPng(dir.Path("r4/unfiltered.png")).rgb);
    testing::WriteFile(dir.Path("unrated.y4m"), testing::MakeY4m(kHeader.substr(0, kHeader.find(" F")) + " C420", 1, kFrame, 2));
    EXPECT_EQ(preview({dir.Path("unrated.y4m"), "--time", "1", dir.Path("u")}).status, 2);
}

}  // namespace
}  // namespace trelvane::cli
