// A picture's chroma planes moved against its luma by a fraction of a pixel
// across and of a line down: the correction for a capture whose colour lies
// beside the picture it belongs to, applied before any filtering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/chroma_planes.h"
#include "kernels/shift/chroma_shift.h"

namespace trelvane {

// Where a picture's chroma lies against its luma, in 1/64 of a pixel to the
// right and 1/64 of a line down; a line is a field's line on interlaced
// pictures (two rows of the frame), a row on progressive ones. Shifting by it
// puts the chroma back on the luma.
constexpr int kOffsetStepsPerPixel = 64;  // steps of a ChromaOffset in a pixel (a line)

struct ChromaOffset {
    int across = 0;
    int down = 0;
    bool operator==(const ChromaOffset&) const = default;
};

// The largest offsets the tool and the element take: pixels across, lines down.
constexpr int kMaxOffsetAcross = 16;
constexpr int kMaxOffsetDown = 4;

// An offset as users write it: pixels right and, after a comma, lines down
// ("1.5", "-0.75", "2,1"; decimals and a sign allowed), within the limits
// above, rounded to 1/64. False when the text is not one.
bool ParseChromaOffset(std::string_view text, ChromaOffset& offset);
// And back, to two decimals at most ("1.52,1"; "0" for none).
std::string FormatChromaOffset(ChromaOffset offset);

// How the chroma samples of a picture are laid out, beyond ChromaPlanes.
struct ChromaGrid {
    // Bits of a sample's code, 8..16, for unsigned codes; 0 for the host's
    // signed YC48 chroma (two bytes, centred on 0).
    int depth = 8;
    int rowsPerChromaRow = 1;  // 2 for 4:2:0, whose chroma rows stand for two rows (4 for 4:1:0)
    bool interlaced = false;   // rows alternate between two fields
};

// Work memory of ShiftChromaPlanes, grown on first use and kept.
struct ShiftScratch {
    std::vector<int16_t> plane;
    std::vector<int16_t> lines;
};

// Takes the offset out of Cb and Cr in place: every sample becomes the plane
// interpolated where the offset says its colour lies (four-tap cubic, flat
// colour kept exactly; samples beyond the picture's edges repeat the edge
// ones; on interlaced pictures each field keeps to its own rows). A shift
// across is counted in the plane's samples (1/2 of the offset for 4:2:x,
// 1/4 for 4:1:1), rounded to 1/64 of a sample, and down in its lines of a
// field. Throws std::bad_alloc when the scratch cannot grow; the planes are
// untouched then.
void ShiftChromaPlanes(const ChromaPlanes& planes, const ChromaGrid& grid, ChromaOffset offset,
                       ShiftScratch& scratch, const ShiftKernels& kernels = ProcessShiftKernels());

}  // namespace trelvane
