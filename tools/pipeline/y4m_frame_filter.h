// One y4m frame filtered in place, the same way for the stream, preview and
// the demo: the chroma planes of every layout moved back onto the luma when
// the capture's colour is displaced (convert/chroma_shift_planes.h), then
// straight through the frame driver (convert/chroma_planes.h), then smoothed
// with the luma as guide (convert/chroma_guide_planes.h), luma untouched; with the test pattern, the whole picture replaced by the
// pattern as convert/test_pattern_picture.h draws it for every integration.
// The pictures of a decoded capture file go the same way, through the same
// PictureFilter.
#pragma once

#include <cstdint>
#include <string>

#include "convert/chroma_guide_planes.h"
#include "convert/chroma_shift_planes.h"
#include "convert/sample_convert.h"
#include "convert/test_pattern_picture.h"
#include "frame/frame_driver.h"
#include "frame/work_buffers.h"
#include "io/y4m.h"

namespace trelvane::cli {

// Whether pictures `width` pixels wide change at all with these settings
// (ChangesFrame) or this chroma delay; never without chroma.
bool ChangesPictures(const FilterSettings& settings, int width, bool hasChroma, ChromaOffset delay);

// Whether the settings take chroma through the filter's YC48 units: the
// band-limit or the test pattern (the guided smoothing works in the
// samples' own codes).
bool RoundsToYc48(const FilterSettings& settings, int width);

// The same for the frames of a y4m stream.
bool ChangesFrames(const Y4mHeader& header, const FilterSettings& settings, ChromaOffset delay = {});

// Interlaced streams (It, Ib, Im): each field's rows keep to themselves when
// chroma is shifted down or measured.
bool IsInterlaced(const Y4mHeader& header);

// How the stream's chroma samples lie, for shifting and measuring them.
ChromaGrid ChromaGridOf(const Y4mHeader& header);

// The planes of a frame of the stream at `frame`.
PicturePlanes PictureOf(const Y4mHeader& header, const Y4mFrameLayout& layout, uint8_t* frame);

// The note on a stream whose frames pass through without chroma (`format`
// names their kind: "Cmono", "gray"), or whose samples are finer than the
// filter's units (`changes`: RoundsToYc48; a shift or the guided smoothing
// alone keeps every code's precision); "" when there is nothing to say.
std::string FilterNote(bool hasChroma, const std::string& format, SampleScale scale, bool changes);

// One worker's filter for pictures of any layout: the settings of a stream,
// the chroma delay shifted back first, the driver's work buffers, the
// shift's and the smoothing's scratch and the test pattern kept from frame
// to frame.
class PictureFilter {
public:
    // grid: how the stream's chroma lies; delay: where its colour lies
    // against its luma (shifted back before the filter, not on the test
    // pattern).
    PictureFilter(const ConversionTables& tables, const FilterSettings& settings, const ChromaGrid& grid = {},
                  ChromaOffset delay = {});
    ~PictureFilter();
    PictureFilter(const PictureFilter&) = delete;
    PictureFilter& operator=(const PictureFilter&) = delete;

    // The chroma planes shifted, filtered and smoothed, or the picture replaced by the
    // test pattern; false when the memory for that could not be had (the
    // picture is unchanged then).
    bool Filter(const PicturePlanes& picture);

private:
    const ConversionTables& tables_;
    FilterSettings settings_;
    ChromaGrid grid_;
    ChromaOffset delay_;
    WorkBuffers buffers_;
    ChromaScratch chromaScratch_;
    TestPatternPicture testPattern_;
};

// One worker's filter for the frames of a y4m stream.
class Y4mFrameFilter {
public:
    Y4mFrameFilter(const Y4mHeader& header, const ConversionTables& tables, const FilterSettings& settings,
                   ChromaOffset delay = {});
    Y4mFrameFilter(const Y4mFrameFilter&) = delete;
    Y4mFrameFilter& operator=(const Y4mFrameFilter&) = delete;

    // False when the memory for the work buffers (or the test pattern or
    // the shift) could not be had; the frame is unchanged then.
    bool Filter(uint8_t* frame);

private:
    Y4mHeader header_;
    Y4mFrameLayout layout_;
    FilterSettings settings_;
    ChromaOffset delay_;
    PictureFilter filter_;
};

}  // namespace trelvane::cli
