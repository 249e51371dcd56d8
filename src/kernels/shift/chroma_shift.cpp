// The fractional chroma shift: cubic taps in fixed point, lines across and down.
#include "kernels/shift/chroma_shift.h"

#include <algorithm>

#include "kernels/cpu_features.h"
#include "kernels/scalar/fixed_point.h"

namespace trelvane {

namespace {

constexpr int32_t kOne = int32_t{1} << kShiftTapBits;
constexpr int32_t kHalf = kOne / 2;

// |sum| <= 32768 * 1.25 * 16384 + 8192: well inside 32 bits.
inline int16_t Round(int32_t sum) { return Saturate16((sum + kHalf) >> kShiftTapBits); }

inline int Clamp(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

ShiftTaps ShiftTapsFor(int steps) {
    // Floor division: the phase lies in 0 .. 63 for either sign.
    int whole = steps / kShiftStepsPerSample;
    int p = steps % kShiftStepsPerSample;
    if (p < 0) {
        p += kShiftStepsPerSample;
        --whole;
    }
    // Keys' weights at t = p/64, times 2 * 64^3, are these integers; they sum
    // to 2 * 64^3 for every p. One Q14 unit is 32 of them.
    const int32_t p2 = p * p;
    const int32_t p3 = p2 * p;
    const int32_t scaled[4] = {-p3 + 128 * p2 - 4096 * p, 3 * p3 - 320 * p2 + 524288,
                               -3 * p3 + 256 * p2 + 4096 * p, p3 - 64 * p2};
    ShiftTaps t;
    t.whole = whole;
    int32_t sum = 0;
    int32_t taps[4];
    for (int j = 0; j < 4; ++j) {
        taps[j] = (scaled[j] + 16) >> 5;
        sum += taps[j];
    }
    // Rounding may leave the sum a unit or two off one: the nearer of the two
    // middle taps takes the difference, so flat input comes out unchanged.
    taps[p < kShiftStepsPerSample / 2 ? 1 : 2] += kOne - sum;
    // Each lies within -1024 .. 16384: 16-bit taps, so that 16 x 16-bit
    // products can be formed as vector multiplies.
    for (int j = 0; j < 4; ++j) t.taps[j] = static_cast<int16_t>(taps[j]);
    return t;
}

void ShiftInterior(int n, const ShiftTaps& taps, int& inFrom, int& inTo) {
    // k + whole - 1 >= 0 and k + whole + 2 <= n - 1. Shifts are far below
    // the int range (steps / 64), so these sums cannot overflow.
    inFrom = std::min(n, std::max(0, 1 - taps.whole));
    inTo = std::max(inFrom, std::min(n, n - 2 - taps.whole));
}

void ShiftLinePart(int16_t* dst, const int16_t* src, int n, const ShiftTaps& taps, int from, int to) {
    const int16_t t0 = taps.taps[0], t1 = taps.taps[1], t2 = taps.taps[2], t3 = taps.taps[3];
    int inFrom = 0, inTo = 0;
    ShiftInterior(n, taps, inFrom, inTo);
    for (int k = from; k < to; ++k) {
        const int i = k + taps.whole;
        if (k >= inFrom && k < inTo) {
            const int16_t* s = src + (i - 1);
            dst[k] = Round(t0 * s[0] + t1 * s[1] + t2 * s[2] + t3 * s[3]);
        } else {
            dst[k] = Round(t0 * src[Clamp(i - 1, n)] + t1 * src[Clamp(i, n)] + t2 * src[Clamp(i + 1, n)] +
                           t3 * src[Clamp(i + 2, n)]);
        }
    }
}

void ShiftLine(int16_t* dst, const int16_t* src, int n, const ShiftTaps& taps) {
    if (n > 0) ShiftLinePart(dst, src, n, taps, 0, n);
}

void BlendFourLines(int16_t* dst, const int16_t* const lines[4], int n, const ShiftTaps& taps) {
    const int16_t *a = lines[0], *b = lines[1], *c = lines[2], *d = lines[3];
    const int16_t t0 = taps.taps[0], t1 = taps.taps[1], t2 = taps.taps[2], t3 = taps.taps[3];
    for (int k = 0; k < n; ++k) dst[k] = Round(t0 * a[k] + t1 * b[k] + t2 * c[k] + t3 * d[k]);
}

ShiftKernels ShiftKernelsFor(uint32_t cpuMask) {
    ShiftKernels k{0, ShiftLine, BlendFourLines};
    const uint32_t levels = cpuMask & ProcessorCpuFeatures();
    if ((levels & kCpuSse2) != 0 && sse2::UseShiftKernels(k)) k.cpuFeatures |= kCpuSse2;
    if ((levels & kCpuAvx2) != 0 && avx2::UseShiftKernels(k)) k.cpuFeatures |= kCpuAvx2;
    return k;
}

const ShiftKernels& ProcessShiftKernels() {
    static const ShiftKernels kernels = ShiftKernelsFor(kCpuAll);
    return kernels;
}

}  // namespace trelvane
