// A frame unfiltered and through settings: whole, enlarged crop, chroma alone, contact sheet.
#include "pictures/before_after.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "convert/plane_samples.h"
#include "pictures/bitmap_font.h"
#include "pipeline/y4m_frame_filter.h"

namespace trelvane::cli {

namespace {

// Space around and between the sheet's tiles, labels and headings, in pixels.
constexpr int kGap = 16;
constexpr int kLabelScale = 3;
// Label glyphs at three times their size plus 12 pixels of room.
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 12;
constexpr int kMostSheetFrameWidth = 960;  // wider frames are shrunk on the sheet
constexpr Rgb kBackground{40, 40, 40};
constexpr Rgb kLabelColour{240, 240, 240};
constexpr Rgb kCropColour{255, 220, 0};
constexpr Rgb kBestColour{120, 230, 120};
// Column headings: smaller and dimmer than the labels.
constexpr int kHeadingScale = 2;
constexpr int kHeadingHeight = kGlyphHeight * kHeadingScale + 8;
constexpr Rgb kHeadingColour{170, 170, 170};

// Bytes is 1 or 2 per sample. Each pixel takes chroma from row y / down and column x / across of
// the chroma planes: in 4:2:0, luma rows 4 and 5 share chroma row 2, and in 4:2:2, x = 5 takes
// chroma sample 2. Samples pass through the tables' lookups; mono pixels get zero chroma.
template <int Bytes>
void LoadPicture(const Y4mHeader& h, const ConversionTables& t, const uint8_t* frame, PIXEL_YC* picture) {
    const Y4mFrameLayout f = FrameLayoutOf(h);
    const int across = PixelsPerChromaSample(h.layout);
    const int down = h.layout == ChromaLayout::k420 ? 2 : 1;
    const uint8_t* cb = frame + f.lumaBytes;
    const uint8_t* cr = cb + f.chromaBytes;
    for (int y = 0; y < h.height; ++y) {
        const uint8_t* luma = frame + static_cast<size_t>(y) * static_cast<size_t>(h.width) * Bytes;
        const size_t chromaRow = static_cast<size_t>(y / down) * static_cast<size_t>(f.chromaWidth) * Bytes;
        for (int x = 0; x < h.width; ++x) {
            PIXEL_YC& p = picture[static_cast<size_t>(y) * static_cast<size_t>(h.width) + static_cast<size_t>(x)];
            p.y = t.lumaIn[LoadSample<Bytes>(luma, x)];
            const bool chroma = h.layout != ChromaLayout::kMono;
            p.cb = chroma ? t.chromaIn[LoadSample<Bytes>(cb + chromaRow, x / across)] : int16_t{0};
            p.cr = chroma ? t.chromaIn[LoadSample<Bytes>(cr + chromaRow, x / across)] : int16_t{0};
        }
    }
}

// Chroma alone: every pixel's luma at mid-grey.
RgbImage RenderChroma(std::vector<PIXEL_YC> picture, int w, int h) {
    // The picture is taken by value, so greying its luma leaves the caller's copy untouched.
    for (PIXEL_YC& p : picture) p.y = 2048;
    return RenderYcFrame(picture.data(), w, h, w);
}

}  // namespace

// Depth above 8 selects two-byte samples, as FrameLayoutOf does.
std::vector<PIXEL_YC> FramePicture(const Y4mHeader& header, const ConversionTables& tables, const uint8_t* frame) {
    std::vector<PIXEL_YC> picture(static_cast<size_t>(header.width) * static_cast<size_t>(header.height));
    if (header.depth > 8) {
        LoadPicture<2>(header, tables, frame, picture.data());
    } else {
        LoadPicture<1>(header, tables, frame, picture.data());
    }
    return picture;
}

// Picks the cw x ch window with the greatest sum of chroma change between neighbours along rows.
// The strict > keeps the first of equal windows (top-most, then left-most), and the centre wins
// any tie with the most, so a flat picture gives the centred crop.
CropRect ChooseCrop(const std::vector<PIXEL_YC>& picture, int width, int height) {
    const int cw = std::min(kDefaultCropWidth, width);
    const int ch = std::min(kDefaultCropHeight, height);
    // The chroma change from a pixel to the next along its row.
    const auto change = [&](int x, int y) {
        // The last column has no right neighbour and adds nothing.
        if (x + 1 >= width) return 0;
        const PIXEL_YC* p = picture.data() + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        return std::abs(p[1].cb - p[0].cb) + std::abs(p[1].cr - p[0].cr);
    };
    // The window slides down one row at a time over column sums of its
    // rows, and across each row by adding a column and taking one away.
    std::vector<int64_t> columns(static_cast<size_t>(width), 0);
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] += change(x, y);
    }
    const CropRect centre{(width - cw) / 2, (height - ch) / 2, cw, ch};
    CropRect best = centre;
    int64_t most = -1;
    int64_t atCentre = 0;
    for (int y = 0;; ++y) {
        int64_t sum = 0;
        for (int x = 0; x < cw; ++x) sum += columns[static_cast<size_t>(x)];
        for (int x = 0;; ++x) {
            if (sum > most) {
                most = sum;
                best.x = x;
                best.y = y;
            }
            if (x == centre.x && y == centre.y) atCentre = sum;
            if (x + cw >= width) break;
            sum += columns[static_cast<size_t>(x + cw)] - columns[static_cast<size_t>(x)];
        }
        if (y + ch >= height) break;
        // Moving the window down one row adds row y + ch to each column sum and removes row y.
        for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] += change(x, y + ch) - change(x, y);
    }
    return atCentre == most ? centre : best;
}

