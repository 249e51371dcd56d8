// The chroma shift compiled for AVX2: sixteen samples a step. None for
// Windows, where GCC cannot be relied on to align the stack for spilled
// 256-bit registers.
#if defined(_WIN32)
#include "kernels/shift/chroma_shift.h"

bool trelvane::avx2::UseShiftKernels(ShiftKernels&) { return false; }
#else
#define TRELVANE_SIMD_AVX2
#include "kernels/shift/chroma_shift_simd.inc"

#if !TRELVANE_SIMD_X86
bool trelvane::avx2::UseShiftKernels(ShiftKernels&) { return false; }
#endif
#endif
