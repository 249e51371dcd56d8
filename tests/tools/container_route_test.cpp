// The built program from capture file to restored file, on small files that
// ffmpeg makes here: what comes out (streams, audio packets, timestamps,
// tags, luma, chroma as the y4m path filters and shifts the same decoded
// frames), what is refused, and what an existing, interrupted or cut-short
// output becomes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tool_test_support.h"

namespace trelvane::cli {
namespace {

using testing::ReadFile;
using testing::Shell;
using testing::ShellOutput;

class ContainerRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::HaveFfmpeg()) << "ffmpeg and ffprobe are needed (scripts/install-deps.sh installs them)";
    }
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    // ffmpeg with the arguments, quiet; the file it writes, in the folder.
    std::string Make(const std::string& name, const std::string& args) {
        EXPECT_EQ(Shell("ffmpeg -v error -y " + args + " " + Path(name)), 0) << name;
        return Path(name);
    }
    // ffprobe's entries for a file, one line each.
    static std::string Probe(const std::string& file, const std::string& what) {
        return ShellOutput("ffprobe -v error " + what + " -of csv=p=0 " + file);
    }
    // Those of the first stream, without the side data ffprobe adds after them.
    static std::string ProbeStream(const std::string& file, const std::string& what) {
        std::string line = Probe(file, what);
        line.erase(std::min(line.find('\n'), line.size()));
        while (!line.empty() && line.back() == ',') line.pop_back();
        return line;
    }
    static std::string Tool() { return testing::ToolPath() + " "; }
    // Runs the tool; its status, and standard error in `err`.
    int Run(const std::string& args, std::string* err = nullptr) {
        const int status = Shell(Tool() + args + " 2>" + Path("err"));
        if (err != nullptr) *err = ReadFile(Path("err"));
        return status;
    }

    testing::TempDir dir_;
};

constexpr const char* kTags = " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m";
const std::string kVideo = "-f lavfi -i testsrc2=size=176x144:rate=30000/1001:duration=1 ";
const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 ";

// Presentation times of the decoded frames (or packets) of a stream, in seconds.
std::vector<double> Times(const std::string& text) {
    std::vector<double> times;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) times.push_back(std::stod(line.substr(0, line.find(','))));
    }
    return times;
}

