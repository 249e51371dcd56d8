// The tool behind main(): the command line, the streams, the command's status.
#include "cli_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "av/av_output.h"
#include "convert/chroma_shift_planes.h"
#include "cli_help.h"
#include "cli_options.h"
#include "demo/demo.h"
#include "io/byte_io.h"
#include "kernels/cpu_features.h"
#include "kernels/guide/chroma_guide.h"
#include "kernels/packed/packed_kernels.h"
#include "io/y4m.h"
#include "measure/chroma_delay_report.h"
#include "pipeline/container_stream.h"
#include "pipeline/stream_common.h"
#include "pipeline/y4m_stream.h"
#include "pipeline/yc48_stream.h"
#include "preview/preview.h"

namespace trelvane::cli {

namespace {

// Closes the input if the tool opened it, never standard input.
class OwnedFd {
public:
    OwnedFd() = default;
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    void Reset(int fd) { fd_ = fd; }

private:
    int fd_ = -1;
};

// Opens INPUT and checks OUTPUT, which is opened only when there is something
// to write. Refuses to write over the input file, which would destroy it
// before it was read. Returns the exit status on failure, else -1.
int OpenStreams(const ToolOptions& o, const ToolStreams& streams, StreamContext& context, OwnedFd& inOwned) {
    const bool writesOutput = o.command == Command::kFilter;
    if ((o.input == "-" && streams.inClosed) || (writesOutput && o.output == "-" && streams.outClosed)) {
        PrintError(streams.err, std::string("standard ") + (o.input == "-" && streams.inClosed ? "input" : "output") +
                                    " was closed when the tool started; name a file instead of '-'");
        return kExitBadInput;
    }
    context.inFd = streams.in;
    context.inputPath = o.input;
    if (o.input != "-") {
        const int fd = ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // `trelvane previw clip.y4m`: a command mistyped reads as a file.
            const std::string_view meant = o.command == Command::kFilter && e == ENOENT ? CommandMeant(o.input) : "";
            if (!meant.empty()) {
                PrintError(streams.err, "cannot open input '" + o.input + "': " + std::strerror(e) +
                                            "; did you mean the command '" + std::string(meant) + "' (trelvane " +
                                            std::string(meant) + " ...)?");
                return kExitUsage;
            }
            PrintError(streams.err, "cannot open input '" + o.input + "': " + std::strerror(e));
            return kExitBadInput;
        }
        inOwned.Reset(fd);
        context.inFd = fd;
        context.inputName = "input '" + o.input + "'";
    }
    struct stat inStat{};
    const bool inStatted = ::fstat(context.inFd, &inStat) == 0;
    if (inStatted && S_ISREG(inStat.st_mode)) context.inputBytes = static_cast<int64_t>(inStat.st_size);

