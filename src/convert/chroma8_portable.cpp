// The portable forms of the 8-bit conversions, and their table.
#include <cstddef>

#include "convert/chroma8_convert.h"
#include "kernels/cpu_features.h"
#include "kernels/packed/packed_kernels.h"

namespace trelvane {

namespace {

constexpr int L = kQuadLanes;

// The product is formed in size_t, so a large index times step cannot overflow int.
size_t At(int i, int step) { return static_cast<size_t>(i) * static_cast<size_t>(step); }

}  // namespace

void Chroma8ToYc48(int16_t* dst, const uint8_t* src, int count, int step) {
    for (int i = 0; i < count; ++i) dst[i] = Chroma8ToYc48Sample(src[At(i, step)]);
}

void Chroma8FromYc48(uint8_t* dst, const int16_t* src, int count, int step) {
    for (int i = 0; i < count; ++i) dst[At(i, step)] = Chroma8FromYc48Sample(src[i]);
}

void Chroma8ToQuadLine(int16_t* line, const uint8_t* const (&rows)[4], int count, int step) {
    // With no samples there is no position 0 or count - 1 to repeat, so nothing is written.
    if (count <= 0) return;
    int16_t* const body = line + L * kQuadEdge;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < L; ++k) body[L * i + k] = Chroma8ToYc48Sample(rows[k][At(i, step)]);
    }
    // The edges are filled after the body because they copy its first and last positions. For
    // example, with count 3, left edge positions copy body position 0 and positions 3 onward copy
    // position 2.
    for (int e = 0; e < kQuadEdge; ++e) {
        for (int k = 0; k < L; ++k) {
            line[L * e + k] = body[k];
            body[L * (count + e) + k] = body[L * (count - 1) + k];
        }
    }
}

void Chroma8FromQuad(uint8_t* const (&rows)[4], const int16_t* src, int count, int step) {
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < L; ++k) rows[k][At(i, step)] = Chroma8FromYc48Sample(src[L * i + k]);
    }
}

Chroma8Kernels Chroma8KernelsFor(uint32_t cpuMask) {
    Chroma8Kernels k{0, Chroma8ToYc48, Chroma8FromYc48, Chroma8ToQuadLine, Chroma8FromQuad};
    // Only levels both requested and run by this processor are tried.
    const uint32_t levels = cpuMask & ProcessorCpuFeatures();
    if ((levels & kCpuSse2) != 0 && sse2::UseChroma8Kernels(k)) k.cpuFeatures |= kCpuSse2;
    // AVX2 is tried after SSE2, so entries it installs replace SSE2's. Each level's bit is set
    // only when its installer reports true.
    if ((levels & kCpuAvx2) != 0 && avx2::UseChroma8Kernels(k)) k.cpuFeatures |= kCpuAvx2;
    return k;
}

const Chroma8Kernels& ProcessChroma8Kernels() {
    // Local static: initialised once, thread-safely, on first call.
    static const Chroma8Kernels kernels = Chroma8KernelsFor(kCpuAll);
    return kernels;
}

}  // namespace trelvane
