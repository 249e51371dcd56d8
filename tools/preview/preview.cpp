// `trelvane preview`: frame N of a y4m file through each preset and the settings given, as PNG pictures.
#include "preview/preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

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

    const off_t start = ::lseek(context.inFd, 0, SEEK_CUR);
    FdSource source(context.inFd);
    Y4mReader reader(source, context.inputName, context.inputPath);
    Y4mHeader header;
    std::string error;
    if (!reader.ReadHeader(header, error)) return FailBeforeFrames(context, error);
    if (context.verbose) PrintError(context.err, context.inputName + ": " + DescribeY4m(header));
    if (o.crop && (int64_t{o.crop->x} + o.crop->width > header.width ||
                   int64_t{o.crop->y} + o.crop->height > header.height)) {
        PrintError(context.err, "--crop " + CropText(*o.crop) + " reaches outside the " +
                                    std::to_string(header.width) + "x" + std::to_string(header.height) + " frame");
        return kExitUsage;
    }
    const Y4mFrameLayout layout = FrameLayoutOf(header);
    std::vector<uint8_t> frame(layout.frameBytes);
    const auto pastEnd = [&](int64_t frames) {
        PrintError(context.err, "--frame " + std::to_string(o.frame) + ": the input ends after " + CountFrames(frames));
        return kExitBadInput;
    };
    int64_t frames = 0;
    const Seek seek = ReadFrameAt(context.inFd, start, reader.headerBytes(), layout.frameBytes, o.frame,
                                  frame.data(), frames);
    if (seek == Seek::kPastEnd) return pastEnd(frames);
    if (context.verbose) {
        PrintError(context.err, "frame " + std::to_string(o.frame) +
                                    (seek == Seek::kFrame ? ": read at its place in the file"
                                                          : ": read after every frame before it"));
    }
    std::string params;
    for (int64_t n = 1; seek == Seek::kFallBack && n <= o.frame; ++n) {
        switch (reader.ReadFrame(params, frame.data(), frame.size(), error)) {
            case Y4mReader::FrameResult::kFrame:
                continue;
            case Y4mReader::FrameResult::kEnd:
                if (StopSignal() != 0) return FailBeforeFrames(context, "");
                return pastEnd(n - 1);
            case Y4mReader::FrameResult::kError:
                return FailBeforeFrames(context, "frame " + std::to_string(n) + ": " + error);
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(dirName, ec);
    if (ec) {
        PrintError(context.err, "cannot create directory '" + dirName + "': " + ec.message());
        return kExitBadInput;
    }
    const ConversionTables tables({header.depth, header.fullRange});
    const CropRect crop = o.crop ? *o.crop : ChooseCrop(FramePicture(header, tables, frame.data()), header.width,
                                                        header.height);
    const int factor = EnlargementFor(crop);
    const std::string inputFile =
        context.inputPath == "-" ? "standard input" : std::filesystem::path(context.inputPath).filename().string();
    const std::string title = "FRAME " + std::to_string(o.frame) + " OF " + inputFile + "  CROP " + CropText(crop) +
                              " ENLARGED " + std::to_string(factor) + "X";
    if (!WriteBeforeAfter(header, frame, variants, crop, dirName, title, true, error)) {
        PrintError(context.err, error);
        return kExitBadInput;
    }
    if (!o.quiet) {
        std::fprintf(context.err,
                     "trelvane: wrote %zu pictures of frame %lld and contact-sheet.png to %s (crop %s, enlarged %d "
                     "times)\n",
                     BeforeAfterFileNames(variants).size() - 1, static_cast<long long>(o.frame), dirName.c_str(),
                     CropText(crop).c_str(), factor);
    }
    return kExitOk;
}

}  // namespace trelvane::cli
