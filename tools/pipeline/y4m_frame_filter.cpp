// A y4m frame through the filter: chroma shifted and through the driver, or the test pattern.
#include "pipeline/y4m_frame_filter.h"

#include "convert/test_pattern_picture.h"

namespace trelvane::cli {

// Returns at most one note: a monochrome stream gets only the pass-through note, whatever
// `changes` says, and the precision note needs both chroma going through YC48 units and a scale
// that does not keep every code; otherwise the result is empty and the caller prints nothing.
std::string FilterNote(bool hasChroma, const std::string& format, SampleScale scale, bool changes) {
    if (!hasChroma) {
        return "note: monochrome video (" + format + ") has no chroma to filter; its frames pass through unchanged";
    }
    if (changes && !KeepsEveryCode(scale)) {
        return "note: " + std::to_string(scale.depth) +
               "-bit samples are finer than the filter's YC48 units; chroma is rounded to YC48 precision, luma is "
               "kept as it is";
    }
    return "";
}

// A chroma delay other than a default-constructed offset changes pictures even when the settings
// alone would not, but only if there is chroma to shift.
bool ChangesPictures(const FilterSettings& settings, int width, bool hasChroma, ChromaOffset delay) {
    return ChangesFrame(settings, width, hasChroma) || (hasChroma && delay != ChromaOffset{});
}

// The test pattern, or the row filter at this width, takes samples through YC48 units.
bool RoundsToYc48(const FilterSettings& settings, int width) {
    return settings.test != 0 || FiltersRows(settings, width);
}

bool ChangesFrames(const Y4mHeader& header, const FilterSettings& settings, ChromaOffset delay) {
    return ChangesPictures(settings, header.width, header.layout != ChromaLayout::kMono, delay);
}

// Any one of the three tags makes the whole stream count as interlaced, so "Im" (mixed) is handled
// field by field throughout.
bool IsInterlaced(const Y4mHeader& header) {
    for (const std::string& tag : header.tags) {
        if (tag == "It" || tag == "Ib" || tag == "Im") return true;
    }
    return false;
}

ChromaGrid ChromaGridOf(const Y4mHeader& header) {
    ChromaGrid grid;
    grid.depth = header.depth;
    // A 4:2:0 chroma row serves two luma rows; every other layout here gets one.
    grid.rowsPerChromaRow = header.layout == ChromaLayout::k420 ? 2 : 1;
    grid.interlaced = IsInterlaced(header);
    return grid;
}

PicturePlanes PictureOf(const Y4mHeader& header, const Y4mFrameLayout& layout, uint8_t* frame) {
    PicturePlanes picture;
    picture.luma = frame;
    // Strides are in bytes, so they scale with the sample size: a 1920-wide frame at 2 bytes per
    // sample gives 3840.
    picture.lumaStride = static_cast<size_t>(header.width) * static_cast<size_t>(layout.bytesPerSample);
    picture.width = header.width;
    picture.height = header.height;
    picture.chromaRowStep = header.layout == ChromaLayout::k420 ? 2 : 1;
    ChromaPlanes& planes = picture.chroma;
    // The planes lie back to back: luma, then cb after `lumaBytes`, then cr after `chromaBytes`
    // more.
    planes.cb = frame + layout.lumaBytes;
    planes.cr = planes.cb + layout.chromaBytes;
    planes.cbStride = static_cast<size_t>(layout.chromaWidth) * static_cast<size_t>(layout.bytesPerSample);
    planes.crStride = planes.cbStride;
    planes.bytesPerSample = layout.bytesPerSample;
    planes.pixelsPerSample = PixelsPerChromaSample(header.layout);
    planes.samples = layout.chromaWidth;
    planes.rows = layout.chromaHeight;
    return picture;
}

PictureFilter::PictureFilter(const ConversionTables& tables, const FilterSettings& settings, const ChromaGrid& grid,
                             ChromaOffset delay)
    : tables_(tables), settings_(settings), grid_(grid), delay_(delay) {}

// The work buffers are kept across frames and are freed only when the filter goes.
PictureFilter::~PictureFilter() { FreeWorkBuffers(buffers_); }

bool PictureFilter::Filter(const PicturePlanes& picture) {
    // The test pattern replaces the whole picture, so the chroma delay is not shifted back on it.
    if (settings_.test != 0) return testPattern_.Fill(picture, tables_, settings_, buffers_);
    return ShiftFilterAndGuideChroma(picture, grid_, delay_, tables_, settings_, buffers_, chromaScratch_);
}

Y4mFrameFilter::Y4mFrameFilter(const Y4mHeader& header, const ConversionTables& tables,
                               const FilterSettings& settings, ChromaOffset delay)
    : header_(header),
      layout_(FrameLayoutOf(header)),
      settings_(settings),
      delay_(delay),
      filter_(tables, settings, ChromaGridOf(header), delay) {}

bool Y4mFrameFilter::Filter(uint8_t* frame) {
    // A frame these settings and this delay would not change is left as it is and counts as
    // filtered, without building its planes.
    if (!ChangesFrames(header_, settings_, delay_)) return true;
    return filter_.Filter(PictureOf(header_, layout_, frame));
}

}  // namespace trelvane::cli
