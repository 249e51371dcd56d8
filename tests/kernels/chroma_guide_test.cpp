// The guided chroma kernels (comb, window, snap): the vector forms against
// the portable one at every tail and at the ends of the code range (the portable form meets the
// plain model in tests/convert/chroma_guide_planes_test.cpp).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels/cpu_features.h"
#include "kernels/guide/chroma_guide.h"
#include "support/test_seed.h"

namespace trelvane {
namespace {

// Rows of a plane with three samples of margin each side, values drawn by
// `draw`.
struct Rows {
    std::vector<std::vector<int16_t>> data;
    const int16_t* At(int row) const { return data[static_cast<size_t>(row)].data() + kGuideRadius; }
};

template <class Draw>
Rows MakeRows(int rows, int n, Draw draw) {
    Rows r;
    for (int i = 0; i < rows; ++i) {
        std::vector<int16_t> row(static_cast<size_t>(n + 2 * kGuideRadius));
        for (int16_t& v : row) v = static_cast<int16_t>(draw());
        r.data.push_back(row);
    }
    return r;
}

TEST(ChromaGuide, VectorFormsEqualThePortableFormAtEveryTailAndExtreme) {
    const uint32_t seed = test::ProgramSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    const GuideKernels portable = GuideKernelsFor(0);
    int checked = 0;
    int moved = 0;  // samples the snap moves: the rows reach it
    for (const uint32_t level : {uint32_t{kCpuSse2}, uint32_t{kCpuSse2 | kCpuAvx2}}) {
        const GuideKernels forms = GuideKernelsFor(level);
        if (forms.cpuFeatures != level) continue;  // not on this processor or build
        ++checked;
        for (const int top : {255, 1023}) {
            for (int n = 0; n <= 16 + 33; ++n) {
                SCOPED_TRACE("level " + std::to_string(level) + " top " + std::to_string(top) + " n " +
                             std::to_string(n));
                // Ordinary chroma near a level, the range's two ends only,
                // or steps just within and beyond the gates.
                const int kind = n % 3;
                const int base = std::uniform_int_distribution<int>(0, top)(rng);
                auto draw = [&] {
                    if (kind == 1) return std::uniform_int_distribution<int>(0, 1)(rng) * top;
                    const int spread = kind == 0 ? 12 : 80;
                    return std::clamp(base + std::uniform_int_distribution<int>(-spread, spread)(rng), 0, top);
                };
                const Rows cb = MakeRows(kGuideSpan, n, draw), cr = MakeRows(kGuideSpan, n, draw);
                const Rows luma = MakeRows(kGuideSpan, n, draw);
                const int16_t* cbRows[kGuideSpan];
                const int16_t* crRows[kGuideSpan];
                const int16_t* lumaRows[kGuideSpan];
                for (int j = 0; j < kGuideSpan; ++j) {
                    cbRows[j] = cb.At(j);
                    crRows[j] = cr.At(j);
                    lumaRows[j] = luma.At(j);
                }
                const int scale = top == 255 ? 1 : 4;
                WindowGate window;
                window.colour = static_cast<int16_t>(
                    kind == 1 ? kGuideMaxThreshold : std::uniform_int_distribution<int>(8, 40)(rng) * scale);
                window.luma = static_cast<int16_t>(16 * scale);
                window.maxCode = static_cast<int16_t>(top);
                std::vector<int16_t> want(2 * static_cast<size_t>(n) + 1), got(want.size());
                portable.windowRow(want.data(), want.data() + n, cbRows, crRows, lumaRows, n, window);
                forms.windowRow(got.data(), got.data() + n, cbRows, crRows, lumaRows, n, window);
                EXPECT_EQ(got, want) << "window";

                const CombGate comb{static_cast<int16_t>(8 * scale), static_cast<int16_t>(32 * scale)};
                std::fill(want.begin(), want.end(), 0);
                std::fill(got.begin(), got.end(), 0);
                portable.combRow(want.data(), cbRows + 2, lumaRows + 2, n, comb);
                forms.combRow(got.data(), cbRows + 2, lumaRows + 2, n, comb);
                EXPECT_EQ(got, want) << "comb";

                // The snap over steps of luma and colour with runs of a few
                // samples (or, for some widths, whole vectors without a
                // step), flat or with a code or two of noise.
                const int ripple = n % 2;
                int runLeft = 0, lumaLevel = 0, bLevel = 0, rLevel = 0;
                auto stepped = [&](int& at) {
                    if (kind == 1) return std::uniform_int_distribution<int>(0, 1)(rng) * top;
                    return std::clamp(at + std::uniform_int_distribution<int>(-ripple, ripple)(rng) * scale, 0, top);
                };
                std::vector<int16_t> snapLuma, snapCb, snapCr;
                for (int x = 0; x < n + 2 * kGuideRadius; ++x) {
                    if (runLeft-- == 0) {
                        runLeft = std::uniform_int_distribution<int>(1, n % 4 == 3 ? 40 : 8)(rng);
                        for (int* each : {&lumaLevel, &bLevel, &rLevel}) {
                            *each = std::uniform_int_distribution<int>(0, top)(rng);
                        }
                    }
                    snapLuma.push_back(static_cast<int16_t>(stepped(lumaLevel)));
                    snapCb.push_back(static_cast<int16_t>(stepped(bLevel)));
                    snapCr.push_back(static_cast<int16_t>(stepped(rLevel)));
                }
                const SnapGate snap{static_cast<int16_t>(16 * scale), static_cast<int16_t>(12 * scale),
                                    static_cast<int16_t>(4 * scale), static_cast<int16_t>(8 * scale),
                                    static_cast<int16_t>(scale)};
                std::fill(want.begin(), want.end(), 0);
                std::fill(got.begin(), got.end(), 0);
                const int16_t *sb = snapCb.data() + kGuideRadius, *sr = snapCr.data() + kGuideRadius;
                portable.snapRow(want.data(), want.data() + n, sb, sr, snapLuma.data() + kGuideRadius, n, snap);
                forms.snapRow(got.data(), got.data() + n, sb, sr, snapLuma.data() + kGuideRadius, n, snap);
                EXPECT_EQ(got, want) << "snap";
                for (int x = 0; x < n; ++x) moved += want[static_cast<size_t>(x)] != sb[x] ? 1 : 0;
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "no vector form on this processor";
    EXPECT_GT(moved, 0);
}

}  // namespace
}  // namespace trelvane
