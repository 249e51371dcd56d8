// Luma-guided chroma smoothing over rows of 16-bit codes: a vertical comb
// against cross-colour, gated by luma and by the colour it would average,
// a 7 x 7 window that averages Cb and Cr over the neighbours of like
// colour and like luma, and a snap that moves a soft chroma edge onto the
// luma edge it belongs to.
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

// The snap's gates, in codes (the defaults: of 8 bits): a luma step of at least `edge` between the
// samples kGuideRadius to each side; luma within `near` of the sample's own
// on both neighbours, and within `run` on all kGuideRadius samples toward
// the side whose luma is the closer; a colour step (|dCb| + |dCr| between
// those two samples) of at least `step`; and the sample's own code within
// `slack` of that plane's step.
struct SnapGate {
    int16_t edge = 16;
    int16_t near = 12;
    int16_t run = 4;
    int16_t step = 8;
    int16_t slack = 1;
};

// For k = 0 .. n-1 (each row readable from sample -kGuideRadius to
// n - 1 + kGuideRadius, luma the guide's row): where the gates open, the
// sample of each plane whose code lies within its step takes the code
// kGuideRadius samples away on the side of the closer luma (the right one
// when both are as close); elsewhere it stays. Only the sources are read.
// The outputs must not overlap the sources.
void SnapRow(int16_t* cbOut, int16_t* crOut, const int16_t* cb, const int16_t* cr, const int16_t* luma, int n,
             const SnapGate& gate);

// One realisation of the three kernels.
struct GuideKernels {
    uint32_t cpuFeatures;  // the levels (kCpuSse2, ...) whose forms it holds
    decltype(&CombRow) combRow;
    decltype(&WindowRow) windowRow;
    decltype(&SnapRow) snapRow;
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
