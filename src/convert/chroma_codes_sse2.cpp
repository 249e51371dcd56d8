// The chroma code conversions compiled for SSE2: eight samples of a row a step.
#include "convert/chroma_codes_simd.inc"

#if !TRELVANE_SIMD_X86
bool trelvane::sse2::UseChroma8Kernels(ChromaCodeKernels&) { return false; }
bool trelvane::sse2::UseChroma10Kernels(ChromaCodeKernels&) { return false; }
#endif
