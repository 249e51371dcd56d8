// One y4m frame filtered in place, the same way for the stream, preview and
// the demo: the chroma planes of every layout moved back onto the luma when
// the capture's colour is displaced (convert/chroma_shift_planes.h), then
// straight through the frame driver (convert/chroma_planes.h), luma
// untouched; with the test pattern, the whole picture replaced by the
// pattern as convert/test_pattern_picture.h draws it for every integration.
#pragma once

#include <cstdint>
#include "convert/chroma_shift_planes.h"
#include "convert/sample_convert.h"
#include "convert/test_pattern_picture.h"
#include "frame/frame_driver.h"
#include "frame/work_buffers.h"
#include "io/y4m.h"

namespace trelvane::cli {

// Whether frames of this stream change at all with these settings
// (ChangesFrame) or this chroma delay; never for mono, which has no chroma.
bool ChangesFrames(const Y4mHeader& header, const FilterSettings& settings, ChromaOffset delay = {});

// Interlaced streams (It, Ib, Im): each field's rows keep to themselves when
// chroma is shifted down or measured.
bool IsInterlaced(const Y4mHeader& header);

// Frames a second from the F tag, or 0 when it is missing or 0:0.
double FrameRate(const Y4mHeader& header);

// How the stream's chroma samples lie, for shifting and measuring them.
ChromaGrid ChromaGridOf(const Y4mHeader& header);

// The planes of a frame of the stream at `frame`.
PicturePlanes PictureOf(const Y4mHeader& header, const Y4mFrameLayout& layout, uint8_t* frame);

// One worker's filter: the settings of a stream and the driver's work
// buffers for its frames.
class Y4mFrameFilter {
public:
    // delay: where the capture's colour lies against its luma; the chroma is
    // shifted back by it before it is filtered (not on the test pattern).
    Y4mFrameFilter(const Y4mHeader& header, const ConversionTables& tables, const FilterSettings& settings,
                   ChromaOffset delay = {});
    ~Y4mFrameFilter();
    Y4mFrameFilter(const Y4mFrameFilter&) = delete;
    Y4mFrameFilter& operator=(const Y4mFrameFilter&) = delete;

    // False when the memory for the work buffers (or the test pattern or
    // the shift) could not be had; the frame is unchanged then.
    bool Filter(uint8_t* frame);

private:
    Y4mHeader header_;
    Y4mFrameLayout layout_;
    const ConversionTables& tables_;
    FilterSettings settings_;
    ChromaOffset delay_;
    ChromaGrid grid_;
    WorkBuffers buffers_;
    TestPatternPicture testPattern_;
    ShiftScratch shiftScratch_;
};

}  // namespace trelvane::cli
