// `trelvane demo`: the test pattern through every mode, and a built-in capture
// before and after, as PNGs and contact sheets.
#include "demo/demo.h"

#include <filesystem>
#include <system_error>

#include "demo/capture_models.h"
#include "frame/frame_driver.h"
#include "frame/work_buffers.h"
#include "pictures/before_after.h"
#include "pictures/bitmap_font.h"
#include "pictures/rgb_image.h"
#include "io/byte_io.h"
#include "presets/presets.h"
#include "pipeline/stream_common.h"

namespace trelvane::cli {

namespace {

// Five columns on the contact sheet, one per mode, so the sheet is 5 × 720 + 6 × 16 = 3696 pixels
// wide; CaptureVariants uses the same bound to make rows for modes 1 to 4.
constexpr int kModes = 5;  // 0 (the unfiltered pattern) to 4
// One contact-sheet row per entry; RunDemo loops over exactly two rows and sets line640 by
// comparing the entry with 640.
constexpr int kLineLengths[] = {640, 720};
constexpr int kGap = 16;
constexpr int kLabelScale = 3;
// Reserved above the tiles for the sheet's title: the glyph height at the title scale plus 12
// pixels of margin.
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 12;
// The pattern's tile labels name every setting: smaller, to fit a tile.
constexpr int kTileLabelScale = 2;
constexpr int kTileLabelHeight = kGlyphHeight * kTileLabelScale + 12;
constexpr Rgb kBackground{40, 40, 40};
constexpr Rgb kLabelColour{240, 240, 240};

// Mode 0 on the 720 line gives "unfiltered-720.png", and mode 3 on the 640 line gives
// "mode3-640.png"; DemoFileNames builds its names here too, so the existence check matches what
// RunDemo writes.
std::string PictureName(int mode, int line) {
    const std::string stem = mode == 0 ? "unfiltered" : "mode" + std::to_string(mode);
    return stem + "-" + std::to_string(line) + ".png";
}

// Every setting the picture's mode reads; unfiltered, the line the
// pattern's frequencies are drawn for.
std::string PictureLabel(FilterSettings settings) {
    // `settings` is a copy, so resetting the pattern and guide values here changes only the label
    // text, not the picture that was already filtered.
    settings.test = SettingNamed("test-pattern").defaultValue;  // the sheet's title says so
    settings.guide = 0;  // the pattern is filtered in YC48, which the guided smoothing never sees
    if (settings.mode == 0) return "unfiltered  line " + std::string(settings.line640 != 0 ? "640" : "720");
    return SettingsLabel(settings);
}

// One degraded capture: the analog path it passes through, its sub-folder under the demo
// directory, and its sheet title.
struct CaptureKind {
    AnalogPath path;
    const char* folder;
    const char* title;
};
constexpr CaptureKind kCaptures[] = {
    {AnalogPath::kBroadcast, "capture-broadcast", "BUILT-IN PICTURE THROUGH COMPOSITE NTSC"},
    {AnalogPath::kVhs, "capture-vhs", "BUILT-IN PICTURE THROUGH COLOUR-UNDER TAPE"},
};

// The capture clean, as captured, through modes 1 to 4 (the demo's strength
// and noise) and through each preset.
std::vector<BeforeAfterVariant> CaptureVariants(const FilterSettings& settings, const std::vector<uint8_t>* clean) {
    // The first two rows carry no settings (nullopt); only the clean row points at the clean
    // frame's bytes. Then come four mode rows and one row per preset, each taking the caller's
    // strength and noise.
    std::vector<BeforeAfterVariant> variants = {{"clean", "CLEAN PICTURE", std::nullopt, clean, {}},
                                                {"unfiltered", "AS CAPTURED, UNFILTERED", std::nullopt, nullptr, {}}};
    for (int mode = 1; mode < kModes; ++mode) {
        FilterSettings s = settings;
        s.mode = mode;
        variants.push_back({"mode" + std::to_string(mode), SettingsLabel(s), s, nullptr, {}});
    }
    for (const FilterPreset& p : FilterPresets()) {
        FilterSettings s = settings;
        ApplyPreset(p, s);
        variants.push_back({p.name, "PRESET " + std::string(p.name) + ": " + SettingsLabel(s), s, nullptr, {}});
    }
    return variants;
}

// "unfiltered 30.12 dB, mode1 31.40 dB, ...; best: vhs": each row's chroma
// PSNR against the clean picture.
std::string PsnrSummary(const std::vector<BeforeAfterVariant>& variants,
                        const std::vector<std::optional<double>>& psnr) {
    std::string text;
    // variants.size() marks that no row has been chosen yet; psnr is read in step with variants
    // and must be at least as long.
    size_t best = variants.size();
    for (size_t i = 0; i < variants.size(); ++i) {
        // Rows without a PSNR value are skipped, both in the text and in the choice.
        if (!psnr[i]) continue;
        text += (text.empty() ? "" : ", ") + variants[i].name + " " + PsnrText(*psnr[i]);
        // Strict > keeps the earlier row on a tie; with unfiltered 30.12 and mode1 31.40, mode1 is
        // named as closest.
        if (best == variants.size() || *psnr[i] > *psnr[best]) best = i;
    }
    // When no row has a value, the text ends without a "closest" part.
    return best == variants.size() ? text : text + "; closest: " + variants[best].name;
}

// Each capture's pictures in a folder of its own; false with a reason. Each
// capture's chroma PSNR summary goes into `summaries`.
bool WriteCaptures(const FilterSettings& settings, const std::filesystem::path& dir, std::vector<std::string>& summaries,
                   std::string& error) {
    Y4mHeader header;
    // The built-in header line gives the size, depth and range; the conversion tables are built
    // from it, and a parse failure returns the parser's reason.
    if (!ParseY4mStreamHeader(CaptureHeaderLine(), header, error)) return false;
    const ConversionTables tables({header.depth, header.fullRange});
    // The clean frame is made once; both captures share it as the reference for PSNR.
    const std::vector<uint8_t> clean = CaptureFrame(AnalogPath::kNone);
    for (const CaptureKind& kind : kCaptures) {
        const std::vector<uint8_t> frame = CaptureFrame(kind.path);
        // The crop is chosen afresh from each degraded frame.
        const CropRect crop = ChooseCrop(FramePicture(header, tables, frame.data()), header.width, header.height);
        std::error_code ec;
        const std::filesystem::path folder = dir / kind.folder;
        // The error_code overload reports failure through `ec` instead of throwing; a folder that
        // already exists is not an error.
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot create directory '" + folder.string() + "': " + ec.message();
            return false;
        }
        const std::vector<BeforeAfterVariant> variants = CaptureVariants(settings, &clean);
        std::vector<std::optional<double>> psnr;
        if (!WriteBeforeAfter(header, frame, variants, crop, folder.string(), kind.title, true, error, &clean,
                              &psnr)) {
            return false;
        }
        // Summaries are pushed in kCaptures order, and RunDemo relies on this when it pairs
        // summaries[i] with kCaptures[i].folder.
        summaries.push_back(PsnrSummary(variants, psnr));
    }
    return true;
}

// Ctrl-C between two pictures: the ones written stay, each whole.
int Interrupted(std::FILE* err, int signal, int written, const std::filesystem::path& dir) {
    PrintError(err, "interrupted after " + std::to_string(written) + " pictures; they are in " + dir.string());
    // The exit status encodes the signal, as kExitSignalBase plus its number.
    return kExitSignalBase + signal;
}

}  // namespace

