// Chroma planes through the guided smoothing: 16-bit copies with margins, the noise measure, comb, window and snap.
#include "convert/chroma_guide_planes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "convert/chroma_planes.h"
#include "convert/plane_samples.h"

namespace trelvane {

namespace {

constexpr int kMargin = kGuideRadius;

// The planes of the scratch: each (samples + 2 margins) x (rows + 2 margins).
enum PlaneIndex { kLuma, kCb, kCr, kCombedCb, kCombedCr, kPlaneCount };

struct Layout {
    int samples;
    int rows;
    std::ptrdiff_t pitch;  // samples + 2 margins
    size_t planeSize;
};

Layout LayoutOf(int samples, int rows) {
    const std::ptrdiff_t pitch = samples + 2 * kMargin;
    return {samples, rows, pitch, static_cast<size_t>(pitch) * static_cast<size_t>(rows + 2 * kMargin)};
}

// Sample 0 of row 0 of a plane of the scratch.
int16_t* Origin(GuideScratch& scratch, const Layout& layout, int plane) {
    return scratch.planes.data() + static_cast<size_t>(plane) * layout.planeSize +
           static_cast<size_t>(kMargin * layout.pitch + kMargin);
}

// Everything the stage needs, had before a sample is written.
void Reserve(GuideScratch& scratch, const Layout& layout) {
    const size_t planes = kPlaneCount * layout.planeSize;
    if (scratch.planes.size() < planes) scratch.planes.resize(planes);
    // The window's two rows with margins, then the snap's two.
    const size_t rows = 2 * static_cast<size_t>(layout.pitch + layout.samples);
    if (scratch.rows.size() < rows) scratch.rows.resize(rows);
    const size_t columns = static_cast<size_t>(layout.samples / 8) * 8;
    const size_t blocks = static_cast<size_t>(layout.samples / 8) * static_cast<size_t>(std::max(0, layout.rows - 4) / 8);
    if (scratch.columns.size() < columns) scratch.columns.resize(columns);
    if (scratch.blocks.size() < blocks) scratch.blocks.resize(blocks);
}

// The margins of a plane whose rows 0 .. rows-1 hold samples 0 .. samples-1:
// the edge samples and then the edge rows repeated.
void FillMargins(int16_t* origin, const Layout& layout) {
    for (int r = 0; r < layout.rows; ++r) {
        int16_t* row = origin + r * layout.pitch;
        std::fill(row - kMargin, row, row[0]);
        std::fill(row + layout.samples, row + layout.samples + kMargin, row[layout.samples - 1]);
    }
    const size_t whole = static_cast<size_t>(layout.pitch);
    for (int m = 1; m <= kMargin; ++m) {
        std::copy_n(origin - kMargin, whole, origin - kMargin - m * layout.pitch);
        std::copy_n(origin - kMargin + (layout.rows - 1) * layout.pitch, whole,
                    origin - kMargin + (layout.rows - 1 + m) * layout.pitch);
    }
}

// Codes of a plane's row in and out of the working depth: deeper codes lose
// their low `shift` bits on the way in and get the change back in steps of
// them on the way out, so that an unchanged value keeps its code; a code
// beyond the depth (stray high bits) is taken as the largest.
template <int Bytes>
struct RowCodes {
    int shift;
    int top;      // the largest working code
    int topCode;  // the largest code of the depth

    void Load(int16_t* dst, const uint8_t* row, size_t step, int n) const {
        if (Bytes == 1 && shift == 0 && top == 255) {
            // 8-bit samples, planar or interleaved (the guide's luma, YUY2).
            if (step == 1) {
                for (int x = 0; x < n; ++x) dst[x] = row[x];
            } else {
                for (int x = 0; x < n; ++x) dst[x] = row[static_cast<size_t>(x) * step];
            }
            return;
        }
        if (step == static_cast<size_t>(Bytes)) {
            // Contiguous samples, in a loop the compiler vectorizes.
            for (int x = 0; x < n; ++x) {
                dst[x] = static_cast<int16_t>(std::min(static_cast<int>(LoadSample<Bytes>(row, x)) >> shift, top));
            }
            return;
        }
        for (int x = 0; x < n; ++x) {
            const int v = static_cast<int>(LoadSample<Bytes>(row + static_cast<size_t>(x) * step, 0)) >> shift;
            dst[x] = static_cast<int16_t>(std::min(v, top));
        }
    }

