// The guided chroma kernels compiled for SSE2: eight samples a step.
#include "kernels/guide/chroma_guide_simd.inc"

#if !TRELVANE_SIMD_X86
bool trelvane::sse2::UseGuideKernels(GuideKernels&) { return false; }
#endif
