// Luma-guided chroma smoothing of a picture's chroma planes: the chroma noise
// measured once over the frame, a vertical comb against cross-colour within
// each field, a 7 x 7 window that averages each sample's colour with its
// neighbours of like colour and like luma, and a snap of soft chroma edges
// onto the luma edges beside them (kernels/guide/chroma_guide.h). Luma is
// read as the guide and never written.
//
// And the whole chroma route of a picture in one call: the chroma delay
// shifted back, the band-limit, then this stage.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/chroma_shift_planes.h"
#include "convert/test_pattern_picture.h"
#include "frame/filter_settings.h"
#include "kernels/guide/chroma_guide.h"

namespace trelvane {

// Work memory of GuideChromaPlanes, grown on first use and kept: after the
// first frame of a size, a stream allocates nothing.
struct GuideScratch {
    std::vector<int16_t> planes;   // luma, Cb, Cr and the combed Cb, Cr, each with a margin of 3
    std::vector<int16_t> rows;     // the window's two output rows (with margins) and the snap's
    std::vector<int16_t> columns;  // the noise measure's column sums
    std::vector<int32_t> blocks;   // and its block sums
};

// The deepest codes the stage works in: deeper samples are smoothed in their
// top 10 bits, and each sample changes by a multiple of their last step (a
// sample the stage leaves alone keeps its code).
constexpr int kGuideWorkDepth = 10;
static_assert((1 << kGuideWorkDepth) - 1 <= kGuideMaxCode);

// The chroma noise of a plane of codes (samples x rows, `stride` apart), in
// 1/16 of a code: e = |c[r] - (c[r-2] + c[r+2]) / 2| for rows 2 .. rows-3
// (two rows apart: the same field of an interlaced picture), its mean over
// each whole 8 x 8 block of those, the 10 % quantile of the block means
// (the ((blocks - 1) / 10)-th smallest, counted from 0), times 1.1974,
// rounded once. 0 without a whole block. Codes up to 2^kGuideWorkDepth - 1;
// `columns` and `blocks` hold the column and block sums.
int ChromaNoiseSixteenths(const int16_t* plane, std::ptrdiff_t stride, int samples, int rows,
                          std::vector<int16_t>& columns, std::vector<int32_t>& blocks);

// The window's colour threshold for a strength `guide` and a measured noise
// (1/16 code) in codes of `depth` bits: guide quarters of the noise, rounded,
// at least 8 codes of 8 bits, at most kGuideMaxThreshold.
int GuideThreshold(int guide, int noiseSixteenths, int depth);

// The steps of the stage: the window's strength (0: the stage is off), and
// the comb before it and the snap after it on or off (the snap is left out
// on 4:1:1 chroma, whose guide holds one luma sample in four).
struct GuideSteps {
    int guide = 0;
    bool comb = true;
    bool snap = true;
};
constexpr GuideSteps GuideStepsOf(const FilterSettings& settings) {
    return {settings.guide, settings.comb != 0, settings.snap != 0};
}

// The stage on the picture's chroma planes in place (nothing when
// steps.guide <= 0); grid.depth 8 .. 16 (YC48's signed chroma is
// not taken: nothing is done for depth 0). Luma row and sample for chroma
// sample (x, r): x * pixelsPerSample and r * rowsPerChromaRow, in the same
// field on interlaced pictures. Memory is had first: a std::bad_alloc leaves
// the planes untouched.
void GuideChromaPlanes(const PicturePlanes& picture, const ChromaGrid& grid, const GuideSteps& steps,
                       GuideScratch& scratch, const GuideKernels& kernels = ProcessGuideKernels());

// The scratch of every chroma stage of a route.
struct ChromaScratch {
    ShiftScratch shift;
    GuideScratch guide;
};

// A picture's chroma put back on its luma, filtered and smoothed: shifted
// back by `delay`, then through FilterChromaPlanes when the settings filter
// rows, then GuideChromaPlanes when they guide (no test pattern). The memory
// for all of it is had first, so a failure (false) leaves the planes
// untouched.
bool ShiftFilterAndGuideChroma(const PicturePlanes& picture, const ChromaGrid& grid, ChromaOffset delay,
                               const ConversionTables& tables, const FilterSettings& settings, WorkBuffers& buffers,
                               ChromaScratch& scratch);

}  // namespace trelvane
