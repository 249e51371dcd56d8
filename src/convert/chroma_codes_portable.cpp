// The portable forms of the chroma code conversions, and their tables.
#include <cstddef>

#include "convert/chroma_codes.h"
#include "convert/plane_samples.h"
#include "kernels/cpu_features.h"
#include "kernels/packed/packed_kernels.h"

namespace trelvane {

namespace {

// Lanes per quad position; the public forms below take rows as [4], which binds to these [L]
// parameters.
constexpr int L = kQuadLanes;

// The samples of one scale: their bytes and their conversions.
struct Codes8 {
    static constexpr int kBytes = 1;
    static int16_t ToYc48(unsigned code) { return Chroma8ToYc48Sample(code); }
    static unsigned FromYc48(int v) { return Chroma8FromYc48Sample(v); }
};

struct Codes10 {
    static constexpr int kBytes = 2;
    static int16_t ToYc48(unsigned code) { return Chroma10ToYc48Sample(code); }
    static unsigned FromYc48(int v) { return Chroma10FromYc48Sample(v); }
};

// The index is widened to ptrdiff_t before multiplying, so i * step cannot overflow int on long
// rows or wide steps.
template <class Codes>
int16_t In(const uint8_t* row, int i, int step) {
    return Codes::ToYc48(LoadSample<Codes::kBytes>(row + static_cast<ptrdiff_t>(i) * step, 0));
}

template <class Codes>
void Out(uint8_t* row, int i, int step, int v) {
    StoreSample<Codes::kBytes>(row + static_cast<ptrdiff_t>(i) * step, 0, Codes::FromYc48(v));
}

// A count of zero or less writes nothing.
template <class Codes>
void ToYc48(int16_t* dst, const uint8_t* src, int count, int step) {
    for (int i = 0; i < count; ++i) dst[i] = In<Codes>(src, i, step);
}

template <class Codes>
void FromYc48(uint8_t* dst, const int16_t* src, int count, int step) {
    for (int i = 0; i < count; ++i) Out<Codes>(dst, i, step, src[i]);
}

// The line holds kQuadEdge edge positions, then count body positions, then kQuadEdge more, each of
// L lanes. The early return keeps the edge copy from reading body position -1. Example: with count
// 3, every left edge position copies body position 0, and body positions 3 to 3 + kQuadEdge - 1
// all copy position 2.
template <class Codes>
void ToQuadLine(int16_t* line, const uint8_t* const (&rows)[L], int count, int step) {
    if (count <= 0) return;
    int16_t* const body = line + L * kQuadEdge;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < L; ++k) body[L * i + k] = In<Codes>(rows[k], i, step);
    }
    for (int e = 0; e < kQuadEdge; ++e) {
        for (int k = 0; k < L; ++k) {
            line[L * e + k] = body[k];
            body[L * (count + e) + k] = body[L * (count - 1) + k];
        }
    }
}

// The source is a plain packed line without edges: lane k of position i is at src[L * i + k].
template <class Codes>
void FromQuad(uint8_t* const (&rows)[L], const int16_t* src, int count, int step) {
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < L; ++k) Out<Codes>(rows[k], i, step, src[L * i + k]);
    }
}

// Only levels in both the mask and ProcessorCpuFeatures are tried. A level's bit is set only when
// its Use call returns true. AVX2 is tried after SSE2, so any entry it sets replaces SSE2's.
template <bool (*Sse2)(ChromaCodeKernels&), bool (*Avx2)(ChromaCodeKernels&)>
ChromaCodeKernels KernelsFor(ChromaCodeKernels k, uint32_t cpuMask) {
    const uint32_t levels = cpuMask & ProcessorCpuFeatures();
    if ((levels & kCpuSse2) != 0 && Sse2(k)) k.cpuFeatures |= kCpuSse2;
    if ((levels & kCpuAvx2) != 0 && Avx2(k)) k.cpuFeatures |= kCpuAvx2;
    return k;
}

}  // namespace

void Chroma8ToYc48(int16_t* dst, const uint8_t* src, int count, int step) {
    ToYc48<Codes8>(dst, src, count, step);
}
void Chroma8FromYc48(uint8_t* dst, const int16_t* src, int count, int step) {
    FromYc48<Codes8>(dst, src, count, step);
}
void Chroma8ToQuadLine(int16_t* line, const uint8_t* const (&rows)[4], int count, int step) {
    ToQuadLine<Codes8>(line, rows, count, step);
}
void Chroma8FromQuad(uint8_t* const (&rows)[4], const int16_t* src, int count, int step) {
    FromQuad<Codes8>(rows, src, count, step);
}
void Chroma10ToYc48(int16_t* dst, const uint8_t* src, int count, int step) {
    ToYc48<Codes10>(dst, src, count, step);
}
void Chroma10FromYc48(uint8_t* dst, const int16_t* src, int count, int step) {
    FromYc48<Codes10>(dst, src, count, step);
}
void Chroma10ToQuadLine(int16_t* line, const uint8_t* const (&rows)[4], int count, int step) {
    ToQuadLine<Codes10>(line, rows, count, step);
}
void Chroma10FromQuad(uint8_t* const (&rows)[4], const int16_t* src, int count, int step) {
    FromQuad<Codes10>(rows, src, count, step);
}

// The portable forms with cpuFeatures 0 are the base that each level may overwrite.
ChromaCodeKernels Chroma8KernelsFor(uint32_t cpuMask) {
    return KernelsFor<sse2::UseChroma8Kernels, avx2::UseChroma8Kernels>(
        {0, Chroma8ToYc48, Chroma8FromYc48, Chroma8ToQuadLine, Chroma8FromQuad}, cpuMask);
}

ChromaCodeKernels Chroma10KernelsFor(uint32_t cpuMask) {
    return KernelsFor<sse2::UseChroma10Kernels, avx2::UseChroma10Kernels>(
        {0, Chroma10ToYc48, Chroma10FromYc48, Chroma10ToQuadLine, Chroma10FromQuad}, cpuMask);
}

// Both tables are built on the first call, whatever the scale, and then reused. Full range, or a
// depth other than 8 or 10, gives null.
const ChromaCodeKernels* ProcessChromaCodeKernels(SampleScale scale) {
    static const ChromaCodeKernels chroma8 = Chroma8KernelsFor(kCpuAll);
    static const ChromaCodeKernels chroma10 = Chroma10KernelsFor(kCpuAll);
    if (scale.fullRange) return nullptr;
    return scale.depth == 8 ? &chroma8 : (scale.depth == 10 ? &chroma10 : nullptr);
}

}  // namespace trelvane
