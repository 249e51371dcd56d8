// The chroma delay meter on synthetic captures whose colour lies a known
// distance right of and below the picture: sub-pixel estimates, zero on an
// undelayed capture, no verdict on a flat one, fields apart, 4:2:0.
#include "analysis/chroma_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/test_seed.h"

namespace trelvane {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 128;

// A soft step: 0 far left of 0, 1 far right, the width of an edge s.
double Step(double x, double s) { return 0.5 * (1 + std::erf(x / (s * std::sqrt(2.0)))); }

struct Rect {
    double x0, x1, y0, y1;
    double luma, cb, cr;
};

// One frame, 8-bit, chroma `rowsPerChromaRow` 1 (4:2:2) or 2 (4:2:0,
// progressive siting: chroma row j at rows 2j and 2j + 1): rectangles over
// grey, luma edges sharp, chroma edges 2.5 pixels wide and displaced by
// `across` pixels right and, in field f, by down[f] lines lower (lines of the
// field when interlaced, two rows of the frame each).
struct Frame {
    std::vector<uint8_t> y, cb, cr;
    PicturePlanes planes;
};

Frame Render(const std::vector<Rect>& rects, double across, const double down[2], bool interlaced,
             int rowsPerChromaRow, std::mt19937& rng) {
    Frame f;
    const int n = kWidth / 2, rows = kHeight / rowsPerChromaRow;
    f.y.resize(kWidth * kHeight);
    f.cb.resize(n * rows);
    f.cr.resize(n * rows);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto paint = [&](double x, double y, double edge, double vedge, int channel) {
        double v = channel == 0 ? 110 : 128;
        for (const Rect& r : rects) {
            const double a = Step(x - r.x0, edge) * Step(r.x1 - x, edge) * Step(y - r.y0, vedge) * Step(r.y1 - y, vedge);
            v += a * ((channel == 0 ? r.luma : channel == 1 ? r.cb : r.cr) - v);
        }
        return v;
    };
    const auto code = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) f.y[row * kWidth + x] = code(paint(x, row, 0.6, 0.4, 0));
    }
    for (int j = 0; j < rows; ++j) {
        const int row = j * rowsPerChromaRow;
        const double y = row + (rowsPerChromaRow - 1) * 0.5 - (interlaced ? 2 : 1) * down[row % 2];
        for (int k = 0; k < n; ++k) {
            f.cb[j * n + k] = code(paint(2 * k - across, y, 2.5, 0.4, 1) + noise(rng));
            f.cr[j * n + k] = code(paint(2 * k - across, y, 2.5, 0.4, 2) + noise(rng));
        }
    }
    f.planes.luma = f.y.data();
    f.planes.lumaStride = kWidth;
    f.planes.width = kWidth;
    f.planes.height = kHeight;
    f.planes.chromaRowStep = rowsPerChromaRow;
    f.planes.chroma.cb = f.cb.data();
    f.planes.chroma.cr = f.cr.data();
    f.planes.chroma.cbStride = f.planes.chroma.crStride = n;
    f.planes.chroma.samples = n;
    f.planes.chroma.rows = rows;
    return f;
}

// Frames of moving rectangles (none when `flat`) through a meter.
ChromaDelayEstimate Measure(double across, const double down[2], bool interlaced, int rowsPerChromaRow, bool flat,
                            std::mt19937& rng) {
    ChromaGrid grid;
    grid.interlaced = interlaced;
    grid.rowsPerChromaRow = rowsPerChromaRow;
    ChromaDelayMeter meter(grid);
    std::uniform_real_distribution<double> u(0, 1);
    for (int frame = 0; frame < 8; ++frame) {
        std::vector<Rect> rects;
        for (int i = 0; !flat && i < 14; ++i) {
            const double x = u(rng) * kWidth, y = u(rng) * kHeight;
            rects.push_back({x, x + 12 + 60 * u(rng), y, y + 8 + 40 * u(rng), 30 + 190 * u(rng), 40 + 176 * u(rng),
                             40 + 176 * u(rng)});
        }
        const Frame f = Render(rects, across, down, interlaced, rowsPerChromaRow, rng);
        meter.AddFrame(f.planes);
    }
    return meter.Estimate();
}

