// `trelvane preview`: frame N of a y4m file through each preset, as PNG pictures.
#include "preview/preview.h"

#include <filesystem>
#include <system_error>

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
        const bool isDefault = p.mode == d.mode && p.strength == d.strength && p.noise == d.noise;
        const ChromaOffset delay = choice.given ? chosen : (p.measuresChromaDelay ? measured : ChromaOffset{});
        variants.push_back({p.name, Upper(std::string("preset ") + p.name) + (isDefault ? " (DEFAULT): " : ": ") +
                                        SettingsLabel(s, delay), s, nullptr, delay});
    }
    if (request.settingsGiven) {
        variants.push_back({"settings", "YOUR SETTINGS: " + SettingsLabel(request.settings, chosen), request.settings,
                            nullptr, chosen});
    }
    return variants;
}

int RunPreview(const PreviewRequest& o, const StreamContext& context) {
    // Nothing is written, not even the directory, while any name is taken.
    const std::vector<BeforeAfterVariant> variants = PreviewVariants(o);
    const std::filesystem::path dir(o.dir);
    if (const std::string taken = FirstExistingFile(o.dir, BeforeAfterFileNames(variants)); !taken.empty()) {
        PrintError(context.err, "'" + taken +
                                    "' exists; preview never overwrites a picture: move the old ones away or name "
                                    "another directory");
        return kExitUsage;
    }

    FdSource source(context.inFd);
    Y4mReader reader(source, context.inputName, context.inputPath);
    Y4mHeader header;
    std::string error;
    if (!reader.ReadHeader(header, error)) return FailBeforeFrames(context, error);
    if (o.crop && (int64_t{o.crop->x} + o.crop->width > header.width ||
                   int64_t{o.crop->y} + o.crop->height > header.height)) {
        PrintError(context.err, "--crop " + CropText(*o.crop) + " reaches outside the " +
                                    std::to_string(header.width) + "x" + std::to_string(header.height) + " frame");
        return kExitUsage;
    }
    const Y4mFrameLayout layout = FrameLayoutOf(header);
    std::vector<uint8_t> frame(layout.frameBytes);
    std::string params;
    const bool measure = PreviewMeasuresDelay(o) && header.layout != ChromaLayout::kMono;
    ChromaDelayMeter meter(ChromaGridOf(header));
    const int64_t window = measure ? MeasureWindow(FrameRateOf(header), -1) : 0;
    for (int64_t n = 1; n <= o.frame; ++n) {
        switch (reader.ReadFrame(params, frame.data(), frame.size(), error)) {
            case Y4mReader::FrameResult::kFrame:
                if (n <= window) meter.AddFrame(PictureOf(header, layout, frame.data()));
                continue;
            case Y4mReader::FrameResult::kEnd:
                if (StopSignal() != 0) return FailBeforeFrames(context, "");
                PrintError(context.err, "--frame " + std::to_string(o.frame) + ": the input ends after " +
                                            CountFrames(n - 1));
                return kExitBadInput;
            case Y4mReader::FrameResult::kError:
                return FailBeforeFrames(context, "frame " + std::to_string(n) + ": " + error);
        }
    }

    // The measurement's frames past the one shown: as far as they can be read.
    std::vector<uint8_t> later(o.frame < window ? layout.frameBytes : 0);
    for (int64_t n = o.frame + 1; n <= window; ++n) {
        if (reader.ReadFrame(params, later.data(), later.size(), error) != Y4mReader::FrameResult::kFrame) break;
        meter.AddFrame(PictureOf(header, layout, later.data()));
    }
    ChromaOffset measured;
    if (measure) {
        const ChromaDelayEstimate estimate = meter.Estimate();
        measured = estimate.Correction();
        if (!o.quiet) PrintError(context.err, DescribeAutoDelay(estimate, "the pictures of the settings that measure it are"));
    }
    const std::vector<BeforeAfterVariant> shown = PreviewVariants(o, measured);

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError(context.err, "cannot create directory '" + o.dir + "': " + ec.message());
        return kExitBadInput;
    }
    const ConversionTables tables({header.depth, header.fullRange});
    const CropRect crop = o.crop ? *o.crop : ChooseCrop(FramePicture(header, tables, frame.data()), header.width,
                                                        header.height);
    const int factor = EnlargementFor(crop);
    const std::string inputFile =
        context.inputPath == "-" ? "STANDARD INPUT" : std::filesystem::path(context.inputPath).filename().string();
    const std::string title = "FRAME " + std::to_string(o.frame) + " OF " + Upper(inputFile) + "  CROP " +
                              CropText(crop) + " ENLARGED " + std::to_string(factor) + "X";
    if (!WriteBeforeAfter(header, frame, shown, crop, o.dir, title, true, error)) {
        PrintError(context.err, error);
        return kExitBadInput;
    }
    if (!o.quiet) {
        std::fprintf(context.err,
                     "trelvane: wrote %zu pictures of frame %lld and contact-sheet.png to %s (crop %s, enlarged %d "
                     "times)\n",
                     BeforeAfterFileNames(variants).size() - 1, static_cast<long long>(o.frame), o.dir.c_str(), CropText(crop).c_str(), factor);
    }
    return kExitOk;
}

}  // namespace trelvane::cli
