// The element's C++ side: its settings as the properties hold them, and the
// frames of a negotiated format as pictures for the shared conversions and
// row loop. The GObject side (trelvane_element.cpp) only forwards to these.
#pragma once

#include <gst/video/video.h>

#include <optional>
#include <string>

#include "convert/chroma_guide_planes.h"
#include "convert/chroma_shift_planes.h"
#include "convert/sample_convert.h"
#include "convert/test_pattern_picture.h"
#include "frame/frame_driver.h"
#include "presets/presets.h"
#include "frame/work_buffers.h"

namespace trelvane::gstreamer {

// The properties' values: the filter settings as the properties hold them,
// the line as chosen (auto included), and the preset last set (null: none).
// Setting a preset sets mode, strength, noise and the guided smoothing, so
// later explicit values override it.
struct ElementSettings {
    FilterSettings values = DefaultStreamSettings();
    LineChoice line = LineChoice::kAuto;
    const FilterPreset* preset = nullptr;
    ChromaOffset chromaDelay;  // shifted back before filtering

    void ChoosePreset(const FilterPreset* chosen);
    FilterSettings ForFrame() const;
};

// One element's frames: the negotiated format's conversion tables and the
// work buffers, both kept between frames.
class FrameFilter {
public:
    void SetFormat(const GstVideoInfo& info);
    // True when frames of the format with these settings leave the filter
    // exactly as they came (ChangesFrame, and no chroma delay): always for a
    // format without chroma (GRAY8).
    bool LeavesAlone(const FilterSettings& settings, ChromaOffset delay) const;
    // Filters a frame of the format in place, the chroma delay shifted back
    // first; the frame is untouched unless the result is kDone. kDoesNotFit:
    // a plane's rows are shorter than its samples or run past the memory
    // mapped for it (`problem` says which).
    enum class Result { kDone, kNoMemory, kDoesNotFit };
    Result Filter(GstVideoFrame& frame, const FilterSettings& settings, ChromaOffset delay, std::string& problem);
    void Release();

private:
    bool hasChroma_ = false;
    int width_ = 0;
    ChromaGrid grid_;
    std::optional<ConversionTables> tables_;
    WorkBuffers buffers_;
    TestPatternPicture testPattern_;
    ChromaScratch chromaScratch_;  // the shift's and the smoothing's, kept between frames
};

}  // namespace trelvane::gstreamer
