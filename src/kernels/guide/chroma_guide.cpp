// The guided chroma kernels in their portable form, the model of the vector forms.
#include "kernels/guide/chroma_guide.h"

#include <algorithm>
#include <cstdlib>

#include "kernels/cpu_features.h"

namespace trelvane {

namespace {

inline int Clamp(int v, int top) { return v < 0 ? 0 : (v > top ? top : v); }

}  // namespace

int WindowQuotient(int sum, int count) {
    // The divisor grows with the count only past 24 neighbours: count 30 gives d = 60, so a sum of
    // 15 yields (30 + 30) / 60 = 1, while count 10 keeps d = 49.
    const int d = GuideDivisor(count);
    // round(2 sum / d), halves up: (2 sum + d / 2) / d, exactly so for odd d
    // too (2 sum / 49 is never an odd multiple of 1/2).
    return (2 * sum + d / 2) / d;
}

void CombRow(int16_t* dst, const int16_t* const rows[3], const int16_t* const luma[3], int n, const CombGate& gate) {
    const int16_t *u = rows[0], *c = rows[1], *d = rows[2];
    const int16_t *gu = luma[0], *g = luma[1], *gd = luma[2];
    for (int k = 0; k < n; ++k) {
        // The colour gate compares the rows above and below with each other, not with the centre;
        // every bound is inclusive.
        const bool open = std::abs(gu[k] - g[k]) <= gate.luma && std::abs(gd[k] - g[k]) <= gate.luma &&
                          std::abs(u[k] - d[k]) <= gate.chroma;
        // Example: u = 100, c = 104, d = 108 gives (100 + 208 + 108 + 2) >> 2 = 104.
        dst[k] = open ? static_cast<int16_t>((u[k] + 2 * c[k] + d[k] + 2) >> 2) : c[k];
    }
}

void WindowRow(int16_t* cbOut, int16_t* crOut, const int16_t* const cb[kGuideSpan],
               const int16_t* const cr[kGuideSpan], const int16_t* const luma[kGuideSpan], int n,
               const WindowGate& gate) {
    constexpr int r = kGuideRadius;
    for (int k = 0; k < n; ++k) {
        // The centre's own differences are zero, so with non-negative gates it always counts and
        // count is at least 1.
        const int b0 = cb[r][k], r0 = cr[r][k], g0 = luma[r][k];
        int count = 0, sb = 0, sr = 0;
        for (int dy = 0; dy < kGuideSpan; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const int db = cb[dy][k + dx] - b0;
                const int dr = cr[dy][k + dx] - r0;
                // Each row is read from k - 3 to k + 3, hence the edge padding the caller must
                // supply.
                if (std::abs(db) + std::abs(dr) <= gate.colour && std::abs(luma[dy][k + dx] - g0) <= gate.luma) {
                    ++count;
                    sb += db;
                    sr += dr;
                }
            }
        }
        // Rounding the magnitude and then restoring the sign sends halves away from zero: sb = -15
        // with count 30 gives qb = 1, so the result is b0 - 1.
        const int qb = WindowQuotient(std::abs(sb), count);
        const int qr = WindowQuotient(std::abs(sr), count);
        cbOut[k] = static_cast<int16_t>(Clamp(b0 + (sb < 0 ? -qb : qb), gate.maxCode));
        crOut[k] = static_cast<int16_t>(Clamp(r0 + (sr < 0 ? -qr : qr), gate.maxCode));
    }
}

void SnapRow(int16_t* cbOut, int16_t* crOut, const int16_t* cb, const int16_t* cr, const int16_t* luma, int n,
             const SnapGate& gate) {
    constexpr int r = kGuideRadius;
    for (int k = 0; k < n; ++k) {
        const int g = luma[k];
        // Ties go to the right (+1).
        const int side = std::abs(g - luma[k - r]) < std::abs(g - luma[k + r]) ? -1 : 1;
        bool open = std::abs(luma[k - r] - luma[k + r]) >= gate.edge && std::abs(luma[k - 1] - g) < gate.near &&
                    std::abs(luma[k + 1] - g) < gate.near &&
                    std::abs(cb[k - r] - cb[k + r]) + std::abs(cr[k - r] - cr[k + r]) >= gate.step;
        // Only the kGuideRadius samples on the chosen side must stay within `run` of the centre's
        // luma.
        for (int j = 1; j <= r; ++j) open = open && std::abs(luma[k + side * j] - g) < gate.run;
        const int16_t* const planes[2] = {cb, cr};
        int16_t* const outs[2] = {cbOut, crOut};
        for (int p = 0; p < 2; ++p) {
            const int16_t* c = planes[p];
            const int lo = std::min(c[k - r], c[k + r]) - gate.slack, hi = std::max(c[k - r], c[k + r]) + gate.slack;
            // Only source rows are read, so the outputs written for earlier k never change later
            // decisions.
            outs[p][k] = open && lo <= c[k] && c[k] <= hi ? c[k + side * r] : c[k];
        }
    }
}

GuideKernels GuideKernelsFor(uint32_t cpuMask) {
    // The portable forms come first; each level that installs its forms replaces entries and adds
    // its bit to cpuFeatures.
    GuideKernels k{0, CombRow, WindowRow, SnapRow};
    const uint32_t levels = cpuMask & ProcessorCpuFeatures();
    if ((levels & kCpuSse2) != 0 && sse2::UseGuideKernels(k)) k.cpuFeatures |= kCpuSse2;
    if ((levels & kCpuAvx2) != 0 && avx2::UseGuideKernels(k)) k.cpuFeatures |= kCpuAvx2;
    return k;
}

const GuideKernels& ProcessGuideKernels() {
    // A function-local static, built on the first call only.
    static const GuideKernels kernels = GuideKernelsFor(kCpuAll);
    return kernels;
}

}  // namespace trelvane