// Fits the crop into about 640x480: a 160x120 crop gives 4, 64x64 gives min(10, 7) = 7, and a crop
// wider than 640 gives 0, raised to 1; never more than 8.
int EnlargementFor(const CropRect& crop) {
    return std::clamp(std::min(640 / crop.width, 480 / crop.height), 1, 8);
}

// Three files per variant, in the order WriteBeforeAfter writes them, then the sheet.
std::vector<std::string> BeforeAfterFileNames(const std::vector<BeforeAfterVariant>& variants) {
    std::vector<std::string> names;
    for (const BeforeAfterVariant& v : variants) {
        for (const char* suffix : {".png", "-crop.png", "-chroma.png"}) names.push_back(v.name + suffix);
    }
    names.push_back("contact-sheet.png");
    return names;
}

double ChromaPsnr(const Y4mHeader& header, const std::vector<uint8_t>& frame, const std::vector<uint8_t>& clean) {
    const Y4mFrameLayout f = FrameLayoutOf(header);
    // Cb and Cr lie next to each other after luma, so both planes are walked as one run of 2 *
    // chromaBytes / bytesPerSample samples. With no chroma, PSNR is infinite.
    const size_t samples = 2 * f.chromaBytes / static_cast<size_t>(f.bytesPerSample);
    if (samples == 0) return std::numeric_limits<double>::infinity();
    const uint8_t* a = frame.data() + f.lumaBytes;
    const uint8_t* b = clean.data() + f.lumaBytes;
    double sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int d = f.bytesPerSample == 2 ? LoadSample<2>(a, static_cast<int>(i)) - LoadSample<2>(b, static_cast<int>(i))
                                            : a[i] - b[i];
        sum += static_cast<double>(d) * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    const double peak = static_cast<double>((1 << header.depth) - 1);
    // peak squared over the mean squared error, in dB: at depth 8 the peak is 255, and an error of
    // 1 on every sample gives 10 * log10(65025) = 48.13 dB.
    return 10.0 * std::log10(peak * peak * static_cast<double>(samples) / sum);
}

std::string PsnrText(double psnr) {
    if (std::isinf(psnr)) return "identical";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", psnr);
    return text;
}