    void Store(uint8_t* row, size_t step, const int16_t* src, int n) const {
        if (Bytes == 1 && step == 1 && shift == 0 && topCode == 255) {
            for (int x = 0; x < n; ++x) row[x] = static_cast<uint8_t>(src[x]);
            return;
        }
        const auto changed = [&](int code, int value) {
            const int after = code + (value - std::min(code >> shift, top)) * (1 << shift);
            return static_cast<unsigned>(std::clamp(after, 0, topCode));
        };
        if (step == static_cast<size_t>(Bytes)) {
            for (int x = 0; x < n; ++x) {
                StoreSample<Bytes>(row, x, changed(static_cast<int>(LoadSample<Bytes>(row, x)), src[x]));
            }
            return;
        }
        for (int x = 0; x < n; ++x) {
            uint8_t* at = row + static_cast<size_t>(x) * step;
            StoreSample<Bytes>(at, 0, changed(static_cast<int>(LoadSample<Bytes>(at, 0)), src[x]));
        }
    }
};

// The luma row that chroma row r stands on.
int LumaRowOf(int r, const ChromaGrid& grid, int height) {
    const int rows = std::max(1, grid.rowsPerChromaRow);
    const int row = grid.interlaced ? r % 2 + 2 * ((r / 2) * rows) : r * rows;
    return std::min(row, height - 1);
}

template <int Bytes>
void Guide(const PicturePlanes& picture, const ChromaGrid& grid, const GuideSteps& steps, GuideScratch& scratch,
           const GuideKernels& kernels) {
    const ChromaPlanes& planes = picture.chroma;
    const Layout layout = LayoutOf(planes.samples, planes.rows);
    Reserve(scratch, layout);
    const int n = layout.samples, rows = layout.rows;
    const int work = std::min(grid.depth, kGuideWorkDepth);
    const RowCodes<Bytes> codes{grid.depth - work, (1 << work) - 1, (1 << grid.depth) - 1};
    const int scale = 1 << (work - 8);  // thresholds are given in 8-bit codes

    // The guide: the luma sample each chroma sample stands on.
    int16_t* const luma = Origin(scratch, layout, kLuma);
    const size_t lumaStep = picture.lumaStep != 0 ? picture.lumaStep : static_cast<size_t>(Bytes);
    const int pixels = std::max(1, planes.pixelsPerSample);
    const int lastPixel = std::max(0, picture.width - 1);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = picture.luma + static_cast<size_t>(LumaRowOf(r, grid, picture.height)) * picture.lumaStride;
        int16_t* dst = luma + r * layout.pitch;
        if ((n - 1) * pixels <= lastPixel) {
            codes.Load(dst, row, lumaStep * static_cast<size_t>(pixels), n);
        } else {
            for (int x = 0; x < n; ++x) {
                codes.Load(dst + x, row + static_cast<size_t>(std::min(x * pixels, lastPixel)) * lumaStep, 1, 1);
            }
        }
    }
    FillMargins(luma, layout);