TEST_F(ContainerRoute, EachCaptureComesOutWholeAndInStep) {
    const struct {
        std::string name;
        std::string make;      // ffmpeg's arguments
        std::string planar;    // the pixel format the frames are filtered in
        std::string fieldOrder;
        std::string delay;     // --chroma-delay, shifted back first
    } captures[] = {
        // Video 0.4 s after the audio, as after a capture card's start-up.
        {"late.mkv",
         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.5 -itsoffset 0.4 " + kVideo +
             "-map 1:v -map 0:a -pix_fmt yuv422p -c:v ffv1 -c:a pcm_s16le -field_order tt" + kTags,
         "yuv422p", "tt", "0"},
        // The field order is in DV's frames, not in AVI's header.
        {"dv.avi",
         "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=0.5 " + kAudio +
             "-t 0.5 -pix_fmt yuv411p -c:v dvvideo -c:a pcm_s16le -ac 2",
         "yuv411p", "bb", "1.5,1"},
        // A program stream starts its audio and video at times of their own.
        {"dvd.mpg", kVideo + kAudio + "-pix_fmt yuv420p -c:v mpeg2video -flags +ilme+ildct -c:a mp2 -f vob" + kTags,
         "yuv420p", "bb", "-2.25,0.5"},
        {"v210.mov", kVideo + kAudio + "-pix_fmt yuv422p10le -c:v v210 -c:a pcm_s24le -field_order bb" + kTags,
         "yuv422p10le", "bb", "0.75"},
        {"yuy2.avi", kVideo + kAudio + "-pix_fmt yuyv422 -c:v rawvideo -c:a pcm_s16le", "yuv422p", "unknown", "1.5,1"},
        // Full-range JPEG pictures are filtered as their limited-range twin.
        {"mjpeg.avi", kVideo + kAudio + "-pix_fmt yuvj422p -c:v mjpeg -c:a pcm_s16le", "yuv422p", "unknown", "0"},
    };
    for (const auto& c : captures) {
        SCOPED_TRACE(c.name);
        const std::string in = Make(c.name, c.make);
        const std::string out = Path(c.name + ".restored.mkv");
        std::string err;
        ASSERT_EQ(Run("-q --chroma-delay " + c.delay + " " + in + " " + out, &err), 0) << err;
        EXPECT_EQ(err, "");

        // The streams, the audio packet for packet, the video's tags.
        const std::string streams = "-show_entries stream=codec_type,codec_name";
        EXPECT_EQ(Probe(out, "-select_streams v " + streams), "ffv1,video\n");
        EXPECT_EQ(Probe(out, "-select_streams a " + streams), Probe(in, "-select_streams a " + streams));
        const std::string packets = "-select_streams a -show_packets -show_data_hash md5 -show_entries packet=data_hash";
        EXPECT_EQ(Probe(out, packets), Probe(in, packets));
        EXPECT_EQ(ProbeStream(out, "-select_streams v -show_entries stream=pix_fmt,field_order"), c.planar + "," + c.fieldOrder);
        const std::string tags = "-select_streams v -show_entries stream=sample_aspect_ratio,color_range,color_space,"
                                 "color_transfer,color_primaries,avg_frame_rate";
        EXPECT_EQ(ProbeStream(out, tags), ProbeStream(in, tags));

        // Every frame at its own time, and the audio as far ahead or behind
        // as it was: within Matroska's millisecond.
        const std::string frameTimes = "-select_streams v -show_entries frame=pts_time";
        const std::vector<double> before = Times(Probe(in, frameTimes));
        const std::vector<double> after = Times(Probe(out, frameTimes));
        ASSERT_EQ(after.size(), before.size());
        for (size_t f = 0; f < before.size(); ++f) EXPECT_NEAR(after[f], before[f], 0.0011) << "frame " << f + 1;
        const std::string firstAudio = "-select_streams a -read_intervals %+#1 -show_entries packet=pts_time";
        EXPECT_NEAR(after[0] - Times(Probe(out, firstAudio))[0], before[0] - Times(Probe(in, firstAudio))[0], 0.0011);

        // Luma as it was; chroma as the y4m path makes it of the same frames
        // (full range kept so).
        const std::string decoded = ProbeStream(in, "-select_streams v -show_entries stream=pix_fmt");
        const std::string asY4m = " -map 0:v -fps_mode passthrough -pix_fmt " +
                                  (decoded.rfind("yuvj", 0) == 0 ? decoded : c.planar) + " -strict -1 -f yuv4mpegpipe ";
        ASSERT_EQ(Shell("ffmpeg -v error -y -i " + in + asY4m + Path("src.y4m") + " && ffmpeg -v error -y -i " + out + asY4m +
                        Path("got.y4m") + " && " + Tool() + "-q -y --chroma-delay " + c.delay + " " + Path("src.y4m") +
                        " " + Path("ref.y4m")),
                  0);
        const testing::Y4mFile src = testing::ParseY4mFile(Path("src.y4m"));
        const testing::Y4mFile got = testing::ParseY4mFile(Path("got.y4m"));
        const testing::Y4mFile ref = testing::ParseY4mFile(Path("ref.y4m"));
        ASSERT_EQ(got.frames.size(), before.size());
        ASSERT_EQ(ref.frames.size(), before.size());
        const size_t luma = src.layout.lumaBytes;
        for (size_t f = 0; f < got.frames.size(); ++f) {
            EXPECT_EQ(got.frames[f].substr(0, luma), src.frames[f].substr(0, luma)) << "frame " << f + 1;
            EXPECT_EQ(got.frames[f], ref.frames[f]) << "frame " << f + 1;
        }
        EXPECT_NE(got.frames[0].substr(luma), src.frames[0].substr(luma));
    }
}

