// Chroma planes shifted across and down: sample units per layout, fields, depths, edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/chroma_shift_planes.h"

namespace trelvane {
namespace {

// Two 8-bit planes of `samples` x `rows`, Cr the mirror image of Cb about 128.
struct Planes8 {
    Planes8(int samples, int rows, int pixelsPerSample) : cb(samples * rows), cr(samples * rows) {
        view.cb = cb.data();
        view.cr = cr.data();
        view.cbStride = view.crStride = static_cast<size_t>(samples);
        view.pixelsPerSample = pixelsPerSample;
        view.samples = samples;
        view.rows = rows;
    }
    uint8_t& Cb(int j, int r) { return cb[r * view.samples + j]; }
    std::vector<uint8_t> cb, cr;
    ChromaPlanes view;
};

TEST(ShiftChromaPlanes, WholeSamplesAcrossPerLayoutWithEdgesRepeated) {
    // Two pixels right is one sample of 4:2:2, two of 4:4:4, half of 4:1:1.
    for (const int pps : {1, 2}) {
        Planes8 p(9, 2, pps);
        for (int j = 0; j < 9; ++j) {
            p.Cb(j, 0) = static_cast<uint8_t>(20 * j);
            p.Cb(j, 1) = static_cast<uint8_t>(200 - j);
        }
        for (size_t i = 0; i < p.cb.size(); ++i) p.cr[i] = static_cast<uint8_t>(255 - p.cb[i]);
        const std::vector<uint8_t> before = p.cb;
        ShiftScratch scratch;
        ShiftChromaPlanes(p.view, ChromaGrid{}, ChromaOffset{2 * 64, 0}, scratch);
        const int by = 2 / pps;
        for (int r = 0; r < 2; ++r) {
            for (int j = 0; j < 9; ++j) {
                EXPECT_EQ(p.Cb(j, r), before[r * 9 + std::min(j + by, 8)]) << pps << " " << j << " " << r;
                EXPECT_EQ(p.cr[r * 9 + j], 255 - p.Cb(j, r));
            }
        }
    }
}

TEST(ShiftChromaPlanes, DownKeepsEachFieldToItsOwnRows) {
    // Row r holds 10 * r: a line down on an interlaced picture takes row r
    // from row r + 2 (its field's next line); on a progressive one from r + 1.
    for (const bool interlaced : {true, false}) {
        Planes8 p(3, 7, 2);
        for (int r = 0; r < 7; ++r) {
            for (int j = 0; j < 3; ++j) p.Cb(j, r) = static_cast<uint8_t>(10 * r);
        }
        ChromaGrid grid;
        grid.interlaced = interlaced;
        ShiftScratch scratch;
        ShiftChromaPlanes(p.view, grid, ChromaOffset{0, 64}, scratch);
        const int step = interlaced ? 2 : 1;
        for (int r = 0; r < 7; ++r) {
            int from = r + step;
            while (from > 6) from -= step;  // the field's last line repeats
            EXPECT_EQ(p.Cb(1, r), 10 * from) << interlaced << " row " << r;
        }
        // 4:2:0: a line is half a chroma row (of the field), so row 2 takes
        // the cubic half-way to its field's next row: from 20 toward 30 or 40.
        for (int r = 0; r < 7; ++r) {
            for (int j = 0; j < 3; ++j) p.Cb(j, r) = static_cast<uint8_t>(10 * r);
        }
        grid.rowsPerChromaRow = 2;
        ShiftChromaPlanes(p.view, grid, ChromaOffset{0, 64}, scratch);
        EXPECT_EQ(p.Cb(1, 2), interlaced ? 30 : 25) << interlaced;
    }
}

TEST(ShiftChromaPlanes, FlatColourStaysFlatAtEveryDepth) {
    for (const int depth : {8, 10, 16, 0}) {
        const int bytes = depth == 8 ? 1 : 2;
        const int samples = 11, rows = 6;
        std::vector<uint8_t> cb(samples * rows * bytes), cr(cb.size());
        const unsigned value = depth == 0 ? 0xF830u /* -2000 */ : (1u << depth) - 1;  // the top code
        for (size_t i = 0; i < cb.size(); i += bytes) {
            cb[i] = static_cast<uint8_t>(value);
            cr[i] = static_cast<uint8_t>(value >> 1);
            if (bytes == 2) {
                cb[i + 1] = static_cast<uint8_t>(value >> 8);
                cr[i + 1] = static_cast<uint8_t>(value >> 9);
            }
        }
        const std::vector<uint8_t> cbBefore = cb, crBefore = cr;
        ChromaPlanes view;
        view.cb = cb.data();
        view.cr = cr.data();
        view.cbStride = view.crStride = static_cast<size_t>(samples * bytes);
        view.bytesPerSample = bytes;
        view.samples = samples;
        view.rows = rows;
        ChromaGrid grid;
        grid.depth = depth;
        ShiftScratch scratch;
        ShiftChromaPlanes(view, grid, ChromaOffset{-77, 45}, scratch);
        EXPECT_EQ(cb, cbBefore) << depth;
        EXPECT_EQ(cr, crBefore) << depth;
    }
}

}  // namespace
}  // namespace trelvane
