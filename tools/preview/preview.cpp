// `trelvane preview`: one frame of a file through each preset and the settings given, as PNG pictures.
#include "preview/preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "av/av_picture.h"
#include "io/byte_io.h"
#include "io/y4m.h"
#include "measure/chroma_delay_report.h"
#include "pipeline/y4m_frame_filter.h"
#include "presets/presets.h"

namespace trelvane::cli {

namespace {

std::string CropText(const CropRect& c) {
    return std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.width) + "," +
           std::to_string(c.height);
}

std::string Upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// Whether a setting is read in the settings' mode.
bool Reads(const SettingRow& row, const FilterSettings& s) {
    return s.mode < 0 || s.mode > 4 || (row.modes & (1u << s.mode)) != 0;
}

// A setting's value as labels show it: "16", "720".
std::string ValueText(const SettingRow& row, int value) {
    for (const SettingChoice& choice : row.choices) {
        if (choice.value == value) return choice.name;
    }
    return std::to_string(value);
}

// The sets to compare, without those that filter alike (--mode 1,4
// --strength 8,16: mode 1 reads no strength), in the order given.
std::vector<FilterSettings> DistinctTries(const PreviewRequest& request) {
    std::vector<FilterSettings> distinct;
    std::vector<std::string> labels;
    for (const FilterSettings& s : request.tries.empty() ? std::vector{request.settings} : request.tries) {
        const std::string label = SettingsLabel(s);
        if (std::find(labels.begin(), labels.end(), label) != labels.end()) continue;
        labels.push_back(label);
        distinct.push_back(s);
    }
    return distinct;
}

// Frame n of a regular file whose frame headers are all the bare "FRAME",
// read at its offset: every frame then takes the same bytes, the file holds
// a whole number of them, and a header stands where frame n must start.
// kFallBack when any of that does not hold (frame headers with parameters,
// a cut-off file, a pipe), for reading frame by frame instead.
enum class Seek { kFrame, kPastEnd, kFallBack };

Seek ReadFrameAt(int fd, off_t start, size_t headerBytes, size_t frameBytes, int64_t n, uint8_t* data,
                 int64_t& frames) {
    constexpr char kBare[] = "FRAME\n";
    constexpr int64_t kBareBytes = 6;
    struct stat st{};
    if (start < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Seek::kFallBack;
    const int64_t first = static_cast<int64_t>(start) + static_cast<int64_t>(headerBytes);
    const int64_t step = kBareBytes + static_cast<int64_t>(frameBytes);
    const int64_t payload = static_cast<int64_t>(st.st_size) - first;
    if (payload <= 0 || payload % step != 0) return Seek::kFallBack;
    frames = payload / step;
    const auto readAt = [fd](void* into, size_t bytes, int64_t at) {
        for (size_t done = 0; done < bytes;) {
            const ssize_t got = ::pread(fd, static_cast<uint8_t*>(into) + done, bytes - done,
                                        static_cast<off_t>(at + static_cast<int64_t>(done)));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    };
    char head[kBareBytes];
    if (!readAt(head, sizeof head, first) || std::memcmp(head, kBare, sizeof head) != 0) return Seek::kFallBack;
    if (n > frames) return Seek::kPastEnd;
    const int64_t at = first + (n - 1) * step;
    if (!readAt(head, sizeof head, at) || std::memcmp(head, kBare, sizeof head) != 0) return Seek::kFallBack;
    return readAt(data, frameBytes, at + kBareBytes) ? Seek::kFrame : Seek::kFallBack;
}

}  // namespace

bool PreviewMeasuresDelay(const PreviewRequest& request) {
    if (request.chromaDelay.given) return request.chromaDelay.automatic;
    for (const FilterPreset& p : FilterPresets()) {
        if (p.measuresChromaDelay) return true;
    }
    return request.chromaDelay.automatic;
}

std::vector<BeforeAfterVariant> PreviewVariants(const PreviewRequest& request, ChromaOffset measured) {
    const ChromaDelayChoice& choice = request.chromaDelay;
    const ChromaOffset chosen = choice.automatic ? measured : choice.offset;
    std::vector<BeforeAfterVariant> variants = {{"unfiltered", "UNFILTERED", std::nullopt, nullptr, {}}};
    const FilterSettings d = DefaultStreamSettings();
    for (const FilterPreset& p : FilterPresets()) {
        FilterSettings s = request.settings;
        ApplyPreset(p, s);
        const ChromaOffset delay = choice.given ? chosen : (p.measuresChromaDelay ? measured : ChromaOffset{});
        // The default shifts no chroma: a preset that measures the delay is
        // the default only where it measured none.
        const bool isDefault = SettingsLabel(s, delay) == SettingsLabel(d, ChromaOffset{});
        variants.push_back({p.name, Upper(std::string("preset ") + p.name) + (isDefault ? " (DEFAULT): " : ": ") +
                                        SettingsLabel(s, delay), s, nullptr, delay});
    }
    if (!request.settingsGiven) return variants;
    const std::vector<FilterSettings> tries = DistinctTries(request);
    if (tries.size() == 1) {
        variants.push_back({"settings", "YOUR SETTINGS: " + SettingsLabel(tries[0], chosen), tries[0], nullptr, chosen});
        return variants;
    }
    for (const FilterSettings& s : tries) {
        // Named by the settings that differ between the sets and that its
        // mode reads.
        std::string name;
        for (const SettingRow& row : kSettingRows) {
            const auto differs = [&](const FilterSettings& other) { return other.*row.field != s.*row.field; };
            if (!Reads(row, s) || std::none_of(tries.begin(), tries.end(), differs)) continue;
            if (!name.empty()) name += '-';
            name += std::string(row.name) + "-" + ValueText(row, s.*row.field);
        }
        variants.push_back({name, "YOUR SETTINGS: " + SettingsLabel(s, chosen), s, nullptr, chosen});
    }
    return variants;
}

namespace {

// The frame to show, as y4m planes, how the title and the closing line name
// it, and the chroma delay measured on the input's first seconds.
struct ShownFrame {
    Y4mHeader header;
    std::vector<uint8_t> bytes;
    std::string which;  // "frame 120", "frame 375 (0:12.48)", "the frame at 0:12.50"
    std::optional<ChromaDelayEstimate> estimate;
};

// Frame N of a y4m stream, or the frame at a time by its frame rate: read at
// its place in a regular file with bare frame headers, else frame by frame;
// the first seconds measured where a setting shown measures the chroma
// delay. Returns the exit status of a failure, else -1.
int ReadY4mFrame(const PreviewRequest& o, const StreamContext& context, const std::string& taken, ShownFrame& shown) {
    const off_t start = taken.empty() ? ::lseek(context.inFd, 0, SEEK_CUR) : -1;
    FdSource source(context.inFd, taken);
    Y4mReader reader(source, context.inputName, context.inputPath);
    Y4mHeader& header = shown.header;
    std::string error;
    if (!reader.ReadHeader(header, error)) return FailBeforeFrames(context, error);
    if (context.verbose) PrintError(context.err, context.inputName + ": y4m " + DescribeY4m(header));
    int64_t number = o.frame;
    shown.which = "frame " + std::to_string(number);
    if (o.time) {
        const double rate = FrameRateOf(header);
        if (rate <= 0) {
            PrintError(context.err, "--time: " + context.inputName +
                                        " gives no frame rate (no F tag in its header); choose the frame with --frame N");
            return kExitUsage;
        }
        number = static_cast<int64_t>(std::floor(*o.time * rate + 1e-6)) + 1;
        shown.which = "frame " + std::to_string(number) + " (" + TimeText(static_cast<double>(number - 1) / rate) + ")";
    }
    const Y4mFrameLayout layout = FrameLayoutOf(header);
    shown.bytes.assign(layout.frameBytes, 0);
    const auto pastEnd = [&](int64_t frames) {
        PrintError(context.err, (o.time ? "--time " + TimeText(*o.time) : "--frame " + std::to_string(number)) +
                                    ": the input ends after " + CountFrames(frames));
        return kExitBadInput;
    };
    int64_t frames = 0;
    const Seek seek = ReadFrameAt(context.inFd, start, reader.headerBytes(), layout.frameBytes, number,
                                  shown.bytes.data(), frames);
    if (seek == Seek::kPastEnd) return pastEnd(frames);
    if (context.verbose) {
        PrintError(context.err, shown.which + (seek == Seek::kFrame ? ": read at its place in the file"
                                                                    : ": read after every frame before it"));
    }
    // From the start: the frames measured, and up to the one shown when it
    // could not be read at its place. A frame that cannot be read past the
    // one shown ends the measurement.
    const bool measure = PreviewMeasuresDelay(o) && header.layout != ChromaLayout::kMono;
    const int64_t window = measure ? MeasureWindow(FrameRateOf(header), -1) : 0;
    ChromaDelayMeter meter(ChromaGridOf(header));
    std::vector<uint8_t> other(layout.frameBytes);
    std::string params;
    const int64_t through = seek == Seek::kFallBack ? std::max(number, window) : window;
    for (int64_t n = 1; n <= through; ++n) {
        const bool isShown = seek == Seek::kFallBack && n == number;
        const bool needed = seek == Seek::kFallBack && n <= number;
        uint8_t* into = isShown ? shown.bytes.data() : other.data();
        const Y4mReader::FrameResult result = reader.ReadFrame(params, into, layout.frameBytes, error);
        if (result != Y4mReader::FrameResult::kFrame) {
            if (!needed) break;
            if (result == Y4mReader::FrameResult::kError) {
                return FailBeforeFrames(context, "frame " + std::to_string(n) + ": " + error);
            }
            if (StopSignal() != 0) return FailBeforeFrames(context, "");
            return pastEnd(n - 1);
        }
        if (n <= window) meter.AddFrame(PictureOf(header, layout, into));
    }
    if (measure) shown.estimate = meter.Estimate();
    return -1;
}

// The frame of a file FFmpeg reads: its first seconds decoded and measured
// where a setting shown measures the chroma delay, then, for a time, the
// file sought to it. Returns the exit status of a failure, else -1.
int ReadAvFrame(const PreviewRequest& o, const StreamContext& context, const std::string& taken, ShownFrame& shown) {
    AvPictureReader reader;
    std::string error;
    if (!reader.Open({context.inFd, taken, context.inputPath, context.inputName, false, 0}, error)) {
        return FailBeforeFrames(context, error);
    }
    const int64_t window = PreviewMeasuresDelay(o) ? MeasureWindow(reader.frameRate(), -1) : 0;
    std::optional<ChromaDelayMeter> meter;
    Y4mHeader first;
    AvPicture current;
    AvPicture chosen;
    bool haveChosen = false;
    bool found = false;
    bool sought = false;
    int64_t read = 0;
    for (;;) {
        if (found && (!meter || read >= window || sought)) break;
        // The measurement done, the time is sought instead of decoded to.
        if (o.time && !found && !sought && read >= window && read > 0) {
            sought = true;
            if (reader.SeekTo(*o.time)) haveChosen = false;
        }
        const AvInput::Result result = reader.Next(current, error);
        if (result == AvInput::Result::kError) return FailBeforeFrames(context, error);
        if (result == AvInput::Result::kEnd) {
            // A time within the last frame's duration shows it.
            if (found || (o.time && haveChosen && *o.time <= chosen.seconds + reader.frameSeconds())) break;
            return FailBeforeFrames(
                context, o.time ? "--time " + TimeText(*o.time) + ": the video of " + context.inputName + " ends" +
                                      (haveChosen ? " at " + TimeText(chosen.seconds) : " before its first frame")
                                : "--frame " + std::to_string(o.frame) + ": the input ends after " + CountFrames(read));
        }
        ++read;
        // Measured on the pictures of the first one's size and layout.
        if (read == 1 && window > 0 && current.header.layout != ChromaLayout::kMono) {
            meter.emplace(ChromaGridOf(current.header));
            first = current.header;
        }
        if (meter && !sought && read <= window && FormatY4mStreamHeader(current.header) == FormatY4mStreamHeader(first)) {
            meter->AddFrame(PictureOf(current.header, FrameLayoutOf(current.header), current.frame.data()));
        }
        if (found) continue;
        // A frame shows until the next begins: the one at the time is the
        // last that starts by then (half a millisecond's grace for rounding).
        if (o.time && haveChosen && current.seconds > *o.time + 0.0005) {
            found = true;
            continue;
        }
        std::swap(chosen, current);
        haveChosen = true;
        found = !o.time && read == o.frame;
    }
    if (meter) shown.estimate = meter->Estimate();
    if (context.verbose) {
        PrintError(context.err, context.inputName + ": decoded by FFmpeg as " + DescribeY4m(chosen.header));
    }
    shown.header = chosen.header;
    shown.bytes = std::move(chosen.frame);
    shown.which = o.time ? "the frame at " + TimeText(chosen.seconds)
                         : "frame " + std::to_string(o.frame) + " (" + TimeText(chosen.seconds) + ")";
    return -1;
}

}  // namespace

int RunPreview(const PreviewRequest& o, const StreamContext& context) {
    // Nothing is written, not even the directory, while any name is taken.
    const std::vector<std::string> names = BeforeAfterFileNames(PreviewVariants(o));
    const std::string dirName = o.dirGiven ? o.dir : FreeDirectory(o.dir);
    if (const std::string taken = FirstExistingFile(dirName, names); !taken.empty()) {
        PrintError(context.err, "'" + taken +
                                    "' exists; preview never overwrites a picture: move the old ones away or name "
                                    "another directory");
        return kExitUsage;
    }

    // y4m by its first bytes (or an empty input, which the reader names);
    // anything else through FFmpeg.
    std::string taken;
    const std::string head = PeekInput(context.inFd, kY4mSignature.size(), taken);
    ShownFrame shown;
    if (const int status = MayBeY4m(head) ? ReadY4mFrame(o, context, taken, shown) : ReadAvFrame(o, context, taken, shown);
        status >= 0) {
        return status;
    }
    const Y4mHeader& header = shown.header;
    if (o.crop && (int64_t{o.crop->x} + o.crop->width > header.width ||
                   int64_t{o.crop->y} + o.crop->height > header.height)) {
        PrintError(context.err, "--crop " + CropText(*o.crop) + " reaches outside the " +
                                    std::to_string(header.width) + "x" + std::to_string(header.height) + " frame");
        return kExitUsage;
    }
    ChromaOffset measured;
    if (shown.estimate) {
        measured = shown.estimate->Correction();
        if (!o.quiet) {
            PrintError(context.err, DescribeAutoDelay(*shown.estimate, "the pictures of the settings that measure it are"));
        }
    }
    const std::vector<BeforeAfterVariant> variants = PreviewVariants(o, measured);

    std::error_code ec;
    std::filesystem::create_directories(dirName, ec);
    if (ec) {
        PrintError(context.err, "cannot create directory '" + dirName + "': " + ec.message());
        return kExitBadInput;
    }
    const ConversionTables tables({header.depth, header.fullRange});
    const CropRect crop = o.crop ? *o.crop : ChooseCrop(FramePicture(header, tables, shown.bytes.data()), header.width,
                                                        header.height);
    const int factor = EnlargementFor(crop);
    const std::string inputFile =
        context.inputPath == "-" ? "standard input" : std::filesystem::path(context.inputPath).filename().string();
    const std::string title = shown.which + " of " + inputFile + "  crop " + CropText(crop) + " enlarged " +
                              std::to_string(factor) + "x";
    std::string error;
    if (!WriteBeforeAfter(header, shown.bytes, variants, crop, dirName, title, true, error)) {
        PrintError(context.err, error);
        return kExitBadInput;
    }
    if (!o.quiet) {
        PrintError(context.err, "wrote " + std::to_string(names.size() - 1) + " pictures of " + shown.which +
                                    " and contact-sheet.png to " + dirName + " (crop " + CropText(crop) + ", enlarged " +
                                    std::to_string(factor) + " times)");
    }
    return kExitOk;
}

}  // namespace trelvane::cli