// Within a tenth of a pixel or line: the accuracy this meter promises on
// captures with many shared edges.
constexpr double kAccuracy = 0.1;

TEST(ChromaDelayMeter, FindsKnownDelaysWithinATenthAndZeroWhereThereIsNone) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    const struct {
        double across, down;
        bool interlaced;
        int rowsPerChromaRow;
    } kCases[] = {{0, 0, true, 1}, {1.25, 0, false, 1}, {2.6, 1, true, 1}, {-0.7, 0.5, false, 1}, {1.75, 0, true, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE("across " + std::to_string(c.across) + " down " + std::to_string(c.down) + " rows/chroma " +
                     std::to_string(c.rowsPerChromaRow));
        const double down[2] = {c.down, c.down};
        const ChromaDelayEstimate e = Measure(c.across, down, c.interlaced, c.rowsPerChromaRow, false, rng);
        EXPECT_EQ(e.frames, 8);
        EXPECT_EQ(e.distinctFrames, 8);
        ASSERT_EQ(e.across.verdict, DelayAxis::Verdict::kMeasured);
        EXPECT_NEAR(e.across.offset, c.across, kAccuracy);
        EXPECT_LT(e.across.uncertainty, 2 * kAccuracy);
        const ChromaOffset fix = e.Correction();
        EXPECT_NEAR(fix.across, c.across * kOffsetStepsPerPixel, kAccuracy * kOffsetStepsPerPixel);
        if (c.rowsPerChromaRow == 2) {
            // 4:2:0 chroma has no line of its own for each line of luma.
            EXPECT_EQ(e.down.verdict, DelayAxis::Verdict::kNotMeasured);
            EXPECT_EQ(fix.down, 0);
        } else {
            ASSERT_EQ(e.down.verdict, DelayAxis::Verdict::kMeasured);
            EXPECT_NEAR(e.down.offset, c.down, kAccuracy);
            EXPECT_NEAR(fix.down, c.down * kOffsetStepsPerPixel, kAccuracy * kOffsetStepsPerPixel);
        }
    }
}

TEST(ChromaDelayMeter, MeasuresEachFieldApart) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    // The second field's colour lies a line lower than the first's.
    const double down[2] = {0.0, 1.0};
    const ChromaDelayEstimate e = Measure(1.0, down, true, 1, false, rng);
    ASSERT_GT(e.down.fieldBands[0], 0);
    ASSERT_GT(e.down.fieldBands[1], 0);
    EXPECT_NEAR(e.down.field[0], 0.0, kAccuracy);
    EXPECT_NEAR(e.down.field[1], 1.0, kAccuracy);
    EXPECT_NEAR(e.across.field[0], 1.0, kAccuracy);
    EXPECT_NEAR(e.across.field[1], 1.0, kAccuracy);
}

TEST(ChromaDelayMeter, FlatOrRepeatedPicturesGiveTooLittleEvidenceAndNoShift) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    const double down[2] = {1.0, 1.0};
    const ChromaDelayEstimate flat = Measure(2.0, down, true, 1, true, rng);
    EXPECT_EQ(flat.across.verdict, DelayAxis::Verdict::kTooLittleEvidence);
    EXPECT_EQ(flat.down.verdict, DelayAxis::Verdict::kTooLittleEvidence);
    EXPECT_EQ(flat.distinctFrames, 1);
    EXPECT_EQ(flat.Correction(), ChromaOffset{});

    // One small picture's edges, repeated: as many bands, but from one
    // distinct picture, which is not enough.
    ChromaDelayMeter meter(ChromaGrid{});
    const std::vector<Rect> one = {{100, 140, 10, 40, 200, 60, 200}};
    const Frame f = Render(one, 2.0, down, false, 1, rng);
    for (int i = 0; i < 30; ++i) meter.AddFrame(f.planes);
    const ChromaDelayEstimate still = meter.Estimate();
    EXPECT_EQ(still.distinctFrames, 1);
    EXPECT_EQ(still.across.verdict, DelayAxis::Verdict::kTooLittleEvidence);
    EXPECT_EQ(still.Correction(), ChromaOffset{});
}

}  // namespace
}  // namespace trelvane
