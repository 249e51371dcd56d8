// Chroma planes filtered through a YC frame built sample by sample.
#include "support/chroma_reference.h"

#include <cstddef>

#include "convert/plane_samples.h"
#include "frame/work_buffers.h"
#include "kernels/scalar/chroma_rows.h"

namespace trelvane::test {

namespace {

// Code i of the plane is read as a 1-byte or 2-byte sample, according to bytes.
unsigned CodeAt(const std::vector<uint8_t>& codes, int bytes, size_t i) {
    return bytes == 1 ? LoadSample<1>(codes.data(), static_cast<int>(i))
                      : LoadSample<2>(codes.data(), static_cast<int>(i));
}

}  // namespace

std::vector<uint8_t> ChromaThroughYcFrame(const std::vector<uint8_t>& cb, const std::vector<uint8_t>& cr,
                                          int pixelsPerSample, int width, int rows, int bytes,
                                          const ConversionTables& tables, const FilterSettings& settings) {
    const int samples = (width + pixelsPerSample - 1) / pixelsPerSample;
    const int n = width / 2;
    // written is the number of samples per row that are read back from the frame. For example,
    // width 7 with 4 pixels per sample gives samples 2, n 3 and written 2. With 1 pixel per
    // sample, width 7 gives written 6.
    const int written = pixelsPerSample == 1 ? 2 * n : pixelsPerSample == 2 ? n : (n + 1) / 2;
    std::vector<PIXEL_YC> frame(static_cast<size_t>(width) * rows);
    std::vector<int16_t> own(samples);
    std::vector<int16_t> half(2 * static_cast<size_t>(samples));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 2; ++c) {
            const std::vector<uint8_t>& codes = c == 0 ? cb : cr;
            for (int k = 0; k < samples; ++k) {
                own[k] = tables.chromaIn[CodeAt(codes, bytes, static_cast<size_t>(r) * samples + k)];
            }
            // With 4 pixels per sample, the row is first doubled to 2 * samples values, and n of
            // them are placed.
            if (pixelsPerSample == 4) UpsampleChroma2x(half.data(), own.data(), samples);
            const int16_t* line = pixelsPerSample == 4 ? half.data() : own.data();
            const int count = pixelsPerSample == 1 ? width : n;
            const int step = pixelsPerSample == 1 ? 1 : 2;
            // One pixel per sample fills every column. Otherwise n values go to the even columns
            // 0, 2, 4 and so on.
            for (int j = 0; j < count; ++j) {
                PIXEL_YC& px = frame[static_cast<size_t>(r) * width + static_cast<size_t>(step * j)];
                (c == 0 ? px.cb : px.cr) = line[j];
            }
        }
    }
    WorkBuffers buffers;
    // The frame's pitch equals its width.
    const int handled = ProcessFrameWith(buffers, settings, {frame.data(), width, rows, width});
    FreeWorkBuffers(buffers);
    // Any result other than 1 from the frame run gives an empty vector.
    if (handled != 1) return {};

    // The output holds the cb codes followed by the cr codes, each in the input's layout.
    std::vector<uint8_t> out(2 * cb.size());
    for (int c = 0; c < 2; ++c) {
        const std::vector<uint8_t>& codes = c == 0 ? cb : cr;
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < samples; ++k) {
                const size_t i = static_cast<size_t>(r) * samples + k;
                // Sample k is read from column pixelsPerSample * k, its own position in the frame.
                const PIXEL_YC& px = frame[static_cast<size_t>(r) * width + static_cast<size_t>(pixelsPerSample * k)];
                // Samples at or past written take their input value back through chromaIn,
                // unfiltered. In the width-7, one-pixel example, column 6 keeps its input.
                const int v = k < written ? (c == 0 ? px.cb : px.cr) : tables.chromaIn[CodeAt(codes, bytes, i)];
                const unsigned code = OutCode(tables.chromaOut.data(), v);
                uint8_t* at = out.data() + static_cast<size_t>(c) * cb.size() + static_cast<size_t>(bytes) * i;
                at[0] = static_cast<uint8_t>(code);
                // Two-byte codes are stored low byte first.
                if (bytes == 2) at[1] = static_cast<uint8_t>(code >> 8);
            }
        }
    }
    return out;
}

}  // namespace trelvane::test
