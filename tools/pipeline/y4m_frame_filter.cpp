// A y4m frame through the filter: chroma shifted and through the driver, or the test pattern.
#include "pipeline/y4m_frame_filter.h"

#include <charconv>
#include <new>

#include "convert/chroma_planes.h"
#include "convert/test_pattern_picture.h"

namespace trelvane::cli {

bool ChangesFrames(const Y4mHeader& header, const FilterSettings& settings, ChromaOffset delay) {
    const bool hasChroma = header.layout != ChromaLayout::kMono;
    return ChangesFrame(settings, header.width, hasChroma) || (hasChroma && delay != ChromaOffset{});
}

bool IsInterlaced(const Y4mHeader& header) {
    for (const std::string& tag : header.tags) {
        if (tag == "It" || tag == "Ib" || tag == "Im") return true;
    }
    return false;
}

double FrameRate(const Y4mHeader& header) {
    for (const std::string& tag : header.tags) {
        if (tag.empty() || tag[0] != 'F') continue;
        // The header parser has checked "N:D".
        const size_t colon = tag.find(':');
        double n = 0, d = 0;
        std::from_chars(tag.data() + 1, tag.data() + colon, n);
        std::from_chars(tag.data() + colon + 1, tag.data() + tag.size(), d);
        return n > 0 && d > 0 ? n / d : 0.0;
    }
    return 0.0;
}

ChromaGrid ChromaGridOf(const Y4mHeader& header) {
    ChromaGrid grid;
    grid.depth = header.depth;
    grid.rowsPerChromaRow = header.layout == ChromaLayout::k420 ? 2 : 1;
    grid.interlaced = IsInterlaced(header);
    return grid;
}

PicturePlanes PictureOf(const Y4mHeader& header, const Y4mFrameLayout& layout, uint8_t* frame) {
    PicturePlanes picture;
    picture.luma = frame;
    picture.lumaStride = static_cast<size_t>(header.width) * static_cast<size_t>(layout.bytesPerSample);
    picture.width = header.width;
    picture.height = header.height;
    picture.chromaRowStep = header.layout == ChromaLayout::k420 ? 2 : 1;
    ChromaPlanes& planes = picture.chroma;
    planes.cb = frame + layout.lumaBytes;
    planes.cr = planes.cb + layout.chromaBytes;
    planes.stride = static_cast<size_t>(layout.chromaWidth) * static_cast<size_t>(layout.bytesPerSample);
    planes.bytesPerSample = layout.bytesPerSample;
    planes.pixelsPerSample = PixelsPerChromaSample(header.layout);
    planes.samples = layout.chromaWidth;
    planes.rows = layout.chromaHeight;
    return picture;
}

Y4mFrameFilter::Y4mFrameFilter(const Y4mHeader& header, const ConversionTables& tables,
                               const FilterSettings& settings, ChromaOffset delay)
    : header_(header),
      layout_(FrameLayoutOf(header)),
      tables_(tables),
      settings_(settings),
      delay_(delay),
      grid_(ChromaGridOf(header)) {}

Y4mFrameFilter::~Y4mFrameFilter() { FreeWorkBuffers(buffers_); }

bool Y4mFrameFilter::Filter(uint8_t* frame) {
    if (!ChangesFrames(header_, settings_, delay_)) return true;
    const PicturePlanes picture = PictureOf(header_, layout_, frame);
    if (settings_.test != 0) return testPattern_.Fill(picture, tables_, settings_, buffers_);
    // The buffers first: once the shift has written, nothing may fail.
    const bool filters = FiltersRows(settings_, header_.width);
    if (filters && EnsureWorkBuffers(buffers_, header_.width) == 0) return false;
    try {
        ShiftChromaPlanes(picture.chroma, grid_, delay_, shiftScratch_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !filters || FilterChromaPlanes(picture.chroma, header_.width, tables_, settings_, buffers_);
}

}  // namespace trelvane::cli
