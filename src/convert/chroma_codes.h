// Chroma sample codes to YC48 and back, straight between rows of samples and
// the work buffers' lines, for the two scales the tool and the GStreamer
// element meet most: 8-bit limited range, with the host's own integer
// conversions (ChromaToYc48 and ChromaFromYc48 of that scale, clamped codes
// included), and 10-bit limited range (two little-endian bytes a sample),
// with the rounding the lookup tables of sample_convert.h hold. Every other
// scale goes through those tables.
//
// A row's samples lie `step` bytes apart: the sample's own size in a plane
// of their own, twice that for every second sample of one (the half-rate
// samples of 4:4:4), 4 between the luma of packed 4:2:2 (YUY2, UYVY: the row
// pointer is that of its first Cb or Cr byte). Only the sample bytes are
// read or written; a row's bytes after its last sample are never touched.
//
// Each conversion has a portable form and, on x86, vector forms (SSE2, and
// AVX2 outside Windows) with the same results, chosen through a table built
// from a CPU-feature mask as the packed kernels are. The vector forms take
// steps of one, two and (8-bit) four samples in vectors and any other step
// one sample at a time.
#pragma once

#include <cstdint>

#include "convert/sample_convert.h"

namespace trelvane {

// One sample each way, 8-bit.
inline int16_t Chroma8ToYc48Sample(unsigned code) {
    return static_cast<int16_t>(((static_cast<int>(code) - 128) * 4681 + 164) >> 8);
}

inline uint8_t Chroma8FromYc48Sample(int v) {
    const int code = (((v + 2048) * 7 + 66) >> 7) + 16;
    return static_cast<uint8_t>(code < 0 ? 0 : (code > 255 ? 255 : code));
}

// 10-bit: (code - 512) * 4096 / 896 and v * 896 / 4096 + 512, rounded to
// nearest with halves up. Codes above 1023 continue the same line, saturated
// to 16 bits as the tables do.
inline int16_t Chroma10ToYc48Sample(unsigned code) {
    const int x = 64 * (static_cast<int>(code) - 512) + 7;
    const int q = x >= 0 ? x / 14 : -((13 - x) / 14);
    return static_cast<int16_t>(q > 32767 ? 32767 : q);
}

inline uint16_t Chroma10FromYc48Sample(int v) {
    const int code = ((7 * v + 16) >> 5) + 512;
    return static_cast<uint16_t>(code < 0 ? 0 : (code > 1023 ? 1023 : code));
}

// dst[i] = YC48 of the sample at src + i * step, i < count.
using CodesToYc48Fn = void (*)(int16_t* dst, const uint8_t* src, int count, int step);
// The sample at dst + i * step = code of the YC48 value src[i].
using CodesFromYc48Fn = void (*)(uint8_t* dst, const int16_t* src, int count, int step);
// Four rows' samples as an extended QuadLine (count + 32 positions from
// line): lane k of body position i is the YC48 of the sample at rows[k] +
// i * step, and the 16 edge positions on either side repeat body positions
// 0 and count - 1.
using CodesToQuadLineFn = void (*)(int16_t* line, const uint8_t* const (&rows)[4], int count, int step);
// And back from a plain packed line: the sample at rows[k] + i * step = code
// of lane k of position i of src.
using CodesFromQuadFn = void (*)(uint8_t* const (&rows)[4], const int16_t* src, int count, int step);

// The portable forms.
void Chroma8ToYc48(int16_t* dst, const uint8_t* src, int count, int step);
void Chroma8FromYc48(uint8_t* dst, const int16_t* src, int count, int step);
void Chroma8ToQuadLine(int16_t* line, const uint8_t* const (&rows)[4], int count, int step);
void Chroma8FromQuad(uint8_t* const (&rows)[4], const int16_t* src, int count, int step);
void Chroma10ToYc48(int16_t* dst, const uint8_t* src, int count, int step);
void Chroma10FromYc48(uint8_t* dst, const int16_t* src, int count, int step);
void Chroma10ToQuadLine(int16_t* line, const uint8_t* const (&rows)[4], int count, int step);
void Chroma10FromQuad(uint8_t* const (&rows)[4], const int16_t* src, int count, int step);

// One realisation of the four conversions of one scale.
struct ChromaCodeKernels {
    uint32_t cpuFeatures;  // the levels (kCpuSse2, ...) whose forms it holds
    CodesToYc48Fn toYc48;
    CodesFromYc48Fn fromYc48;
    CodesToQuadLineFn toQuadLine;
    CodesFromQuadFn fromQuad;
};

// The portable forms, then each level of the mask that this build has and
// this processor runs.
ChromaCodeKernels Chroma8KernelsFor(uint32_t cpuMask);
ChromaCodeKernels Chroma10KernelsFor(uint32_t cpuMask);
// For every level this processor runs, built once per process: the table of
// a scale, or null for the scales the lookup tables serve.
const ChromaCodeKernels* ProcessChromaCodeKernels(SampleScale scale);

namespace sse2 {
bool UseChroma8Kernels(ChromaCodeKernels& kernels);
bool UseChroma10Kernels(ChromaCodeKernels& kernels);
}  // namespace sse2
namespace avx2 {
bool UseChroma8Kernels(ChromaCodeKernels& kernels);
bool UseChroma10Kernels(ChromaCodeKernels& kernels);
}  // namespace avx2

}  // namespace trelvane