std::vector<std::string> DemoFileNames() {
    std::vector<std::string> names;
    for (const int line : kLineLengths) {
        for (int mode = 0; mode < kModes; ++mode) names.push_back(PictureName(mode, line));
    }
    names.push_back("contact-sheet.png");
    for (const CaptureKind& kind : kCaptures) {
        for (const std::string& name : BeforeAfterFileNames(CaptureVariants(FilterSettings{}, nullptr))) {
            names.push_back(std::string(kind.folder) + "/" + name);
        }
    }
    return names;
}

int RunDemo(const DemoRequest& request, std::FILE* err) {
    // Without a named directory, FreeDirectory picks the first free one of the default and its
    // numbered successors.
    const std::filesystem::path dir(request.dirGiven ? request.dir : FreeDirectory(request.dir));
    // Nothing is written, not even the directory, while any name is taken.
    if (const std::string taken = FirstExistingFile(dir.string(), DemoFileNames()); !taken.empty()) {
        PrintError(err, "'" + taken +
                            "' exists; demo never overwrites a picture: move the old ones away or name another "
                            "directory");
        // Returns before anything is created, so a refused run leaves the disk as it was.
        return kExitUsage;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError(err, "cannot create directory '" + dir.string() + "': " + ec.message());
        return kExitBadInput;
    }

    // Under a title, one row per line length, one column per mode; a label
    // above each tile.
    const int cellHeight = kTileLabelHeight + kDemoHeight;
    const int top = kGap + kLabelHeight;
    // Height: the title band, two tiles each with its label band, and a gap above, between and
    // below the rows.
    RgbImage sheet(kModes * kDemoWidth + (kModes + 1) * kGap, top + 2 * cellHeight + 3 * kGap);
    FillRect(sheet, 0, 0, sheet.width, sheet.height, kBackground);
    DrawText(sheet, kGap, kGap, "test pattern " + std::to_string(kDemoWidth) + "x" + std::to_string(kDemoHeight),
             kLabelScale, kLabelColour);

    // One set of work buffers serves all ten frames.
    OwnedWorkBuffers buffers;
    std::vector<PIXEL_YC> frame(static_cast<size_t>(kDemoWidth) * kDemoHeight);
    std::string error;
    int written = 0;
    for (int row = 0; row < 2; ++row) {
        const int line = kLineLengths[row];
        for (int mode = 0; mode < kModes; ++mode) {
            FilterSettings settings = request.settings;
            settings.mode = mode;
            settings.line640 = line == 640 ? 1 : 0;
            settings.test = 1;
            // A zero return is taken as a failure to allocate the work buffers; the frame's pitch
            // equals its width.
            if (ProcessFrameWith(buffers, settings, {frame.data(), kDemoWidth, kDemoHeight, kDemoWidth}) == 0) {
                PrintError(err, "the filter could not allocate its work buffers");
                return kExitBadInput;
            }
            const RgbImage picture = RenderYcFrame(frame.data(), kDemoWidth, kDemoHeight, kDemoWidth);
            // The stop is checked after filtering and before writing, so each file is either
            // written whole or not started, and `written` counts only finished files.
            if (const int signal = StopSignal(); signal != 0) return Interrupted(err, signal, written, dir);
            if (!WritePng((dir / PictureName(mode, line)).string(), picture, error, true)) {
                PrintError(err, error);
                return kExitBadInput;
            }
            ++written;
            // Each tile is 736 pixels right of the last, so mode 2 starts at x = 16 + 2 × 736 =
            // 1488.
            const int x = kGap + mode * (kDemoWidth + kGap);
            const int y = top + kGap + row * (cellHeight + kGap);
            // FitText shortens the label to the tile's width at the tile scale.
            DrawText(sheet, x, y + 4, FitText(PictureLabel(settings), kDemoWidth, kTileLabelScale), kTileLabelScale,
                     kLabelColour);
            Blit(sheet, picture, x, y + kTileLabelHeight);
        }
    }
    // Checked once more before the contact sheet and the captures, which take longest.
    if (const int signal = StopSignal(); signal != 0) return Interrupted(err, signal, written, dir);
    std::vector<std::string> summaries;
    // The || short-circuits, so the captures are made only after the sheet is written; both calls
    // report through the same `error`.
    if (!WritePng((dir / "contact-sheet.png").string(), sheet, error, true) ||
        !WriteCaptures(request.settings, dir, summaries, error)) {
        PrintError(err, error);
        return kExitBadInput;
    }
    // `quiet` hides only the success lines; errors are still printed above.
    if (!request.quiet) {
        std::string line = "wrote " + std::to_string(written) + " pictures of the test pattern and contact-sheet.png to " +
                           dir.string() + ", and a built-in capture before and after in " +
                           (dir / kCaptures[0].folder).string() + " and " + (dir / kCaptures[1].folder).string();
        PrintError(err, line);
        // WriteCaptures pushes one summary per capture on success, so summaries[i] belongs to
        // kCaptures[i].
        for (size_t i = 0; i < summaries.size(); ++i) {
            PrintError(err, std::string(kCaptures[i].folder) + ": chroma PSNR against the clean picture: " + summaries[i]);
        }
    }
    return kExitOk;
}

}  // namespace trelvane::cli