// RGB and damaged captures, and the refusals that come before the input is
// read: each one line, nothing written.
TEST_F(ContainerRoute, WhatCannotBeDoneIsRefusedBeforeAnythingIsWritten) {
    const std::string rgb = Make("rgb.mkv", kVideo + "-pix_fmt bgr0 -c:v ffv1");
    std::string err;
    EXPECT_EQ(Run(rgb + " " + Path("rgb-out.mkv"), &err), 1);
    EXPECT_EQ(err.rfind("trelvane: the video is RGB (bgr0): ", 0), 0u) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("rgb-out.mkv")));
    // The command it gives converts the file into one the tool takes.
    const std::string command = err.substr(err.find("ffmpeg -i "));
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin " + command.substr(7)), 0) << command;
    EXPECT_EQ(Run("-q " + Path("rgb-ycbcr.mkv") + " " + Path("rgb-out.mkv"), &err), 0) << err;

    // A frame that cannot be decoded is counted, and the rest go on.
    const std::string yuy2 = Make("yuy2.avi", kVideo + "-pix_fmt yuyv422 -c:v rawvideo");
    const std::string whole = ReadFile(yuy2);
    testing::WriteFile(Path("cut.avi"), whole.substr(0, whole.size() - 20000));
    EXPECT_EQ(Run("-q " + Path("cut.avi") + " " + Path("cut.mkv"), &err), 0);
    EXPECT_EQ(err, "trelvane: 1 frame could not be decoded and was left out\n");
    const std::string count = "-count_frames -select_streams v -show_entries stream=nb_read_frames";
    EXPECT_EQ(Probe(Path("cut.mkv"), count), "29\n");

    const std::string audio = Make("audio.mkv", kVideo + kAudio + "-c:v ffv1 -c:a pcm_s16le");
    const struct {
        std::string args;
        int status;
        std::string message;
    } refusals[] = {
        {"IN out.xyz", 2, "cannot tell a container from the name 'OUT' (.xyz): end OUTPUT in .mkv (Matroska), .avi, "
                          ".mov, .nut or .y4m (see trelvane --help)"},
        {"IN out.wav", 2, "'OUT' names a container for sound alone (.wav), not for video: end OUTPUT in .mkv "
                          "(Matroska), .avi, .mov, .nut or .y4m (see trelvane --help)"},
        {"--video-codec nosuch IN out.mkv", 2,
         "--video-codec: FFmpeg has no video encoder 'nosuch' (ffmpeg -encoders lists them) (see trelvane --help)"},
        {"--video-option nosuch=1 IN out.mkv", 2,
         "--video-option: the ffv1 encoder has no option 'nosuch' (ffmpeg -h encoder=ffv1 lists them) (see trelvane "
         "--help)"},
        {"IN out.mp4", 2, "a .mp4 file cannot hold ffv1 video; Matroska (.mkv) holds it, or choose another encoder "
                          "with --video-codec (see trelvane --help)"},
        {"--drop-stream 7 IN out.mkv", 2, "--drop-stream 7: the input has no such stream (its streams are 0 to 1)"},
        {"IN out.y4m", 1, "stream 1 (audio, pcm_s16le) cannot go into a .y4m file; Matroska (.mkv) holds it, or "
                          "leave it out with --drop-stream 1"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args);
        std::string args = r.args;
        const std::string name = args.substr(args.rfind(' ') + 1);
        args.replace(args.find("IN"), 2, audio);
        args.replace(args.rfind(' ') + 1, std::string::npos, Path(name));
        std::string message = r.message;
        if (const size_t at = message.find("OUT"); at != std::string::npos) message.replace(at, 3, Path(name));
        EXPECT_EQ(Run(args, &err), r.status);
        EXPECT_EQ(err, "trelvane: " + message + "\n");
        EXPECT_FALSE(std::filesystem::exists(Path(name)));
    }
    EXPECT_EQ(Run("-q --drop-stream audio " + audio + " " + Path("out.y4m")), 0);
    EXPECT_EQ(testing::HiddenFiles(dir_.Path("")), "");
}

