// The fractional chroma shift against a floating-point cubic, flat lines,
// edges; its vector forms against the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernels/cpu_features.h"
#include "kernels/shift/chroma_shift.h"
#include "support/test_seed.h"

namespace trelvane {
namespace {

// Keys' cubic (a = -1/2) evaluated in double precision at k + shift, with
// the end samples standing in beyond the line.
double ModelSample(const std::vector<int16_t>& s, int k, double shift) {
    const int n = static_cast<int>(s.size());
    const double x = k + shift;
    const int i = static_cast<int>(std::floor(x));
    const double t = x - i;
    const auto at = [&](int j) { return static_cast<double>(s[std::clamp(j, 0, n - 1)]); };
    const auto w = [](double d) {
        d = std::fabs(d);
        return d < 1 ? 1.5 * d * d * d - 2.5 * d * d + 1 : (d < 2 ? -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2 : 0.0);
    };
    return w(t + 1) * at(i - 1) + w(t) * at(i) + w(1 - t) * at(i + 1) + w(2 - t) * at(i + 2);
}

TEST(ChromaShift, TapsSumToOneAndWholeStepsCopy) {
    for (int steps = -300; steps <= 300; ++steps) {
        const ShiftTaps t = ShiftTapsFor(steps);
        EXPECT_EQ(t.taps[0] + t.taps[1] + t.taps[2] + t.taps[3], 1 << kShiftTapBits) << steps;
        EXPECT_EQ(t.whole * kShiftStepsPerSample + (steps - t.whole * kShiftStepsPerSample), steps);
        EXPECT_GE(steps - t.whole * kShiftStepsPerSample, 0) << steps;
        EXPECT_LT(steps - t.whole * kShiftStepsPerSample, kShiftStepsPerSample) << steps;
    }
    const std::vector<int16_t> src = {5, -7, 300, -32768, 32767, 12, 0};
    const int n = static_cast<int>(src.size());
    for (const int whole : {-9, -2, 0, 1, 3, 8}) {
        std::vector<int16_t> dst(src.size());
        ShiftLine(dst.data(), src.data(), n, ShiftTapsFor(whole * kShiftStepsPerSample));
        for (int k = 0; k < n; ++k) EXPECT_EQ(dst[k], src[std::clamp(k + whole, 0, n - 1)]) << whole << " " << k;
    }
}

TEST(ChromaShift, FollowsTheCubicWithinRoundingAcrossAndDown) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = std::uniform_int_distribution<int>(1, 40)(rng);
        const int steps = std::uniform_int_distribution<int>(-6 * 64, 6 * 64)(rng);
        // Mostly ordinary chroma, sometimes full-scale values that saturate.
        const int range = trial % 4 == 0 ? 32768 : 2500;
        std::uniform_int_distribution<int> value(-range, range - 1);
        std::vector<int16_t> src(n);
        for (int16_t& v : src) v = static_cast<int16_t>(value(rng));
        std::vector<int16_t> across(n);
        const ShiftTaps taps = ShiftTapsFor(steps);
        ShiftLine(across.data(), src.data(), n, taps);

        // Down: column k of n lines is the line above, the four lines the
        // caller picks around each source line.
        std::vector<std::vector<int16_t>> lines(n);
        for (int l = 0; l < n; ++l) lines[l] = {src[l], 7};
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE("n " + std::to_string(n) + " steps " + std::to_string(steps) + " k " + std::to_string(k));
            const double model = std::clamp(ModelSample(src, k, steps / 64.0), -32768.0, 32767.0);
            // Q14 taps, each within half a unit of the exact weight (the one
            // that takes the sum's rounding within 2.5): a few units at full
            // scale, one for ordinary chroma.
            EXPECT_LE(std::fabs(across[k] - model), 0.5 + range * 4.0 / (1 << kShiftTapBits));

            const int16_t* four[4];
            for (int j = 0; j < 4; ++j) four[j] = lines[std::clamp(k + taps.whole - 1 + j, 0, n - 1)].data();
            int16_t down[2];
            BlendFourLines(down, four, 2, taps);
            EXPECT_EQ(down[0], across[k]);
            EXPECT_EQ(down[1], 7);
        }
    }
}

TEST(ChromaShift, FlatStaysFlatAtEveryPhase) {
    for (const int16_t v : {int16_t{-32768}, int16_t{-2048}, int16_t{-1}, int16_t{0}, int16_t{1111}, int16_t{32767}}) {
        const std::vector<int16_t> flat(23, v);
        for (int steps = -200; steps <= 200; steps += 3) {
            std::vector<int16_t> dst(flat.size(), 0);
            ShiftLine(dst.data(), flat.data(), 23, ShiftTapsFor(steps));
            EXPECT_EQ(dst, flat) << "value " << v << " steps " << steps;
        }
    }
}

// Every form this processor runs gives the portable form's samples, for
// every length from the vector tails up, shifts beyond the line, full-scale
// values, and writes nothing past the line.
TEST(ChromaShift, VectorFormsMatchThePortableForm) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 rng(seed);
    EXPECT_EQ(ProcessShiftKernels().cpuFeatures, ProcessorCpuFeatures());
    for (const uint32_t mask : {uint32_t{kCpuSse2}, kCpuSse2 | kCpuAvx2}) {
        const ShiftKernels form = ShiftKernelsFor(mask);
        if (form.cpuFeatures != mask) continue;
        SCOPED_TRACE("levels " + std::to_string(mask));
        for (int n = 1; n <= 70; ++n) {
            const int steps = std::uniform_int_distribution<int>(-(n + 3) * 64, (n + 3) * 64)(rng);
            const ShiftTaps taps = ShiftTapsFor(steps);
            std::uniform_int_distribution<int> value(n % 3 == 0 ? -32768 : -3000, n % 3 == 0 ? 32767 : 3000);
            std::vector<int16_t> lines[4];
            for (auto& line : lines) {
                line.resize(n);
                for (int16_t& v : line) v = static_cast<int16_t>(value(rng));
            }
            std::vector<int16_t> expected(n + 1, 0x5A5A), got(n + 1, 0x5A5A);
            ShiftLine(expected.data(), lines[0].data(), n, taps);
            form.shiftLine(got.data(), lines[0].data(), n, taps);
            ASSERT_EQ(got, expected) << "shift, n " << n << " steps " << steps;
            const int16_t* const four[4] = {lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data()};
            BlendFourLines(expected.data(), four, n, taps);
            form.blendFourLines(got.data(), four, n, taps);
            ASSERT_EQ(got, expected) << "blend, n " << n << " steps " << steps;
        }
    }
}

}  // namespace
}  // namespace trelvane
