// The chroma shift compiled for SSE2: eight samples a step.
#include "kernels/shift/chroma_shift_simd.inc"

#if !TRELVANE_SIMD_X86
bool trelvane::sse2::UseShiftKernels(ShiftKernels&) { return false; }
#endif
