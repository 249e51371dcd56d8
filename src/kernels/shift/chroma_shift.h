// Fractional shifts of chroma lines: a four-tap cubic interpolator whose taps
// sum to exactly one, so that flat colour stays flat, with the samples beyond
// a line's ends taken as its end samples.
//
// The two kernels have a portable form, the model, and on x86 vector forms
// (SSE2, and AVX2 outside Windows) with the same results, chosen through a
// table built from a CPU-feature mask as the packed kernels are.
#pragma once

#include <cstdint>

namespace trelvane {

// A shift is counted in steps of 1/64 of a sample (of a line, vertically).
constexpr int kShiftStepsPerSample = 64;
// The taps are Q14: they sum to 16384.
constexpr int kShiftTapBits = 14;

// How a shift by whole + phase/64 samples takes its output: sample k
// interpolates the source at k + whole + phase/64 from the four source
// samples k + whole - 1 .. k + whole + 2, weighted by taps[0..3] (Keys'
// cubic convolution, a = -1/2: exact for quadratics, overshooting a hard
// step by at most 1/16 of it at half a sample).
struct ShiftTaps {
    int whole = 0;
    int16_t taps[4] = {0, 1 << kShiftTapBits, 0, 0};  // each within -1024 .. 16384
};

// The taps of a shift by steps/64 samples, any sign; positive takes every
// sample from further right (further down), which moves the content left
// (up). Integer arithmetic only: the same taps on every machine.
ShiftTaps ShiftTapsFor(int steps);

// dst[k] = src interpolated at k + shift for k = 0 .. n-1, a source index
// below 0 or above n-1 reading src[0] or src[n-1]. Rounded to nearest (halves
// up) and saturated to 16 bits. dst and src must not overlap; n <= 0 does
// nothing.
void ShiftLine(int16_t* dst, const int16_t* src, int n, const ShiftTaps& taps);

// dst[k] = sum of taps[j] * lines[j][k] for k = 0 .. n-1, rounded and
// saturated as ShiftLine: the vertical form, the caller handing over the four
// lines around the source position (edge lines repeated). dst may be one of
// the lines.
void BlendFourLines(int16_t* dst, const int16_t* const lines[4], int n, const ShiftTaps& taps);

// ShiftLine's outputs k = from .. to-1 alone (0 <= from <= to <= n), and the
// outputs whose four source samples all lie inside the line, [*inFrom,
// *inTo): the vector forms take those and leave the rest to this.
void ShiftLinePart(int16_t* dst, const int16_t* src, int n, const ShiftTaps& taps, int from, int to);
void ShiftInterior(int n, const ShiftTaps& taps, int& inFrom, int& inTo);

// One realisation of the two kernels.
struct ShiftKernels {
    uint32_t cpuFeatures;  // the levels (kCpuSse2, ...) whose forms it holds
    decltype(&ShiftLine) shiftLine;
    decltype(&BlendFourLines) blendFourLines;
};

// The portable forms, then each level of the mask that this build has and
// this processor runs.
ShiftKernels ShiftKernelsFor(uint32_t cpuMask);
// For every level this processor runs, built once per process.
const ShiftKernels& ProcessShiftKernels();

namespace sse2 {
bool UseShiftKernels(ShiftKernels& kernels);
}
namespace avx2 {
bool UseShiftKernels(ShiftKernels& kernels);
}

}  // namespace trelvane
