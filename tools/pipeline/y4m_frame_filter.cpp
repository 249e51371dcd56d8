// A y4m frame through the filter: chroma planes through the driver, or the test pattern.
#include "pipeline/y4m_frame_filter.h"

#include "convert/chroma_planes.h"
#include "convert/test_pattern_picture.h"

namespace trelvane::cli {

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

bool ChangesFrames(const Y4mHeader& header, const FilterSettings& settings) {
    return ChangesFrame(settings, header.width, header.layout != ChromaLayout::kMono);
}

PictureFilter::PictureFilter(const ConversionTables& tables, const FilterSettings& settings)
    : tables_(tables), settings_(settings) {}

PictureFilter::~PictureFilter() { FreeWorkBuffers(buffers_); }

bool PictureFilter::Filter(const PicturePlanes& picture) {
    if (settings_.test != 0) return testPattern_.Fill(picture, tables_, settings_, buffers_);
    return FilterChromaPlanes(picture.chroma, picture.width, tables_, settings_, buffers_);
}

Y4mFrameFilter::Y4mFrameFilter(const Y4mHeader& header, const ConversionTables& tables,
                               const FilterSettings& settings)
    : header_(header), layout_(FrameLayoutOf(header)), settings_(settings), filter_(tables, settings) {}

bool Y4mFrameFilter::Filter(uint8_t* frame) {
    if (!ChangesFrames(header_, settings_)) return true;
    PicturePlanes picture;
    picture.luma = frame;
    picture.lumaStride = static_cast<size_t>(header_.width) * static_cast<size_t>(layout_.bytesPerSample);
    picture.width = header_.width;
    picture.height = header_.height;
    picture.chromaRowStep = header_.layout == ChromaLayout::k420 ? 2 : 1;
    ChromaPlanes& planes = picture.chroma;
    planes.cb = frame + layout_.lumaBytes;
    planes.cr = planes.cb + layout_.chromaBytes;
    planes.cbStride = static_cast<size_t>(layout_.chromaWidth) * static_cast<size_t>(layout_.bytesPerSample);
    planes.crStride = planes.cbStride;
    planes.bytesPerSample = layout_.bytesPerSample;
    planes.pixelsPerSample = PixelsPerChromaSample(header_.layout);
    planes.samples = layout_.chromaWidth;
    planes.rows = layout_.chromaHeight;
    return filter_.Filter(picture);
}

}  // namespace trelvane::cli
