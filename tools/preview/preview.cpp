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

std::vector<BeforeAfterVariant> PreviewVariants(const PreviewRequest& request) {
    std::vector<BeforeAfterVariant> variants = {{"unfiltered", "UNFILTERED", std::nullopt, nullptr}};
    const FilterSettings d = DefaultStreamSettings();
    for (const FilterPreset& p : FilterPresets()) {
        FilterSettings s = request.settings;
        ApplyPreset(p, s);
        const bool isDefault = p.mode == d.mode && p.strength == d.strength && p.noise == d.noise;
        variants.push_back({p.name, Upper(std::string("preset ") + p.name) + (isDefault ? " (DEFAULT): " : ": ") +
                                        SettingsLabel(s), s, nullptr});
    }
    if (!request.settingsGiven) return variants;
    const std::vector<FilterSettings> tries = DistinctTries(request);
    if (tries.size() == 1) {
        variants.push_back({"settings", "YOUR SETTINGS: " + SettingsLabel(tries[0]), tries[0], nullptr});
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
        variants.push_back({name, "YOUR SETTINGS: " + SettingsLabel(s), s, nullptr});
    }
    return variants;
}

namespace {

// The frame to show, as y4m planes, and how the title and the closing line
// name it.
struct ShownFrame {
    Y4mHeader header;
    std::vector<uint8_t> bytes;
    std::string which;  // "frame 120", "frame 375 (0:12.48)", "the frame at 0:12.50"
};

// Frame N of a y4m stream, or the frame at a time by its frame rate.
// Returns the exit status of a failure, else -1.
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
    std::string params;
    for (int64_t n = 1; seek == Seek::kFallBack && n <= number; ++n) {
        switch (reader.ReadFrame(params, shown.bytes.data(), shown.bytes.size(), error)) {
            case Y4mReader::FrameResult::kFrame:
                continue;
            case Y4mReader::FrameResult::kEnd:
                if (StopSignal() != 0) return FailBeforeFrames(context, "");
                return pastEnd(n - 1);
            case Y4mReader::FrameResult::kError:
                return FailBeforeFrames(context, "frame " + std::to_string(n) + ": " + error);
        }
    }
    return -1;
}

// The frame of a file FFmpeg reads. Returns the exit status of a failure,
// else -1.
int ReadAvFrame(const PreviewRequest& o, const StreamContext& context, const std::string& taken, ShownFrame& shown) {
    AvPicture picture;
    std::string error;
    if (!ReadAvPicture({context.inFd, taken, context.inputPath, context.inputName, false, 0}, o.time, o.frame, picture,
                       error)) {
        return FailBeforeFrames(context, error);
    }
    if (context.verbose) {
        PrintError(context.err, context.inputName + ": decoded by FFmpeg as " + DescribeY4m(picture.header));
    }
    shown.header = picture.header;
    shown.bytes = std::move(picture.frame);
    shown.which = o.time ? "the frame at " + TimeText(picture.seconds)
                         : "frame " + std::to_string(o.frame) + " (" + TimeText(picture.seconds) + ")";
    return -1;
}

}  // namespace

int RunPreview(const PreviewRequest& o, const StreamContext& context) {
    // Nothing is written, not even the directory, while any name is taken.
    const std::vector<BeforeAfterVariant> variants = PreviewVariants(o);
    const std::string dirName = o.dirGiven ? o.dir : FreeDirectory(o.dir);
    if (const std::string taken = FirstExistingFile(dirName, BeforeAfterFileNames(variants)); !taken.empty()) {
        PrintError(context.err, "'" + taken +
                                    "' exists; preview never overwrites a picture: move the old ones away or name "
                                    "another directory");
        return kExitUsage;
    }

    // y4m by its first bytes (or an empty input, which the reader names);
    // anything else through FFmpeg.
    std::string taken;
    const std::string head = PeekInput(context.inFd, kY4mSignature.size(), taken);
    const bool y4m = kY4mSignature.substr(0, head.size()) == head;
    ShownFrame shown;
    if (const int status = y4m ? ReadY4mFrame(o, context, taken, shown) : ReadAvFrame(o, context, taken, shown);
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
        PrintError(context.err, "wrote " + std::to_string(BeforeAfterFileNames(variants).size() - 1) + " pictures of " +
                                    shown.which + " and contact-sheet.png to " + dirName + " (crop " + CropText(crop) +
                                    ", enlarged " + std::to_string(factor) + " times)");
    }
    return kExitOk;
}

}  // namespace trelvane::cli
