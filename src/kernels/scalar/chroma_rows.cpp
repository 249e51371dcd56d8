// The scalar gather, 2x interpolation and write-back of one row's chroma.
#include "kernels/scalar/chroma_rows.h"

#include "kernels/scalar/fixed_point.h"

namespace trelvane {

// Body element j takes pixel 2j, so count = 3 reads pixels 0, 2 and 4; row needs 2 * count - 1
// pixels.
void GatherChromaRow(int16_t* crLine, int16_t* cbLine, const PIXEL_YC* row, int count) {
    if (count <= 0) return;
    const int16_t firstCr = row[0].cr;
    const int16_t firstCb = row[0].cb;
    for (int k = 0; k < kLineEdge; ++k) {
        crLine[k] = firstCr;
        cbLine[k] = firstCb;
    }
    int16_t* crBody = crLine + kLineEdge;
    int16_t* cbBody = cbLine + kLineEdge;
    for (int j = 0; j < count; ++j) {
        crBody[j] = row[2 * j].cr;
        cbBody[j] = row[2 * j].cb;
    }
    // The edge behind repeats pixel 2(count-1), the last sample taken, not the row's last pixel.
    const int16_t lastCr = row[2 * (count - 1)].cr;
    const int16_t lastCb = row[2 * (count - 1)].cb;
    for (int k = 0; k < kLineEdge; ++k) {
        crBody[count + k] = lastCr;
        cbBody[count + k] = lastCb;
    }
}

void UpsampleChroma2x(int16_t* dst, const int16_t* src, int count) {
    if (count <= 0) return;
    if (count == 1) {
        dst[0] = src[0];
        dst[1] = src[0];
        return;
    }
    // Inputs are int16, so every sum below stays far inside 32 bits.
    for (int k = 0; k < count - 1; ++k) {
        // Neighbours outside the line are clamped to its ends: at k = 0 before is src[0], at k =
        // count - 2 after is src[count - 1].
        const int32_t before = src[k > 0 ? k - 1 : 0];
        const int32_t after = src[k + 2 < count ? k + 2 : count - 1];
        const int32_t sum = 9 * (int32_t{src[k]} + src[k + 1]) - before - after + 8;
        dst[2 * k] = src[k];
        dst[2 * k + 1] = Low16(sum >> 4);
    }
    const int32_t last = src[count - 1];
    const int32_t prev = src[count - 2];
    dst[2 * count - 2] = src[count - 1];
    // Equals last + (last - prev) / 8 rounded: last = 100, prev = 80 gives (1800 - 160 + 8) >> 4 =
    // 103.
    dst[2 * count - 1] = Low16((18 * last - 2 * prev + 8) >> 4);
}

// Full-rate pixels in order, unlike the gather's every second pixel.
void ScatterChromaRow(PIXEL_YC* row, const int16_t* crLine, const int16_t* cbLine, int count) {
    for (int k = 0; k < count; ++k) {
        row[k].cr = crLine[k];
        row[k].cb = cbLine[k];
    }
}

}  // namespace trelvane
