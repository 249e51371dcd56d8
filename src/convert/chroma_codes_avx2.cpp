// The chroma code conversions compiled for AVX2: sixteen samples of a row a
// step. None for Windows, where GCC cannot be relied on to align the stack
// for spilled 256-bit registers.
#if defined(_WIN32)
#include "convert/chroma_codes.h"

bool trelvane::avx2::UseChroma8Kernels(ChromaCodeKernels&) { return false; }
bool trelvane::avx2::UseChroma10Kernels(ChromaCodeKernels&) { return false; }
#else
#define TRELVANE_SIMD_AVX2
#include "convert/chroma_codes_simd.inc"

#if !TRELVANE_SIMD_X86
bool trelvane::avx2::UseChroma8Kernels(ChromaCodeKernels&) { return false; }
bool trelvane::avx2::UseChroma10Kernels(ChromaCodeKernels&) { return false; }
#endif
#endif
