// Chroma of 8-bit limited-range samples to YC48 and back, with the host's own
// integer conversions (ChromaToYc48 and ChromaFromYc48 of that scale, clamped
// codes included): the common case of the chroma the tool and the GStreamer
// element filter, moved straight between rows of samples and the work
// buffers' lines.
//
// A row's samples lie `step` bytes apart: 1 in a plane of their own, 2 for
// every second sample of one (the half-rate samples of 4:4:4), 4 between the
// luma of packed 4:2:2 (YUY2, UYVY: the row pointer is that of its first Cb
// or Cr byte). Only the sample bytes are read or written; a row's bytes after
// its last sample are never touched.
//
// Each conversion has a portable form and, on x86, vector forms (SSE2, and
// AVX2 outside Windows) with the same results, chosen through a table built
// from a CPU-feature mask as the packed kernels are. The vector forms take
// steps 1, 2 and 4 in vectors and any other step one sample at a time.
#pragma once

#include <cstdint>

namespace trelvane {

// One sample each way.
inline int16_t Chroma8ToYc48Sample(unsigned code) {
    return static_cast<int16_t>(((static_cast<int>(code) - 128) * 4681 + 164) >> 8);
}

inline uint8_t Chroma8FromYc48Sample(int v) {
    const int code = (((v + 2048) * 7 + 66) >> 7) + 16;
    return static_cast<uint8_t>(code < 0 ? 0 : (code > 255 ? 255 : code));
}

// dst[i] = YC48 of the code src[i * step], i < count.
void Chroma8ToYc48(int16_t* dst, const uint8_t* src, int count, int step);
// dst[i * step] = code of the YC48 value src[i].
void Chroma8FromYc48(uint8_t* dst, const int16_t* src, int count, int step);
// Four rows' samples as an extended QuadLine (count + 32 positions from
// line): lane k of body position i is the YC48 of rows[k][i * step], and the
// 16 edge positions on either side repeat body positions 0 and count - 1.
void Chroma8ToQuadLine(int16_t* line, const uint8_t* const (&rows)[4], int count, int step);
// And back from a plain packed line: rows[k][i * step] = code of lane k of
// position i of src.
void Chroma8FromQuad(uint8_t* const (&rows)[4], const int16_t* src, int count, int step);

// One realisation of the four conversions above.
struct Chroma8Kernels {
    uint32_t cpuFeatures;  // the levels (kCpuSse2, ...) whose forms it holds
    decltype(&Chroma8ToYc48) toYc48;
    decltype(&Chroma8FromYc48) fromYc48;
    decltype(&Chroma8ToQuadLine) toQuadLine;
    decltype(&Chroma8FromQuad) fromQuad;
};

// The portable forms, then each level of the mask that this build has and
// this processor runs.
Chroma8Kernels Chroma8KernelsFor(uint32_t cpuMask);
// For every level this processor runs, built once per process.
const Chroma8Kernels& ProcessChroma8Kernels();

namespace sse2 {
bool UseChroma8Kernels(Chroma8Kernels& kernels);
}
namespace avx2 {
bool UseChroma8Kernels(Chroma8Kernels& kernels);
}

}  // namespace trelvane
