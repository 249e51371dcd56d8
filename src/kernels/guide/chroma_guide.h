// Luma-guided chroma smoothing over rows of 16-bit codes: a vertical comb
// against cross-colour, gated by luma and by the colour it would average,
// and a 7 x 7 window that averages Cb and Cr over the neighbours of like
// colour and like luma.
//
// Codes are unsigned sample codes of up to 12 bits held in 16-bit lanes, so
// that every difference and every sum below fits them. The kernels have a
// portable form, the model, and on x86 vector forms (SSE2, and AVX2 outside
// Windows) with the same results, chosen through a table built from a
// CPU-feature mask as the shift kernels are.
#pragma once

#include <cstdint>

namespace trelvane {

// The window reaches this many samples across and rows down on each side.
constexpr int kGuideRadius = 3;
constexpr int kGuideSpan = 2 * kGuideRadius + 1;       // 7
constexpr int kGuideWindow = kGuideSpan * kGuideSpan;  // 49
// The largest colour threshold the window takes: every sum of 48 masked
// differences (each within the threshold) stays in 16 bits.
constexpr int kGuideMaxThreshold = 668;
// The largest code the kernels take.
constexpr int kGuideMaxCode = 4095;

// The comb's gates: a sample is combed only where the luma above and below
// (in its field) is within `luma` of its own and the colours above and below
// are within `chroma` of each other.
struct CombGate {
    int16_t luma = 8;
    int16_t chroma = 32;
};

// dst[k] = (up[k] + 2 centre[k] + down[k] + 2) >> 2 where the gates open,
// else centre[k], for k = 0 .. n-1. rows: up, centre, down; luma the same
// rows of the guide. dst must not overlap the sources.
void CombRow(int16_t* dst, const int16_t* const rows[3], const int16_t* const luma[3], int n, const CombGate& gate);

// The window's settings: a neighbour counts where its |dCb| + |dCr| is at
// most `colour` (0 .. kGuideMaxThreshold) and its |dLuma| at most `luma`;
// results are clamped to 0 .. maxCode.
struct WindowGate {
    int16_t colour = 8;
    int16_t luma = 16;
    int16_t maxCode = 255;
};

// For k = 0 .. n-1, with the seven rows of each plane around the output row
// (rows[3] the output row's own; each row readable from sample -3 to n + 2):
// n_k neighbours of the 49 count (the centre always does), sb and sr their
// summed differences from the centre's Cb and Cr, and
//   cbOut[k] = Cb + round(2 sb / max(2 n_k, 49)), halves away from zero,
// and crOut likewise, clamped. The outputs must not overlap the sources.
void WindowRow(int16_t* cbOut, int16_t* crOut, const int16_t* const cb[kGuideSpan],
               const int16_t* const cr[kGuideSpan], const int16_t* const luma[kGuideSpan], int n,
               const WindowGate& gate);

// The window's divisor for `count` neighbours: max(2 count, 49).
constexpr int GuideDivisor(int count) { return 2 * count > kGuideWindow ? 2 * count : kGuideWindow; }

// The rounded quotient of the window for a sum of magnitude `sum` (at most
// 48 * kGuideMaxThreshold) over `count` neighbours (1 .. 49):
// round(2 sum / GuideDivisor(count)), halves up.
int WindowQuotient(int sum, int count);

// One realisation of the two kernels.
struct GuideKernels {
    uint32_t cpuFeatures;  // the levels (kCpuSse2, ...) whose forms it holds
    decltype(&CombRow) combRow;
    decltype(&WindowRow) windowRow;
};

// The portable forms, then each level of the mask that this build has and
// this processor runs.
GuideKernels GuideKernelsFor(uint32_t cpuMask);
// For every level this processor runs, built once per process.
const GuideKernels& ProcessGuideKernels();

namespace sse2 {
bool UseGuideKernels(GuideKernels& kernels);
}
namespace avx2 {
bool UseGuideKernels(GuideKernels& kernels);
}

}  // namespace trelvane
