// Scalar I/Q rotation and detail restore.
#pragma once

#include <cstdint>

namespace trelvane {

// Q14 rotation matrices: (Cr, Cb) -> (I, Q), and back.
inline constexpr int32_t kIFromCr = 16899, kIFromCb = -7789;
inline constexpr int32_t kQFromCr = 10974, kQFromCb = 11994;
inline constexpr int32_t kCrFromI = 11173, kCrFromQ = 7256;
inline constexpr int32_t kCbFromI = -10223, kCbFromQ = 15741;

// In place: sample i of cr becomes I, of cb becomes Q.
void RotateToIQ(int16_t* cr, int16_t* cb, int count);
// In place: sample i of iLine becomes Cr, of qLine becomes Cb.
void RotateFromIQ(int16_t* iLine, int16_t* qLine, int count);

// line[i] += (2 * strength * (detail[i] - line[i])) >> 6, low 16 bits kept.
void BlendDetail(int16_t* line, const int16_t* detail, int count, int strength);
// As BlendDetail, with the difference cored by the noise threshold first.
void BlendDetailCored(int16_t* line, const int16_t* detail, int count, int strength, int noise);

// One sample of each kernel.
inline void RotateToIQSample(int16_t& crToI, int16_t& cbToQ);
inline void RotateFromIQSample(int16_t& iToCr, int16_t& qToCb);
inline int16_t BlendSample(int16_t filtered, int16_t detail, int32_t twiceStrength);
inline int16_t BlendCoredSample(int16_t filtered, int16_t detail, int32_t twiceStrength, int32_t noise);

}  // namespace trelvane

#include "kernels/scalar/iq_rotation_inl.h"