// An existing OUTPUT, -y, the input named as OUTPUT, a file-size limit and an
// interruption: whole frames in a file that plays, nothing left beside it.
TEST_F(ContainerRoute, OutputsAreNeverReplacedUnaskedOrLeftHalfWritten) {
    const std::string in = Make("in.mkv", kVideo + kAudio + "-pix_fmt yuv422p -c:v ffv1 -c:a pcm_s16le");
    const std::string out = Path("out.mkv");
    const std::string count = "-count_frames -select_streams v -show_entries stream=nb_read_frames";
    // Plays to its end without a word from the decoder.
    const auto plays = [](const std::string& file) {
        return ShellOutput("ffmpeg -v error -nostdin -i " + file + " -f null - 2>&1").empty();
    };
    testing::WriteFile(out, "an earlier output\n");
    std::string err;
    EXPECT_EQ(Run(in + " " + out, &err), 2);
    EXPECT_EQ(err, "trelvane: output '" + out + "' exists; give -y (--overwrite) to replace it, or another name\n");
    EXPECT_EQ(ReadFile(out), "an earlier output\n");
    EXPECT_EQ(Run("-q -y " + in + " " + out), 0);
    EXPECT_EQ(Probe(out, count), "30\n");
    const auto whole = static_cast<int64_t>(std::filesystem::file_size(out));

    std::filesystem::create_symlink(in, Path("link.mkv"));
    std::filesystem::create_hard_link(in, Path("hard.mkv"));
    for (const std::string& same : {in, Path("link.mkv"), Path("hard.mkv")}) {
        EXPECT_EQ(Run("-y " + in + " " + same, &err), 2) << same;
        EXPECT_EQ(err, "trelvane: output '" + same + "' is the input file; choose another name\n");
    }

    // A file-size limit half-way: the frames before it, in a file that plays.
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "-y over an earlier output" : "a new output");
        std::filesystem::remove(out);
        if (replacing) testing::WriteFile(out, "an earlier output\n");
        const int pid = testing::StartTool({"-q", "-y", in, out}, ::open("/dev/null", O_RDONLY | O_CLOEXEC), -1,
                                           ::open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                                           whole / 2);
        EXPECT_EQ(testing::WaitTool(pid), 1);
        err = ReadFile(Path("err"));
        int failed = 0;
        int kept = 0;
        ASSERT_EQ(std::sscanf(err.c_str(), "trelvane: frame %d: cannot write output: File too large (%d frames kept",
                              &failed, &kept), 2) << err;
        EXPECT_EQ(failed, kept + 1);
        EXPECT_GT(kept, 0);
        const std::string holder = replacing ? Path("out.partial.mkv") : out;
        EXPECT_EQ(err.substr(err.find("kept")), replacing ? "kept in '" + holder + "'; '" + out + "' is as it was)\n"
                                                          : std::string("kept)\n"));
        EXPECT_EQ(ReadFile(out).substr(0, 18) == "an earlier output\n", replacing);
        EXPECT_EQ(Probe(holder, count), std::to_string(kept) + "\n");
        EXPECT_TRUE(plays(holder));
        EXPECT_EQ(testing::HiddenFiles(dir_.Path("")), "");
        std::filesystem::remove(Path("out.partial.mkv"));
    }

    // Interrupted while y4m comes down a pipe: the frames read, finished.
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + in + " -f yuv4mpegpipe " + Path("in.y4m")), 0);
    const std::string y4m = ReadFile(Path("in.y4m"));
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "-y over an earlier output" : "a new output");
        std::filesystem::remove(out);
        if (replacing) testing::WriteFile(out, "an earlier output\n");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const int pid = testing::StartTool({"-y", "-", out}, ends[0], -1,
                                           ::open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_EQ(::write(ends[1], y4m.data(), y4m.size() / 3), static_cast<ssize_t>(y4m.size() / 3));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (testing::OutputBeingWritten(pid, dir_.Path("")) < 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tool wrote nothing";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGINT);
        EXPECT_EQ(testing::WaitTool(pid), 130);
        ::close(ends[0]);
        ::close(ends[1]);
        err = ReadFile(Path("err"));
        int frames = 0;
        ASSERT_EQ(std::sscanf(err.c_str(), "trelvane: interrupted after %d frame", &frames), 1) << err;
        EXPECT_GT(frames, 0);
        const std::string holder = replacing ? Path("out.partial.mkv") : out;
        EXPECT_NE(err.find(replacing ? "; '" + holder + "' holds them, '" + out + "' is as it was\n"
                                     : std::string("; the output holds them\n")),
                  std::string::npos)
            << err;
        EXPECT_EQ(ReadFile(out).substr(0, 18) == "an earlier output\n", replacing);
        EXPECT_EQ(Probe(holder, count), std::to_string(frames) + "\n");
        EXPECT_TRUE(plays(holder));
        EXPECT_EQ(testing::HiddenFiles(dir_.Path("")), "");
        std::filesystem::remove(Path("out.partial.mkv"));
    }
}

}  // namespace
}  // namespace trelvane::cli
