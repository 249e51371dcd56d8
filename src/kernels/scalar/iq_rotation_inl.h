// Per-sample rules of the scalar rotation and blends (32-bit arithmetic, low
// 16 bits stored). Settings arrive as the host passes them and may lie outside
// the declared ranges, so every product and sum that involves them wraps.
#pragma once

#include "kernels/scalar/fixed_point.h"

namespace trelvane {

inline void RotateToIQSample(int16_t& crToI, int16_t& cbToQ) {
    const int32_t cr = crToI;
    const int32_t cb = cbToQ;
    crToI = Low16((kIFromCr * cr + kIFromCb * cb + 8192) >> 14);
    cbToQ = Low16((kQFromCr * cr + kQFromCb * cb + 8192) >> 14);
}

inline void RotateFromIQSample(int16_t& iToCr, int16_t& qToCb) {
    const int32_t i = iToCr;
    const int32_t q = qToCb;
    iToCr = Low16((kCrFromI * i + kCrFromQ * q + 8192) >> 14);
    qToCb = Low16((kCbFromQ * q + kCbFromI * i + 8192) >> 14);
}

inline int16_t BlendSample(int16_t filtered, int16_t detail, int32_t twiceStrength) {
    const int32_t difference = int32_t{detail} - filtered;
    return Low16(WrapAdd(filtered, WrapMul(difference, twiceStrength) >> 6));
}

// Cores a difference: magnitudes up to 4t/5 (t the noise) give 0, up to t
// are ramped in with slope 5, t or more pass whole.
inline int32_t CoreDifference(int32_t difference, int32_t noise) {
    if (difference > 0) {
        if (difference >= noise) return difference;
        const int32_t ramp = WrapSub(WrapMul(5, difference), WrapMul(4, noise));
        return ramp > 0 ? ramp : 0;
    }
    // No difference stays none, also for a noise so large that 4t wraps.
    if (difference == 0) return 0;
    if (int64_t{difference} <= -int64_t{noise}) return difference;
    const int32_t ramp = WrapAdd(WrapMul(5, difference), WrapMul(4, noise));
    return ramp < 0 ? ramp : 0;
}

inline int16_t BlendCoredSample(int16_t filtered, int16_t detail, int32_t twiceStrength, int32_t noise) {
    const int32_t cored = CoreDifference(int32_t{detail} - filtered, noise);
    return Low16(WrapAdd(filtered, WrapMul(cored, twiceStrength) >> 6));
}

}  // namespace trelvane
