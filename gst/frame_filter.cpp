// A negotiated format's frames as pictures for the shared conversions and row loop.
#include "frame_filter.h"

#include <cstdint>
#include <string>

#include "convert/chroma_planes.h"
#include "convert/test_pattern_picture.h"

namespace trelvane::gstreamer {

namespace {

uint8_t* ComponentData(GstVideoFrame& frame, int component) {
    return static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, component));
}

size_t ComponentStride(const GstVideoFrame& frame, int component) {
    return static_cast<size_t>(GST_VIDEO_FRAME_COMP_STRIDE(&frame, component));
}

// Whether every row of the component lies inside the memory mapped for its
// plane, each row after the last one (a video meta may say anything); if
// not, `problem` says what is wrong.
bool ComponentFits(const GstVideoFrame& frame, int component, std::string& problem) {
    static const char* const kNames[] = {"Y", "Cb", "Cr"};
    const GstVideoFormatInfo* format = frame.info.finfo;
    const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, component);
    const int samples = GST_VIDEO_FRAME_COMP_WIDTH(&frame, component);
    if (rows <= 0 || samples <= 0) return true;
    const int64_t sampleBytes = GST_VIDEO_FORMAT_INFO_DEPTH(format, component) > 8 ? 2 : 1;
    const int64_t rowBytes = int64_t{samples - 1} * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, component) + sampleBytes;
    const int64_t stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, component);
    // Without a video meta every plane lies in the one mapping of the buffer.
    const GstMapInfo& map = frame.meta != nullptr ? frame.map[GST_VIDEO_FORMAT_INFO_PLANE(format, component)]
                                                  : frame.map[0];
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, component));
    const std::string name = kNames[component];
    if (stride < rowBytes) {
        problem = "a row of " + name + " takes " + std::to_string(rowBytes) + " bytes, but its stride is " +
                  std::to_string(stride);
        return false;
    }
    const int64_t needed = (rows - 1) * stride + rowBytes;
    if (data < map.data || needed > static_cast<int64_t>(map.size) - (data - map.data)) {
        problem = "the " + std::to_string(rows) + " rows of " + name + " need " + std::to_string(needed) +
                  " bytes, but its memory holds " + std::to_string(static_cast<int64_t>(map.size) - (data - map.data));
        return false;
    }
    return true;
}

// Every format the element filters is described by GStreamer's own format
// table: Cb and Cr may lie in planes of their own or between luma samples
// (YUY2, UYVY), the pixel stride is the step from a sample to the next, and
// the subsampling gives the pixels and rows a chroma sample stands for.
PicturePlanes PlanesOf(GstVideoFrame& frame) {
    const GstVideoFormatInfo* format = frame.info.finfo;
    PicturePlanes p;
    p.width = GST_VIDEO_FRAME_WIDTH(&frame);
    p.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    p.luma = ComponentData(frame, GST_VIDEO_COMP_Y);
    p.lumaStride = ComponentStride(frame, GST_VIDEO_COMP_Y);
    p.lumaStep = static_cast<size_t>(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, GST_VIDEO_COMP_Y));
    p.chromaRowStep = 1 << GST_VIDEO_FORMAT_INFO_H_SUB(format, GST_VIDEO_COMP_U);
    ChromaPlanes& c = p.chroma;
    c.cb = ComponentData(frame, GST_VIDEO_COMP_U);
    c.cr = ComponentData(frame, GST_VIDEO_COMP_V);
    c.cbStride = ComponentStride(frame, GST_VIDEO_COMP_U);
    c.crStride = ComponentStride(frame, GST_VIDEO_COMP_V);
    c.sampleStep = static_cast<size_t>(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, GST_VIDEO_COMP_U));
    c.bytesPerSample = GST_VIDEO_FORMAT_INFO_DEPTH(format, GST_VIDEO_COMP_U) > 8 ? 2 : 1;
    c.pixelsPerSample = 1 << GST_VIDEO_FORMAT_INFO_W_SUB(format, GST_VIDEO_COMP_U);
    c.samples = GST_VIDEO_FRAME_COMP_WIDTH(&frame, GST_VIDEO_COMP_U);
    c.rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, GST_VIDEO_COMP_U);
    return p;
}

}  // namespace

void ElementSettings::ChoosePreset(const FilterPreset* chosen) {
    preset = chosen;
    if (chosen != nullptr) ApplyPreset(*chosen, values);
}

FilterSettings ElementSettings::ForFrame() const {
    FilterSettings s = values;
    s.line640 = Line640For(line);
    return s;
}

void FrameFilter::SetFormat(const GstVideoInfo& info) {
    hasChroma_ = GST_VIDEO_INFO_IS_YUV(&info) && GST_VIDEO_INFO_N_COMPONENTS(&info) >= 3;
    width_ = GST_VIDEO_INFO_WIDTH(&info);
    tables_.reset();
    if (!hasChroma_) return;
    const SampleScale scale{GST_VIDEO_INFO_COMP_DEPTH(&info, GST_VIDEO_COMP_U),
                            info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255};
    tables_.emplace(scale);
    grid_.depth = scale.depth;
    grid_.rowsPerChromaRow = 1 << GST_VIDEO_FORMAT_INFO_H_SUB(info.finfo, GST_VIDEO_COMP_U);
    grid_.interlaced = GST_VIDEO_INFO_IS_INTERLACED(&info);
}

bool FrameFilter::LeavesAlone(const FilterSettings& settings, ChromaOffset delay) const {
    return !ChangesFrame(settings, width_, hasChroma_) && !(hasChroma_ && delay != ChromaOffset{});
}

FrameFilter::Result FrameFilter::Filter(GstVideoFrame& frame, const FilterSettings& settings, ChromaOffset delay,
                                        std::string& problem) {
    if (LeavesAlone(settings, delay)) return Result::kDone;
    for (const int component : {GST_VIDEO_COMP_Y, GST_VIDEO_COMP_U, GST_VIDEO_COMP_V}) {
        if (!ComponentFits(frame, component, problem)) return Result::kDoesNotFit;
    }
    const PicturePlanes picture = PlanesOf(frame);
    if (settings.test != 0) {
        return testPattern_.Fill(picture, *tables_, settings, buffers_) ? Result::kDone : Result::kNoMemory;
    }
    return ShiftFilterAndGuideChroma(picture, grid_, delay, *tables_, settings, buffers_, chromaScratch_)
               ? Result::kDone
               : Result::kNoMemory;
}

void FrameFilter::Release() {
    FreeWorkBuffers(buffers_);
    testPattern_ = TestPatternPicture();
    chromaScratch_ = ChromaScratch();
}

}  // namespace trelvane::gstreamer
