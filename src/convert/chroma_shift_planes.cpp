// Chroma planes shifted across and down through the shift kernels.
#include "convert/chroma_shift_planes.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "convert/plane_samples.h"
#include "kernels/shift/chroma_shift.h"

namespace trelvane {

namespace {

// a / d rounded to nearest, halves away from zero; d > 0.
int DivideRounded(int a, int d) { return a >= 0 ? (a + d / 2) / d : -((-a + d / 2) / d); }

// One plane's samples as 16-bit values and back. Unsigned codes are centred
// and scaled up to fill 16 bits, so interpolation keeps the precision of
// every depth and a saturated value is a clipped code; YC48 chroma is taken
// as it is.
template <int Bytes>
class PlaneSamples {
public:
    PlaneSamples(const ChromaPlanes& planes, int depth)
        : planes_(planes),
          step_(planes.sampleStep != 0 ? planes.sampleStep : static_cast<size_t>(Bytes)),
          contiguous_(step_ == static_cast<size_t>(Bytes)),
          signed_(depth == 0),
          up_(signed_ ? 0 : 16 - depth),
          mid_(signed_ ? 0 : 1 << (depth - 1)),
          max_(signed_ ? 0 : (1 << depth) - 1) {}

    // Row r of the Cb or the Cr plane, each with its own stride.
    uint8_t* Row(uint8_t* plane, int r) const {
        const size_t stride = plane == planes_.cr ? planes_.crStride : planes_.cbStride;
        return plane + static_cast<size_t>(r) * stride;
    }

    void Load(int16_t* dst, const uint8_t* row) const {
        const int n = planes_.samples;
        if (signed_) {
            for (int j = 0; j < n; ++j) dst[j] = static_cast<int16_t>(Code(row, j));
            return;
        }
        if (Bytes == 1 && contiguous_) {
            // The usual 8-bit plane, in a loop the compiler vectorizes.
            for (int j = 0; j < n; ++j) dst[j] = static_cast<int16_t>((row[j] - 128) * 256);
            return;
        }
        // A code above the depth's range (stray high bits) saturates.
        const int mid = mid_, up = up_;
        for (int j = 0; j < n; ++j) {
            const int v = (Code(row, j) - mid) * (1 << up);
            dst[j] = static_cast<int16_t>(v > 32767 ? 32767 : v);
        }
    }

    void Store(uint8_t* row, const int16_t* src) const {
        const int n = planes_.samples;
        if (signed_) {
            for (int j = 0; j < n; ++j) Put(row, j, static_cast<uint16_t>(src[j]));
            return;
        }
        if (Bytes == 1 && contiguous_) {
            for (int j = 0; j < n; ++j) {
                const int code = ((src[j] + 128) >> 8) + 128;
                row[j] = static_cast<uint8_t>(code > 255 ? 255 : code);
            }
            return;
        }
        const int half = up_ > 0 ? 1 << (up_ - 1) : 0, up = up_, mid = mid_, top = max_;
        for (int j = 0; j < n; ++j) {
            const int code = ((src[j] + half) >> up) + mid;
            Put(row, j, static_cast<unsigned>(code < 0 ? 0 : (code > top ? top : code)));
        }
    }

private:
    // Sample j of a row; contiguous samples (the usual planes) in a form the
    // compiler turns into vector loads and stores.
    int Code(const uint8_t* row, int j) const {
        if (contiguous_) return static_cast<int>(LoadSample<Bytes>(row, j));
        return static_cast<int>(LoadSample<Bytes>(row + static_cast<size_t>(j) * step_, 0));
    }
    void Put(uint8_t* row, int j, unsigned code) const {
        if (contiguous_) {
            StoreSample<Bytes>(row, j, code);
        } else {
            StoreSample<Bytes>(row + static_cast<size_t>(j) * step_, 0, code);
        }
    }

