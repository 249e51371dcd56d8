// The guided chroma smoothing of whole pictures against a plain model of it,
// over layouts, depths, sizes down to a sample, and the fields of interlaced
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/chroma_guide_planes.h"
#include "kernels/cpu_features.h"
#include "support/test_seed.h"

namespace trelvane {
namespace {

// A picture in one buffer: planar (luma, Cb, Cr) or YUY2-like (Y Cb Y Cr).
struct Picture {
    // Sizes are in pixels; pixelsPerSample is the horizontal span of one chroma sample, and
    // rowsPerChromaRow is the number of luma rows per chroma row.
    int width, height, pixelsPerSample, rowsPerChromaRow, depth;
    bool interlaced, packed;
    // The pointers in planes aim into bytes, so bytes must keep its size and storage after
    // construction.
    std::vector<uint8_t> bytes;
    PicturePlanes planes;
    ChromaGrid grid;

    Picture(int w, int h, int pps, int rpc, int d, bool inter, bool yuy2)
        : width(w), height(h), pixelsPerSample(pps), rowsPerChromaRow(rpc), depth(d), interlaced(inter),
          packed(yuy2) {
        const int bytesPer = d > 8 ? 2 : 1;
        ChromaPlanes& c = planes.chroma;
        c.bytesPerSample = bytesPer;
        c.pixelsPerSample = pps;
        // Both counts round up, so a partial span still gets a sample: w = 7 with pps = 2 gives 4
        // samples, and h = 5 with rpc = 2 gives 3 chroma rows.
        c.samples = (w + pps - 1) / pps;
        c.rows = (h + rpc - 1) / rpc;
        planes.width = w;
        planes.height = h;
        planes.chromaRowStep = rpc;
        // Each pixel takes two bytes, so every row is 2w bytes long and all three planes share
        // that stride. Luma sits at every second byte, and Cb and Cr sit at offsets 1 and 3 of
        // each 4-byte group, one pair per two pixels.
        if (yuy2) {  // 8 bits, 4:2:2, an even width
            bytes.resize(static_cast<size_t>(2 * w * h));
            planes.luma = bytes.data();
            planes.lumaStride = c.cbStride = c.crStride = static_cast<size_t>(2 * w);
            planes.lumaStep = 2;
            c.cb = bytes.data() + 1;
            c.cr = bytes.data() + 3;
            c.sampleStep = 4;
        } else {
            // In the planar layout, the luma, Cb and Cr planes are packed back to back, each row
            // tightly packed. No step is set here, so the accessors below fall back to
            // bytesPerSample.
            const size_t luma = static_cast<size_t>(w * h * bytesPer);
            const size_t chroma = static_cast<size_t>(c.samples * c.rows * bytesPer);
            bytes.resize(luma + 2 * chroma);
            planes.luma = bytes.data();
            planes.lumaStride = static_cast<size_t>(w * bytesPer);
            c.cb = bytes.data() + luma;
            c.cr = c.cb + chroma;
            c.cbStride = c.crStride = static_cast<size_t>(c.samples * bytesPer);
        }
        // The grid gives the smoother the depth, the vertical subsampling and whether rows
        // alternate between two fields.
        grid.depth = d;
        grid.rowsPerChromaRow = rpc;
        grid.interlaced = inter;
    }