    // Standard output counts too: `trelvane clip.y4m >> clip.y4m` would grow
    // the input while it is read.
    struct stat outStat{};
    const bool outStatted = !writesOutput         ? false
                            : o.output == "-"     ? ::fstat(streams.out, &outStat) == 0
                                                  : ::stat(o.output.c_str(), &outStat) == 0;
    if (outStatted && inStatted && S_ISREG(inStat.st_mode) && outStat.st_dev == inStat.st_dev &&
        outStat.st_ino == inStat.st_ino) {
        PrintError(streams.err, (o.output == "-" ? std::string("standard output") : "output '" + o.output + "'") +
                                    " is the input file; choose another name");
        return kExitUsage;
    }
    // As ffmpeg does: an existing file is replaced only when asked to.
    // Devices and FIFOs are written as they are.
    if (outStatted && o.output != "-" && S_ISREG(outStat.st_mode) && !o.overwrite) {
        PrintError(streams.err, "output '" + o.output + "' exists; give -y (--overwrite) to replace it, or another name");
        return kExitUsage;
    }
    return -1;
}

// The route of a filter run, chosen before the input is read but for its
// first bytes: the container route for an OUTPUT whose extension names a
// container (and for a video file of another format into a .y4m file),
// else the y4m or YC48 stream as it comes. Returns the exit status of a
// refusal, else -1; `container` is set for the container route.
int ChooseRoute(const ToolOptions& o, const ToolStreams& streams, StreamContext& context,
                std::optional<ContainerOptions>& container) {
    std::string why;
    const AVOutputFormat* format = o.output == "-" ? nullptr : ContainerNamed(o.output, why);
    const auto refuse = [&](const std::string& message) {
        std::fprintf(streams.err, "trelvane: %s (see trelvane --help)\n", message.c_str());
        return kExitUsage;
    };
    const bool containerOptions = !o.videoCodec.empty() || !o.videoOptions.empty() || !o.dropStreams.empty();
    if (o.yc48) {
        if (format != nullptr) {
            return refuse("--yc48 writes raw YC48 frames, which '" + o.output +
                          "' names no container for: name OUTPUT without that extension (frames.yc48)");
        }
        if (containerOptions) return refuse("--video-codec, --video-option and --drop-stream are for container outputs");
        return -1;
    }
    if (!why.empty()) return refuse(why);
    bool toContainer = format != nullptr && !IsY4mContainer(format);
    if (format != nullptr && (toContainer || o.input != "-")) {
        std::string taken;
        const std::string head = PeekInput(context.inFd, 9, taken);
        context.inputHead = taken;
        const bool y4m = MayBeY4m(head);
        // A file of another format goes into a .y4m file through FFmpeg;
        // standard input must be y4m, which the stream refuses otherwise.
        toContainer = o.input == "-" ? toContainer && y4m && !head.empty() : toContainer || !y4m;
        if (toContainer) {
            container.emplace();
            container->input.y4m = y4m;
        }
    }
    if (!toContainer) {
        if (containerOptions) {
            return refuse("--video-codec, --video-option and --drop-stream are for an OUTPUT whose extension names a "
                          "container, such as restored.mkv");
        }
        return -1;
    }
    const AVCodec* encoder = CheckEncoder(format, o.videoCodec, o.videoOptions, why);
    if (encoder == nullptr) return refuse(why);
    ContainerOptions& c = *container;
    c.input = {context.inFd, context.inputHead, o.input, context.inputName, c.input.y4m, o.threads};
    c.output = {o.output, o.overwrite, format, encoder, o.videoOptions, o.dropStreams, o.threads};
    c.stream = {o.settings, o.threads, o.maxFrames, o.quiet, o.chromaDelay};
    return -1;
}

// --help and --version: the text on standard output.
int WriteText(const ToolStreams& streams, const std::string& text, const char* what) {
    const int e = streams.outClosed ? EBADF : WriteAll(streams.out, text.data(), text.size());
    if (e == 0) return kExitOk;
    PrintError(streams.err, std::string("cannot write ") + what + ": " + std::strerror(e));
    return kExitBadInput;
}

// As compressors do: a video stream is not dumped onto a terminal, and a
// terminal is not waited on for one. Returns the exit status, or -1.
int RefuseTerminals(const ToolOptions& o, const ToolStreams& streams) {
    const char* refusal = nullptr;
    if (o.input == "-" && streams.inIsTerminal) {
        refusal = "standard input is a terminal, not a video stream: name an INPUT file or pipe one in";
    } else if (o.command == Command::kFilter && o.output == "-" && streams.outIsTerminal) {
        refusal = "refusing to write a video stream to a terminal: name an OUTPUT file or redirect standard output";
    }
    if (refusal == nullptr) return -1;
    std::fprintf(streams.err, "trelvane: %s (see trelvane --help)\n", refusal);
    return kExitUsage;
}

// The vector level a kernel table holds, by name.
const char* FormName(uint32_t cpuFeatures) {
    if ((cpuFeatures & kCpuAvx2) != 0) return "AVX2";
    if ((cpuFeatures & kCpuSse2) != 0) return "SSE2";
    return "portable";
}

// -v: the settings in force and the kernels that will filter with them.
void SaySettings(const ToolOptions& o, std::FILE* err) {
    const FilterSettings& s = o.settings;
    std::string settings = o.preset.empty() ? "" : "preset " + o.preset + ", then ";
    std::string unread;
    for (const SettingRow& row : kSettingRows) {
        const int value = s.*row.field;
        std::string shown = std::to_string(value);
        if (row.kind == SettingKind::kCheckBox) shown = value != 0 ? "on" : "off";
        for (const SettingChoice& choice : row.choices) {
            if (choice.value == value) shown = choice.name;
        }
        if (row.kind == SettingKind::kChoice && o.line == LineChoice::kAuto) shown += " (auto)";
        settings += (settings.empty() || settings.back() == ' ' ? "" : ", ") + std::string(row.name) + " " + shown;
        if (s.mode >= 0 && s.mode <= 4 && (row.modes & (1u << s.mode)) == 0) {
            unread += (unread.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    if (o.chromaDelay.automatic) {
        settings += ", chroma-delay auto (measured on the first seconds)";
    } else if (o.chromaDelay.given) {
        settings += ", chroma-delay " + FormatChromaOffset(o.chromaDelay.offset);
    }
    if (o.command == Command::kDemo) settings += " (the demo sets mode, line and test-pattern itself)";
    if (!unread.empty() && o.command != Command::kDemo) {
        settings += "; mode " + std::to_string(s.mode) + " does not read " + unread;
    }
    if (o.command == Command::kPreview && o.tries.size() > 1) {
        settings += "; and " + std::to_string(o.tries.size() - 1) + " more sets from the lists given";
    }
    PrintError(err, "settings: " + settings);
    const char* form = FormName(ProcessPackedKernels().cpuFeatures);
    std::string kernels = s.packed != 0 ? std::string("groups of four rows on the packed path, in its ") + form +
                                              " form (of SSE2, AVX2 and the portable form, the best this processor "
                                              "runs)"
                                        : "every row on the scalar path, one at a time";
    if (!FiltersRows(s, 2) && s.test == 0 && o.command != Command::kDemo) {
        kernels = "none: mode " + std::to_string(s.mode) + " passes every frame through";
        if (GuidesChroma(s)) kernels = "no band-limit in mode " + std::to_string(s.mode);
    }
    if (GuidesChroma(s) && !o.yc48) {
        kernels += std::string("; the guided smoothing in its ") + FormName(ProcessGuideKernels().cpuFeatures) +
                   " form";
    }
    PrintError(err, "kernels: " + kernels);
}

}  // namespace

ToolStreams StandardStreams() {
    ToolStreams streams;
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor, so this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        closed[fd] = true;
        if (opened != fd && opened >= 0) ::close(opened);
    }
    streams.inClosed = closed[0];
    streams.outClosed = closed[1];
    streams.errIsTerminal = !closed[2] && ::isatty(STDERR_FILENO) != 0;
    streams.inIsTerminal = !closed[0] && ::isatty(STDIN_FILENO) != 0;
    streams.outIsTerminal = !closed[1] && ::isatty(STDOUT_FILENO) != 0;
    streams.processors = static_cast<int>(std::thread::hardware_concurrency());
    return streams;
}

int RunTool(const std::vector<std::string>& args, const ToolStreams& streams) {
    const ParseOutcome parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        std::fprintf(streams.err, "trelvane: %s (see trelvane --help)\n", parsed.error.c_str());
        return kExitUsage;
    }
    ToolOptions o = parsed.options;
    if (o.command == Command::kHelp) return WriteText(streams, HelpText(o.helpTopic), "the usage text");
    if (o.command == Command::kVersion) return WriteText(streams, VersionLine(), "the version");
    // Workers beyond the processors only cost memory: two frames each.
    if (streams.processors > 0 && o.threads > streams.processors) {
        if (!o.quiet) {
            PrintError(streams.err, "note: --threads " + std::to_string(o.threads) + " is more than the " +
                                        std::to_string(streams.processors) + " processors of this machine; using " +
                                        std::to_string(streams.processors));
        }
        o.threads = streams.processors;
    }
    if (o.verbose) SaySettings(o, streams.err);
    if (o.command == Command::kDemo) return RunDemo({o.settings, o.demoDir, o.dirGiven, o.quiet}, streams.err);
    if (const int status = RefuseTerminals(o, streams); status >= 0) return status;

    StreamContext context;
    context.err = streams.err;
    context.showProgress = o.progress == ProgressChoice::kAlways ||
                           (o.progress == ProgressChoice::kAuto && streams.errIsTerminal);
    context.startThread = streams.startThread;
    context.verbose = o.verbose;
    OwnedFd inOwned;
    if (const int status = OpenStreams(o, streams, context, inOwned); status >= 0) return status;
    if (o.command == Command::kMeasure) return RunMeasure(o.maxFrames, context, streams.out);
    if (o.command == Command::kPreview) {
        try {
            return RunPreview({o.settings, o.settingsGiven, o.tries, o.previewFrame, o.previewTime, o.crop, o.previewDir,
                               o.dirGiven, o.quiet, o.chromaDelay},
                              context);
        } catch (const std::bad_alloc&) {
            PrintError(streams.err, "not enough memory for a frame of this size");
            return kExitBadInput;
        }
    }
    std::optional<ContainerOptions> container;
    if (const int status = ChooseRoute(o, streams, context, container); status >= 0) return status;
    FrameOutput output(o.output, streams.out, o.overwrite);
    context.output = &output;

    int status = kExitBadInput;
    try {
        const StreamOptions stream{o.settings, o.threads, o.maxFrames, o.quiet, o.chromaDelay};
        status = container ? RunContainerStream(*container, context)
                 : o.yc48  ? RunYc48Stream(stream, *o.yc48, context)
                           : RunY4mStream(stream, context);
    } catch (const std::bad_alloc&) {
        // A stream's frames are all allocated before the first is read, so a
        // frame size within the limits that this machine cannot hold ends
        // here, with nothing written.
        PrintError(streams.err, "not enough memory for the frames of this stream (fewer --threads need less)");
    }
    output.Close();
    return status;
}

}  // namespace trelvane::cli
