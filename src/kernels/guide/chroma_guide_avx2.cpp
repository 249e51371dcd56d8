// The guided chroma kernels compiled for AVX2: sixteen samples a step. None
// for Windows, where GCC cannot be relied on to align the stack for spilled
// 256-bit registers.
#if defined(_WIN32)
#include "kernels/guide/chroma_guide.h"

bool trelvane::avx2::UseGuideKernels(GuideKernels&) { return false; }
#else
#define TRELVANE_SIMD_AVX2
#include "kernels/guide/chroma_guide_simd.inc"

#if !TRELVANE_SIMD_X86
bool trelvane::avx2::UseGuideKernels(GuideKernels&) { return false; }
#endif
#endif