    // Returns the byte address of element x in row r for any plane, given its stride and element
    // step.
    uint8_t* At(uint8_t* base, size_t stride, size_t step, int x, int r) const {
        return base + static_cast<size_t>(r) * stride + static_cast<size_t>(x) * step;
    }
    uint8_t* Luma(int x, int r) const {
        const size_t step = planes.lumaStep != 0 ? planes.lumaStep : static_cast<size_t>(planes.chroma.bytesPerSample);
        return At(planes.luma, planes.lumaStride, step, x, r);
    }
    uint8_t* Chroma(int p, int x, int r) const {
        const ChromaPlanes& c = planes.chroma;
        const size_t step = c.sampleStep != 0 ? c.sampleStep : static_cast<size_t>(c.bytesPerSample);
        return At(p == 0 ? c.cb : c.cr, p == 0 ? c.cbStride : c.crStride, step, x, r);
    }
    // Reads little-endian for depths above 8: the bytes 0x34 0x12 give 0x1234.
    int Get(const uint8_t* at) const { return depth > 8 ? at[0] | at[1] << 8 : at[0]; }
    // Writes the low byte first, and the high byte only for depths above 8; bits above the depth
    // are not masked.
    void Set(uint8_t* at, int v) const {
        at[0] = static_cast<uint8_t>(v);
        if (depth > 8) at[1] = static_cast<uint8_t>(v >> 8);
    }
};

// The smoothing as its description reads, on whole numbers with clamped
// coordinates; returns the expected Cb and Cr codes.
std::vector<std::vector<int>> Model(const Picture& p, int guide, bool comb, bool snap) {
    const int cw = p.planes.chroma.samples, ch = p.planes.chroma.rows;
    // Work is done at no more than 10 bits. At depth 16 this gives work 10, shift 6, top 1023 and
    // scale 4; at depth 8 it gives shift 0 and scale 1. Thresholds below are given in 8-bit codes
    // and multiplied by scale.
    const int work = std::min(p.depth, 10), shift = p.depth - work, top = (1 << work) - 1, scale = 1 << (work - 8);
    const auto idx = [&](int x, int r) { return static_cast<size_t>(r * cw + x); };
    std::vector<int> g(static_cast<size_t>(cw * ch));
    std::vector<std::vector<int>> c(2, g);
    for (int r = 0; r < ch; ++r) {
        // Picks the luma row that guides chroma row r. Interlaced pictures keep the field's
        // parity: with rpc = 2, r = 3 gives 1 + 2*1*2 = 5, an odd row. Progressive pictures take
        // r*rpc. Both are clamped to the last luma row.
        int lr = p.interlaced ? r % 2 + 2 * (r / 2) * p.rowsPerChromaRow : r * p.rowsPerChromaRow;
        lr = std::min(lr, p.height - 1);
        for (int x = 0; x < cw; ++x) {
            // The guide is the luma of each sample's first pixel. Both guide and colour are
            // clamped to top after the shift.
            g[idx(x, r)] = std::min(p.Get(p.Luma(std::min(x * p.pixelsPerSample, p.width - 1), lr)) >> shift, top);
            for (int q = 0; q < 2; ++q) c[q][idx(x, r)] = std::min(p.Get(p.Chroma(q, x, r)) >> shift, top);
        }
    }
    int sigma = 0;
    for (int q = 0; q < 2; ++q) {
        std::vector<double> means;  // of e
        // The model takes 8x8 blocks of chroma starting at row 2, so that r - 2 and r + 2 stay
        // inside the plane. Pictures with fewer than 12 chroma rows or 8 samples give no blocks,
        // and their estimate stays 0.
        for (int by = 0; by + 1 <= (ch - 4) / 8; ++by) {
            for (int bx = 0; bx + 1 <= cw / 8; ++bx) {
                double sum = 0;
                for (int r = 2 + 8 * by; r < 10 + 8 * by; ++r) {
                    for (int x = 8 * bx; x < 8 * bx + 8; ++x) {
                        // Each term is the distance of a sample from the mean of the samples two
                        // rows above and two rows below.
                        sum += std::fabs(c[q][idx(x, r)] - (c[q][idx(x, r - 2)] + c[q][idx(x, r + 2)]) / 2.0);
                    }
                }
                means.push_back(sum / 64);
            }
        }
        std::sort(means.begin(), means.end());
        // In 1/16 code, times 613 / 512 (1.1974), rounded once.
        if (!means.empty()) {
            // Takes a low block from the sorted means, at index (size - 1) / 10, so 25 blocks give
            // index 2. The value is scaled to sixteenths of a code and rounded.
            sigma += static_cast<int>(std::floor(means[(means.size() - 1) / 10] * 16 * 613 / 512 + 0.5));
        }
    }
    // Averages the Cb and Cr estimates, rounding halves up.
    sigma = (sigma + 1) / 2;
    // Example: guide 16 with sigma 20 gives 16*20/64 = 5, which is raised to the floor of 8*scale.
    // The result never exceeds 668.
    const int t = std::min(std::max(static_cast<int>(std::floor(guide * sigma / 64.0 + 0.5)), 8 * scale), 668);

    // The comb is a vertical [1 2 1]/4 filter. Its neighbours are f rows away, which in interlaced
    // pictures is the same field, and edge rows stand in for the missing ones. It reads only c[q]
    // and writes only out, so each row sees unsmoothed neighbours.
    if (comb) {
        const int f = p.interlaced ? 2 : 1;
        for (int q = 0; q < 2; ++q) {
            std::vector<int> out = c[q];
            for (int r = 0; r < ch; ++r) {
                int u = r - f, d = r + f;
                if (u < 0) u = r;
                if (d >= ch) d = r;
                for (int x = 0; x < cw; ++x) {
                    const int gu = g[idx(x, u)], gc = g[idx(x, r)], gd = g[idx(x, d)];
                    const int cu = c[q][idx(x, u)], cc = c[q][idx(x, r)], cd = c[q][idx(x, d)];
                    if (std::abs(gu - gc) <= 8 * scale && std::abs(gd - gc) <= 8 * scale &&
                        std::abs(cu - cd) <= 32 * scale) {
                        // With the gates passed, 160, 80, 160 give (160 + 160 + 160 + 2) / 4 =
                        // 120.
                        out[idx(x, r)] = (cu + 2 * cc + cd + 2) / 4;
                    }
                }
            }
            c[q] = out;
        }
    }
    // w and result start as copies of g only to get the plane size; every element is overwritten.
    std::vector<std::vector<int>> w(2, g);
    for (int r = 0; r < ch; ++r) {
        for (int x = 0; x < cw; ++x) {
            int n = 0, sb = 0, sr = 0;
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    // The 7x7 window is clamped at the borders, so an edge sample counts once for
                    // each position that falls outside.
                    const size_t k = idx(std::clamp(x + dx, 0, cw - 1), std::clamp(r + dy, 0, ch - 1));
                    const int db = c[0][k] - c[0][idx(x, r)], dr = c[1][k] - c[1][idx(x, r)];
                    // A neighbour counts when its summed Cb and Cr difference is within t and its
                    // luma is within 16*scale. The centre always counts, so n is at least 1.
                    if (std::abs(db) + std::abs(dr) <= t && std::abs(g[k] - g[idx(x, r)]) <= 16 * scale) {
                        ++n;
                        sb += db;
                        sr += dr;
                    }
                }
            }
            // The floor of 49 damps the correction when few neighbours count. With n = 10 and sb =
            // 30, 2*30/49 rounds to +1. With all 49 counting, the sample moves half the mean
            // difference.
            const double den = std::max(2 * n, 49);
            const int sums[2] = {sb, sr};
            for (int q = 0; q < 2; ++q) {
                w[q][idx(x, r)] = std::clamp(c[q][idx(x, r)] + static_cast<int>(std::round(2 * sums[q] / den)), 0, top);
            }
        }
    }
    std::vector<std::vector<int>> result(2, g);
    for (int r = 0; r < ch; ++r) {
        for (int x = 0; x < cw; ++x) {
            // The snap, on the window's output: a sample three from a luma
            // edge, on luma flat toward one side, takes the colour three away
            // on that side if it lies within the colour's step there.
            const auto at = [&](const std::vector<int>& plane, int dx) {
                return plane[idx(std::clamp(x + dx, 0, cw - 1), r)];
            };
            const int y = at(g, 0), yl = at(g, -3), yr = at(g, 3);
            // Side is the direction whose luma three samples away is closer; ties go right.
            const int side = std::abs(y - yl) < std::abs(y - yr) ? -1 : 1;
            // The snap runs only for pps of 1 or 2, and needs four things: a luma step of at least
            // 16*scale across ±3, near neighbours within 12*scale, a colour step of at least
            // 8*scale across the window, and, on the next line, all three samples toward side
            // within 4*scale.
            bool moves = snap && p.pixelsPerSample <= 2 && std::abs(yl - yr) >= 16 * scale &&
                         std::abs(at(g, -1) - y) < 12 * scale && std::abs(at(g, 1) - y) < 12 * scale &&
                         std::abs(at(w[0], -3) - at(w[0], 3)) + std::abs(at(w[1], -3) - at(w[1], 3)) >= 8 * scale;
            for (int k = 1; k <= 3; ++k) moves = moves && std::abs(at(g, side * k) - y) < 4 * scale;
            for (int q = 0; q < 2; ++q) {
                const int a = at(w[q], -3), b = at(w[q], 3);
                int v = at(w[q], 0);
                // The sample snaps only if its value lies between the two far colours, with a
                // margin of one scale.
                if (moves && std::min(a, b) - scale <= v && v <= std::max(a, b) + scale) v = at(w[q], 3 * side);
                const int code = p.Get(p.Chroma(q, x, r));
                const int before = std::min(code >> shift, top);
                // Adds the change in working units back onto the original code, so bits below the
                // working depth survive. At depth 12, code 2053 works as 513; a v of 515 gives
                // 2053 + 2*4 = 2061.
                result[q][idx(x, r)] = std::clamp(code + (v - before) * (1 << shift), 0, (1 << p.depth) - 1);
            }
        }
    }
    return result;
}