    const size_t step = planes.sampleStep != 0 ? planes.sampleStep : static_cast<size_t>(Bytes);
    uint8_t* const sources[2] = {planes.cb, planes.cr};
    const size_t strides[2] = {planes.cbStride, planes.crStride};
    int16_t* const copies[2] = {Origin(scratch, layout, kCb), Origin(scratch, layout, kCr)};
    int noise = 0;
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < rows; ++r) {
            codes.Load(copies[p] + r * layout.pitch, sources[p] + static_cast<size_t>(r) * strides[p], step, n);
        }
        FillMargins(copies[p], layout);
        noise += ChromaNoiseSixteenths(copies[p], layout.pitch, n, rows, scratch.columns, scratch.blocks);
    }
    noise = (noise + 1) / 2;

    const int16_t* windowed[2] = {copies[0], copies[1]};
    if (steps.comb) {
        const CombGate gate{static_cast<int16_t>(8 * scale), static_cast<int16_t>(32 * scale)};
        const int fieldStep = grid.interlaced ? 2 : 1;
        for (int p = 0; p < 2; ++p) {
            int16_t* const combed = Origin(scratch, layout, kCombedCb + p);
            for (int r = 0; r < rows; ++r) {
                // Row r is line r / fieldStep of its field, whose lines are
                // rows r % fieldStep, + fieldStep, ...; the edge lines stand
                // in beyond the field's ends.
                const int first = r % fieldStep;
                const int lines = (rows - first + fieldStep - 1) / fieldStep;
                const int line = r / fieldStep;
                const int up = first + std::max(line - 1, 0) * fieldStep;
                const int down = first + std::min(line + 1, lines - 1) * fieldStep;
                const int16_t* const three[3] = {copies[p] + up * layout.pitch, copies[p] + r * layout.pitch,
                                                 copies[p] + down * layout.pitch};
                const int16_t* const guides[3] = {luma + up * layout.pitch, luma + r * layout.pitch,
                                                  luma + down * layout.pitch};
                kernels.combRow(combed + r * layout.pitch, three, guides, n, gate);
            }
            FillMargins(combed, layout);
            windowed[p] = combed;
        }
    }

    const WindowGate gate{static_cast<int16_t>(GuideThreshold(steps.guide, noise, work)),
                          static_cast<int16_t>(16 * scale), static_cast<int16_t>((1 << work) - 1)};
    const auto scaled = [&](int eightBit) { return static_cast<int16_t>(eightBit * scale); };
    const SnapGate defaults;  // in 8-bit codes
    const SnapGate snap{scaled(defaults.edge), scaled(defaults.near), scaled(defaults.run), scaled(defaults.step),
                        scaled(defaults.slack)};
    // 4:1:1 chroma has one guide sample for four pixels: the luma between
    // them, which the snap's flat-run test cannot see, holds the edges, and
    // on DV captures snapping there cost 3 to 4 dB of chroma PSNR.
    const bool snaps = steps.snap && planes.pixelsPerSample <= 2;
    // The window's rows, with margins for the snap, and the snap's.
    int16_t* const outCb = scratch.rows.data() + kMargin;
    int16_t* const outCr = outCb + layout.pitch;
    int16_t* const snapCb = scratch.rows.data() + 2 * layout.pitch;
    int16_t* const snapCr = snapCb + n;
    for (int r = 0; r < rows; ++r) {
        const int16_t* cb[kGuideSpan];
        const int16_t* cr[kGuideSpan];
        const int16_t* lumaRows[kGuideSpan];
        for (int j = 0; j < kGuideSpan; ++j) {
            const std::ptrdiff_t at = (r + j - kGuideRadius) * layout.pitch;
            cb[j] = windowed[0] + at;
            cr[j] = windowed[1] + at;
            lumaRows[j] = luma + at;
        }
        kernels.windowRow(outCb, outCr, cb, cr, lumaRows, n, gate);
        const int16_t* doneCb = outCb;
        const int16_t* doneCr = outCr;
        if (snaps) {
            for (int16_t* row : {outCb, outCr}) {
                std::fill(row - kMargin, row, row[0]);
                std::fill(row + n, row + n + kMargin, row[n - 1]);
            }
            kernels.snapRow(snapCb, snapCr, outCb, outCr, luma + r * layout.pitch, n, snap);
            doneCb = snapCb;
            doneCr = snapCr;
        }
        codes.Store(planes.cb + static_cast<size_t>(r) * planes.cbStride, step, doneCb, n);
        codes.Store(planes.cr + static_cast<size_t>(r) * planes.crStride, step, doneCr, n);
    }
}

}  // namespace

