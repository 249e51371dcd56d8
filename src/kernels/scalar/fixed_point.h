// Fixed-point helpers shared by the scalar kernels.
//
// The scalar kernels define their results as 32-bit two's-complement
// arithmetic with the low 16 bits stored. Sums that can leave the 32-bit range
// for extreme inputs are formed in unsigned arithmetic, which wraps by
// definition, and only then read back as signed: the stored bits are the same
// as the wrapped signed sum's, without signed overflow.
#pragma once

#include <cstdint>

namespace trelvane {

// left * right wrapped to 32 bits.
inline int32_t WrapMul(int32_t left, int32_t right) {
    return static_cast<int32_t>(static_cast<uint32_t>(left) * static_cast<uint32_t>(right));
}

// left + right wrapped to 32 bits.
inline int32_t WrapAdd(int32_t left, int32_t right) {
    return static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(right));
}

// left - right wrapped to 32 bits.
inline int32_t WrapSub(int32_t left, int32_t right) {
    return static_cast<int32_t>(static_cast<uint32_t>(left) - static_cast<uint32_t>(right));
}

// The low 16 bits of a 32-bit value, read as signed.
inline int16_t Low16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// Clamp to the signed 16-bit range.
inline int16_t Saturate16(int32_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

}  // namespace trelvane