bool WriteBeforeAfter(const Y4mHeader& header, const std::vector<uint8_t>& frame,
                      const std::vector<BeforeAfterVariant>& variants, const CropRect& crop,
                      const std::string& dir, const std::string& title, bool exclusive, std::string& error,
                      const std::vector<uint8_t>* clean, std::vector<std::optional<double>>* psnr) {
    const ConversionTables tables({header.depth, header.fullRange});
    const int w = header.width;
    const int h = header.height;
    const int factor = EnlargementFor(crop);
    // Frames are shrunk by a whole factor to at most 960 wide: 1920 gives 2 (960 wide), 1921 gives
    // 3.
    const int shrink = (w + kMostSheetFrameWidth - 1) / kMostSheetFrameWidth;
    const int frameTileWidth = (w + shrink - 1) / shrink;
    const int frameTileHeight = (h + shrink - 1) / shrink;
    const int cropWidth = crop.width * factor;
    const int cropHeight = crop.height * factor;
    const int rowHeight = kLabelHeight + std::max(frameTileHeight, cropHeight);
    const int count = static_cast<int>(variants.size());
    const int top = kGap + kLabelHeight + kHeadingHeight + kGap;
    // Sheet width is the frame tile, two crop tiles and four gaps. Height is the title and
    // headings, then one row per variant with a gap after each.
    RgbImage sheet(frameTileWidth + 2 * cropWidth + 4 * kGap, top + count * (rowHeight + kGap));
    FillRect(sheet, 0, 0, sheet.width, sheet.height, kBackground);
    DrawText(sheet, kGap, kGap, FitText(title, sheet.width - 2 * kGap, kLabelScale), kLabelScale, kLabelColour);
    // What each column shows, over it.
    const int columns[] = {kGap, 2 * kGap + frameTileWidth, 3 * kGap + frameTileWidth + cropWidth};
    const std::string headings[] = {shrink > 1 ? "whole frame, 1/" + std::to_string(shrink) + " size" : "whole frame",
                                    "crop enlarged " + std::to_string(factor) + "x", "crop, chroma alone"};
    const int widths[] = {frameTileWidth, cropWidth, cropWidth};
    for (int c = 0; c < 3; ++c) {
        DrawText(sheet, columns[c], kGap + kLabelHeight, FitText(headings[c], widths[c], kHeadingScale),
                 kHeadingScale, kHeadingColour);
    }

    const auto write = [&](const std::string& name, const RgbImage& image) {
        return WritePng((std::filesystem::path(dir) / name).string(), image, error, exclusive);
    };
    const auto rowTop = [&](size_t i) { return top + static_cast<int>(i) * (rowHeight + kGap); };
    std::vector<std::optional<double>> measured(variants.size());
    for (size_t i = 0; i < variants.size(); ++i) {
        const BeforeAfterVariant& v = variants[i];
        // A copy, so filtering never changes `frame` or a variant's own frame.
        std::vector<uint8_t> shown = v.frame != nullptr ? *v.frame : frame;
        if (v.settings) {
            Y4mFrameFilter filter(header, tables, *v.settings, v.delay);
            if (!filter.Filter(shown.data())) {
                error = "the filter could not allocate its work buffers";
                return false;
            }
        }
        // A pointer comparison: the variant that shows the clean frame itself gets no PSNR.
        if (clean != nullptr && v.frame != clean) measured[i] = ChromaPsnr(header, shown, *clean);
        const std::vector<PIXEL_YC> picture = FramePicture(header, tables, shown.data());
        const RgbImage whole = RenderYcFrame(picture.data(), w, h, w);
        const RgbImage enlarged = Enlarge(whole, crop.x, crop.y, crop.width, crop.height, factor);
        const RgbImage chroma = Enlarge(RenderChroma(picture, w, h), crop.x, crop.y, crop.width, crop.height, factor);
        // On a failed write, `error` holds what WritePng left there, and the sheet is not written.
        if (!write(v.name + ".png", whole) || !write(v.name + "-crop.png", enlarged) ||
            !write(v.name + "-chroma.png", chroma)) {
            return false;
        }
        RgbImage tile = shrink > 1 ? Shrink(whole, shrink) : whole;
        // The crop's outline is scaled with the tile, its size rounded up.
        DrawOutline(tile, crop.x / shrink, crop.y / shrink, (crop.width + shrink - 1) / shrink,
                    (crop.height + shrink - 1) / shrink, 2, kCropColour);
        Blit(sheet, tile, columns[0], rowTop(i) + kLabelHeight);
        Blit(sheet, enlarged, columns[1], rowTop(i) + kLabelHeight);
        Blit(sheet, chroma, columns[2], rowTop(i) + kLabelHeight);
    }

    // The labels, once every row is measured: a row's chroma PSNR against
    // the clean picture at the right of its label, the best in a colour of
    // its own.
    double best = -std::numeric_limits<double>::infinity();
    // Every row equal to the best value gets the best colour, so ties all stand out.
    for (const std::optional<double>& m : measured) best = m ? std::max(best, *m) : best;
    for (size_t i = 0; i < variants.size(); ++i) {
        const int y = rowTop(i) + 4;
        int labelRoom = sheet.width - 2 * kGap;
        if (const std::optional<double>& m = measured[i]) {
            const std::string text = "chroma PSNR " + PsnrText(*m);
            const int width = TextWidth(text, kLabelScale);
            DrawText(sheet, sheet.width - kGap - width, y, text, kLabelScale, *m == best ? kBestColour : kLabelColour);
            // The PSNR text and two gaps are taken from the room left for the label.
            labelRoom -= width + 2 * kGap;
        }
        DrawText(sheet, kGap, y, FitText(variants[i].label, labelRoom, kLabelScale), kLabelScale, kLabelColour);
    }
    // Rows not measured stay empty.
    if (psnr != nullptr) *psnr = measured;
    return write("contact-sheet.png", sheet);
}

// A row is skipped when the known mode (0 to 4) has no bit in its modes; an unknown mode shows
// every row. Checkboxes appear only when changed, as on or off. A named choice replaces the
// number, entries are separated by two spaces, and a non-zero delay comes last.
std::string SettingsLabel(const FilterSettings& settings, ChromaOffset delay) {
    const bool knownMode = settings.mode >= 0 && settings.mode <= 4;
    std::string label;
    for (const SettingRow& row : kSettingRows) {
        const int value = settings.*row.field;
        if (knownMode && (row.modes & (1u << settings.mode)) == 0) continue;
        // The streams' own settings only when they change something: the
        // guided smoothing when on, its comb when the smoothing is.
        if (row.hostLabel == nullptr && (value == row.defaultValue || !GuidesChroma(settings))) continue;
        std::string shown = std::to_string(value);
        if (row.kind == SettingKind::kCheckBox) {
            if (value == row.defaultValue) continue;
            shown = value != 0 ? "on" : "off";
        }
        for (const SettingChoice& choice : row.choices) {
            if (choice.value == value) shown = choice.name;
        }
        label += (label.empty() ? "" : "  ") + std::string(row.name) + " " + shown;
    }
    if (delay != ChromaOffset{}) label += "  chroma-delay " + FormatChromaOffset(delay);
    return label;
}

}  // namespace trelvane::cli
