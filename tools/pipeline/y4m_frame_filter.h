// One y4m frame filtered in place, the same way for the stream, preview and
// the demo: the chroma planes of every layout straight through the frame
// driver (convert/chroma_planes.h), luma untouched; with the test pattern,
// the whole picture replaced by the pattern as convert/test_pattern_picture.h draws
// it for every integration. The pictures of a decoded capture file go the
// same way, through the same PictureFilter.
#pragma once

#include <cstdint>
#include <string>

#include "convert/sample_convert.h"
#include "convert/test_pattern_picture.h"
#include "frame/frame_driver.h"
#include "frame/work_buffers.h"
#include "io/y4m.h"

namespace trelvane::cli {

// Whether frames of this stream change at all with these settings
// (ChangesFrame): never for mono, which has no chroma.
bool ChangesFrames(const Y4mHeader& header, const FilterSettings& settings);

// The note on a stream whose frames pass through without chroma (`format`
// names their kind: "Cmono", "gray"), or whose samples are finer than the
// filter's units; "" when there is nothing to say.
std::string FilterNote(bool hasChroma, const std::string& format, SampleScale scale, bool changes);

// One worker's filter for pictures of any layout: the settings of a stream,
// the driver's work buffers and the test pattern kept from frame to frame.
class PictureFilter {
public:
    PictureFilter(const ConversionTables& tables, const FilterSettings& settings);
    ~PictureFilter();
    PictureFilter(const PictureFilter&) = delete;
    PictureFilter& operator=(const PictureFilter&) = delete;

    // The chroma planes filtered, or the picture replaced by the test
    // pattern; false when the memory for that could not be had (the picture
    // is unchanged then).
    bool Filter(const PicturePlanes& picture);

private:
    const ConversionTables& tables_;
    FilterSettings settings_;
    WorkBuffers buffers_;
    TestPatternPicture testPattern_;
};

// One worker's filter for the frames of a y4m stream.
class Y4mFrameFilter {
public:
    Y4mFrameFilter(const Y4mHeader& header, const ConversionTables& tables, const FilterSettings& settings);
    Y4mFrameFilter(const Y4mFrameFilter&) = delete;
    Y4mFrameFilter& operator=(const Y4mFrameFilter&) = delete;

    // False when the memory for the work buffers (or the test pattern)
    // could not be had; the frame is unchanged then.
    bool Filter(uint8_t* frame);

private:
    Y4mHeader header_;
    Y4mFrameLayout layout_;
    FilterSettings settings_;
    PictureFilter filter_;
};

}  // namespace trelvane::cli