int ChromaNoiseSixteenths(const int16_t* plane, std::ptrdiff_t stride, int samples, int rows,
                          std::vector<int16_t>& columns, std::vector<int32_t>& blocks) {
    const int across = samples / 8, down = std::max(0, rows - 4) / 8;
    if (across <= 0 || down <= 0) return 0;
    const int width = across * 8;
    if (columns.size() < static_cast<size_t>(width)) columns.resize(static_cast<size_t>(width));
    const size_t count = static_cast<size_t>(across) * static_cast<size_t>(down);
    if (blocks.size() < count) blocks.resize(count);
    int16_t* const sums = columns.data();
    for (int by = 0; by < down; ++by) {
        std::fill_n(sums, width, int16_t{0});
        for (int i = 0; i < 8; ++i) {
            const int16_t* c = plane + (2 + 8 * by + i) * stride;
            const int16_t* a = c - 2 * stride;
            const int16_t* d = c + 2 * stride;
            // 2e, so that the sum stays whole; eight of them stay within 16
            // bits for codes of up to 10 bits.
            for (int x = 0; x < width; ++x) {
                const auto e2 = static_cast<int16_t>(2 * c[x] - a[x] - d[x]);
                sums[x] = static_cast<int16_t>(sums[x] + (e2 < 0 ? -e2 : e2));
            }
        }
        for (int bx = 0; bx < across; ++bx) {
            int32_t s = 0;
            for (int x = 8 * bx; x < 8 * bx + 8; ++x) s += sums[x];
            blocks[static_cast<size_t>(by * across + bx)] = s;
        }
    }
    // The block sums order as their means do; the quantile's is rounded
    // once: 64 values of 2e make the mean of e in 1/16 code s / 8, and
    // times 1.1974 (613 / 512, within 0.02 %) that is s * 613 / 4096.
    const auto quantile = blocks.begin() + static_cast<std::ptrdiff_t>((count - 1) / 10);
    std::nth_element(blocks.begin(), quantile, blocks.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>((int64_t{*quantile} * 613 + 2048) >> 12);
}

int GuideThreshold(int guide, int noiseSixteenths, int depth) {
    const int64_t t = (int64_t{std::max(guide, 0)} * std::max(noiseSixteenths, 0) + 32) / 64;
    const int64_t least = int64_t{8} << std::clamp(depth - 8, 0, 8);
    return static_cast<int>(std::min<int64_t>(std::max(t, least), kGuideMaxThreshold));
}

void GuideChromaPlanes(const PicturePlanes& picture, const ChromaGrid& grid, const GuideSteps& steps,
                       GuideScratch& scratch, const GuideKernels& kernels) {
    const ChromaPlanes& planes = picture.chroma;
    if (steps.guide <= 0 || grid.depth < 8 || grid.depth > 16 || planes.samples <= 0 || planes.rows <= 0) return;
    if (planes.bytesPerSample == 1) {
        Guide<1>(picture, grid, steps, scratch, kernels);
    } else {
        Guide<2>(picture, grid, steps, scratch, kernels);
    }
}

bool ShiftFilterAndGuideChroma(const PicturePlanes& picture, const ChromaGrid& grid, ChromaOffset delay,
                               const ConversionTables& tables, const FilterSettings& settings, WorkBuffers& buffers,
                               ChromaScratch& scratch) {
    const ChromaPlanes& planes = picture.chroma;
    const bool filters = FiltersRows(settings, picture.width);
    if (filters && EnsureWorkBuffers(buffers, picture.width) == 0) return false;
    try {
        if (settings.guide > 0 && planes.samples > 0 && planes.rows > 0) {
            Reserve(scratch.guide, LayoutOf(planes.samples, planes.rows));
        }
        ShiftChromaPlanes(planes, grid, delay, scratch.shift);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The memory is there: nothing below can fail.
    if (filters && !FilterChromaPlanes(planes, picture.width, tables, settings, buffers)) return false;
    GuideChromaPlanes(picture, grid, GuideStepsOf(settings), scratch.guide);
    return true;
}

}  // namespace trelvane