TEST(GuideChromaPlanes, EqualsThePlainModelOnRandomPictures) {
    const uint32_t seed = test::ProgramSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    struct Layout {
        int pps, rpc, depth;
        bool interlaced, yuy2;
    };
    // Fields are pps, rpc, depth, interlaced and yuy2. The one YUY2 layout is 8-bit 4:2:2, as the
    // Picture constructor requires.
    const Layout layouts[] = {{2, 1, 8, false, false}, {2, 1, 8, true, true},  {2, 2, 8, true, false},
                              {1, 1, 10, false, false}, {4, 1, 8, true, false}, {2, 2, 16, false, false},
                              {2, 1, 12, true, false}};
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {7, 5}, {33, 14}, {70, 37}};
    int snapped = 0;  // trials the snap changes: the pictures reach it
    for (int trial = 0; trial < 4 * 7 * 5; ++trial) {
        const Layout& l = layouts[trial / 4 % 7];
        const auto [w0, h] = sizes[trial % 5];
        {
            // YUY2 widths round up to even: 7 becomes 8 and 1 becomes 2.
            const int w = l.yuy2 ? (w0 + 1) / 2 * 2 : w0;
            SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(w) + "x" + std::to_string(h) +
                         " depth " + std::to_string(l.depth));
            Picture p(w, h, l.pps, l.rpc, l.depth, l.interlaced, l.yuy2);
            // Blocks of flat luma and colour with noise on top, so that the
            // gates both open and close.
            const int top = (1 << l.depth) - 1, unit = 1 << (l.depth - 8);
            const int noise = std::uniform_int_distribution<int>(0, 12)(rng) * unit;
            std::vector<int> levels(64);
            for (int& v : levels) v = std::uniform_int_distribution<int>(0, top)(rng);
            const auto level = [&](int x, int r, int salt) {
                // Levels come in blocks 6 wide and 5 tall. The salt makes luma, Cb and Cr pick
                // different levels, and fresh noise is drawn for each sample.
                const int v = levels[static_cast<size_t>((x / 6 + 3 * (r / 5) + salt) % 64)];
                return std::clamp(v + std::uniform_int_distribution<int>(-noise, noise)(rng), 0, top);
            };
            for (int r = 0; r < h; ++r) {
                for (int x = 0; x < w; ++x) p.Set(p.Luma(x, r), level(x, r, 0));
            }
            for (int r = 0; r < p.planes.chroma.rows; ++r) {
                for (int x = 0; x < p.planes.chroma.samples; ++x) {
                    for (int q = 0; q < 2; ++q) p.Set(p.Chroma(q, x, r), level(x, r, 17 + 9 * q));
                }
            }
            const int guide = std::uniform_int_distribution<int>(1, 32)(rng);
            // The comb is off every third trial and the snap is off when trial % 4 == 1.
            const bool comb = trial % 3 != 0, snap = trial % 4 != 1;
            const std::vector<std::vector<int>> want = Model(p, guide, comb, snap);
            // Counts the trials where the snap changes the model's output; the final EXPECT_GT
            // checks that the pictures reach that path at least once.
            snapped += snap && want != Model(p, guide, comb, false) ? 1 : 0;
            const std::vector<uint8_t> before = p.bytes;
            std::vector<int> luma;
            for (int r = 0; r < h; ++r) {
                for (int x = 0; x < w; ++x) luma.push_back(p.Get(p.Luma(x, r)));
            }
            // Runs the portable form and the form with every level. Each run starts from the same
            // bytes and a fresh scratch.
            for (const uint32_t form : {0u, kCpuAll}) {
                p.bytes = before;
                GuideScratch scratch;
                GuideChromaPlanes(p.planes, p.grid, {guide, comb, snap}, scratch, GuideKernelsFor(form));
                for (int r = 0; r < h; ++r) {
                    // Luma must come out untouched, and in YUY2 it shares the buffer with chroma.
                    for (int x = 0; x < w; ++x) ASSERT_EQ(p.Get(p.Luma(x, r)), luma[static_cast<size_t>(r * w + x)]);
                }
                for (int r = 0; r < p.planes.chroma.rows; ++r) {
                    for (int x = 0; x < p.planes.chroma.samples; ++x) {
                        for (int q = 0; q < 2; ++q) {
                            const size_t i = static_cast<size_t>(r * p.planes.chroma.samples + x);
                            ASSERT_EQ(p.Get(p.Chroma(q, x, r)), want[q][i])
                                << "plane " << q << " at " << x << "," << r << " guide " << guide << " comb " << comb
                                << " snap " << snap << " form " << form;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(snapped, 0);
}

TEST(GuideChromaPlanes, CombsWithinFieldsOnInterlacedPictures) {
    // Even rows one colour, odd rows another, flat luma: each field is flat,
    // so an interlaced picture comes out as it went in; read as progressive,
    // each row is combed with the other field's.
    for (const bool interlaced : {true, false}) {
        // This picture has 8 chroma samples and 12 chroma rows, and its Cr and luma are flat at
        // 100.
        Picture p(16, 12, 2, 1, 8, interlaced, false);
        std::fill(p.bytes.begin(), p.bytes.end(), 100);
        for (int r = 0; r < 12; ++r) {
            for (int x = 0; x < 8; ++x) p.Set(p.Chroma(0, x, r), r % 2 == 0 ? 80 : 160);
        }
        const std::vector<uint8_t> before = p.bytes;
        GuideScratch scratch;
        // Guide 4 with comb and snap, using the default kernels.
        GuideChromaPlanes(p.planes, p.grid, {4, true, true}, scratch);
        if (interlaced) {
            EXPECT_EQ(p.bytes, before);
        } else {
            // Read as progressive, each inner row averages with the two rows of the other colour:
            // (160 + 2*80 + 160 + 2) / 4 = 120. Rows 0 and 11 fail the chroma gate, because the
            // row itself differs from its one real neighbour by 80.
            for (int r = 1; r < 11; ++r) EXPECT_EQ(p.Get(p.Chroma(0, 3, r)), 120) << r;
        }
    }
}

}  // namespace
}  // namespace trelvane