    const ChromaPlanes& planes_;
    size_t step_;
    bool contiguous_;
    bool signed_;
    int up_;
    int mid_;
    int max_;
};

template <int Bytes>
void ShiftPlanes(const ChromaPlanes& planes, const ChromaGrid& grid, ChromaOffset offset, ShiftScratch& scratch,
                 const ShiftKernels& kernels) {
    const int n = planes.samples;
    const int rows = planes.rows;
    const ShiftTaps across = ShiftTapsFor(DivideRounded(offset.across, planes.pixelsPerSample));
    const ShiftTaps down = ShiftTapsFor(DivideRounded(offset.down, grid.rowsPerChromaRow));
    const bool vertical = offset.down != 0 && rows > 1;
    const size_t planeSize = vertical ? static_cast<size_t>(n) * static_cast<size_t>(rows) : 0;
    // Everything that can fail first, before a sample is written.
    if (scratch.plane.size() < planeSize) scratch.plane.resize(planeSize);
    if (scratch.lines.size() < 2 * static_cast<size_t>(n)) scratch.lines.resize(2 * static_cast<size_t>(n));
    int16_t* const line = scratch.lines.data();
    int16_t* const shifted = line + n;

    const PlaneSamples<Bytes> samples(planes, grid.depth);
    const int fieldStep = grid.interlaced ? 2 : 1;
    for (uint8_t* plane : {planes.cb, planes.cr}) {
        if (vertical) {
            int16_t* const all = scratch.plane.data();
            for (int r = 0; r < rows; ++r) samples.Load(all + static_cast<size_t>(r) * n, samples.Row(plane, r));
            for (int r = 0; r < rows; ++r) {
                // Row r is line r / fieldStep of its field, whose lines are
                // rows r % fieldStep, + fieldStep, ...
                const int first = r % fieldStep;
                const int lines = (rows - first + fieldStep - 1) / fieldStep;
                const int at = r / fieldStep + down.whole;
                const int16_t* four[4];
                for (int j = 0; j < 4; ++j) {
                    int l = at - 1 + j;
                    l = l < 0 ? 0 : (l >= lines ? lines - 1 : l);
                    four[j] = all + static_cast<size_t>(first + l * fieldStep) * n;
                }
                kernels.blendFourLines(line, four, n, down);
                kernels.shiftLine(shifted, line, n, across);
                samples.Store(samples.Row(plane, r), shifted);
            }
        } else {
            for (int r = 0; r < rows; ++r) {
                uint8_t* const row = samples.Row(plane, r);
                samples.Load(line, row);
                kernels.shiftLine(shifted, line, n, across);
                samples.Store(row, shifted);
            }
        }
    }
}

}  // namespace

void ShiftChromaPlanes(const ChromaPlanes& planes, const ChromaGrid& grid, ChromaOffset offset,
                       ShiftScratch& scratch, const ShiftKernels& kernels) {
    if (offset == ChromaOffset{} || planes.samples <= 0 || planes.rows <= 0) return;
    if (planes.bytesPerSample == 1) {
        ShiftPlanes<1>(planes, grid, offset, scratch, kernels);
    } else {
        ShiftPlanes<2>(planes, grid, offset, scratch, kernels);
    }
}

bool ParseChromaOffset(std::string_view text, ChromaOffset& offset) {
    const auto number = [](std::string_view t, int limit, int& steps) {
        double v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !(std::fabs(v) <= limit)) return false;
        steps = static_cast<int>(std::lround(v * kOffsetStepsPerPixel));
        return true;
    };
    const size_t comma = text.find(',');
    ChromaOffset parsed;
    if (!number(text.substr(0, comma), kMaxOffsetAcross, parsed.across)) return false;
    if (comma != std::string_view::npos && !number(text.substr(comma + 1), kMaxOffsetDown, parsed.down)) return false;
    offset = parsed;
    return true;
}

std::string FormatChromaOffset(ChromaOffset offset) {
    const auto one = [](int steps) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(steps) / kOffsetStepsPerPixel);
        std::string t = text;
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
        return t == "-0" ? std::string("0") : t;
    };
    std::string text = one(offset.across);
    if (offset.down != 0) text.append(1, ',').append(one(offset.down));
    return text;
}

}  // namespace trelvane
