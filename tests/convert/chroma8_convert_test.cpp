// The conversions of 8-bit limited-range chroma, in every form the processor
// runs, against the lookup tables: every code in, every YC48 value out, rows
// of samples 1, 2, 3 and 4 bytes apart into QuadLines (edges included) and
// back, every count from the vector tails to none, nothing read past a row's
// last sample (each row is a buffer of its own that ends there) and nothing
// written but the samples.
#include "convert/chroma8_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/sample_convert.h"
#include "kernels/cpu_features.h"
#include "kernels/packed/packed_kernels.h"
#include "support/test_seed.h"

namespace trelvane {
namespace {

const ConversionTables& Tables8() {
    static const ConversionTables tables({8, false});
    return tables;
}

uint8_t CodeOf(int16_t v) {
    return static_cast<uint8_t>(Tables8().chromaOut[static_cast<size_t>(v + 32768)]);
}

// Runs check(kernels) for the portable forms and each level this build and
// processor run.
template <typename Check>
void ForEachLevel(Check check) {
    for (const uint32_t mask : {0u, uint32_t{kCpuSse2}, kCpuSse2 | kCpuAvx2}) {
        const Chroma8Kernels kernels = Chroma8KernelsFor(mask);
        if (kernels.cpuFeatures != mask) continue;
        SCOPED_TRACE("levels " + std::to_string(mask));
        check(kernels);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Chroma8Convert, ProcessTableHoldsEveryLevelTheProcessorRuns) {
    EXPECT_EQ(ProcessChroma8Kernels().cpuFeatures, ProcessorCpuFeatures());
    EXPECT_EQ(Chroma8KernelsFor(0).toYc48, &Chroma8ToYc48);
}

TEST(Chroma8Convert, EveryCodeAndEveryValueMatchTheTables) {
    ForEachLevel([](const Chroma8Kernels& form) {
        // Every code, then a tail of 5 after the whole vectors; one guard
        // value past the count.
        const int count = 256 + 5;
        std::vector<uint8_t> codes(count + 1);
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i);
        std::vector<int16_t> yc(codes.size(), 0x5A5A);
        form.toYc48(yc.data(), codes.data(), count, 1);
        for (int i = 0; i <= count; ++i) {
            const int16_t expected =
                i < count ? Tables8().chromaIn[codes[static_cast<size_t>(i)]] : int16_t{0x5A5A};
            ASSERT_EQ(yc[static_cast<size_t>(i)], expected)
                << "code " << int{codes[static_cast<size_t>(i)]};
        }

        const int values = 65536 + 3;
        std::vector<int16_t> in(values + 1);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<int16_t>(static_cast<int>(i % 65536) - 32768);
        std::vector<uint8_t> out(in.size(), 0xA5);
        form.fromYc48(out.data(), in.data(), values, 1);
        for (int i = 0; i <= values; ++i) {
            const uint8_t expected = i < values ? CodeOf(in[static_cast<size_t>(i)]) : uint8_t{0xA5};
            ASSERT_EQ(out[static_cast<size_t>(i)], expected) << "value " << in[static_cast<size_t>(i)];
        }
    });
}

// Four rows of `count` samples `step` bytes apart, each in a buffer that
// ends on its last sample, the bytes between samples random.
struct Rows {
    Rows(int count, int step, std::mt19937& rng) {
        const size_t bytes = count > 0 ? static_cast<size_t>(count - 1) * step + 1 : 0;
        for (int k = 0; k < kQuadLanes; ++k) {
            data[k].resize(bytes);
            for (uint8_t& b : data[k]) b = static_cast<uint8_t>(rng());
            in[k] = out[k] = data[k].data();
        }
    }
    std::vector<uint8_t> data[kQuadLanes];
    const uint8_t* in[kQuadLanes];
    uint8_t* out[kQuadLanes];
};

TEST(Chroma8Convert, RowsOfEveryStepToLinesAndBack) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    ForEachLevel([seed](const Chroma8Kernels& form) {
        std::mt19937 rng(seed);
        for (const int step : {1, 2, 3, 4}) {
            for (const int count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 18, 31, 33, 45, 360}) {
                SCOPED_TRACE("step " + std::to_string(step) + ", count " + std::to_string(count));
                Rows rows(count, step, rng);
                const auto sample = [&](int k, int i) { return rows.data[k][static_cast<size_t>(i) * step]; };

                // One row into a line, with a guard value after it.
                std::vector<int16_t> line(static_cast<size_t>(count) + 1, 0x5A5A);
                form.toYc48(line.data(), rows.data[1].data(), count, step);
                for (int i = 0; i <= count; ++i) {
                    ASSERT_EQ(line[i], i < count ? Tables8().chromaIn[sample(1, i)] : int16_t{0x5A5A}) << i;
                }

                // Four rows into a QuadLine: edges, body, and a guard position.
                const int positions = count + 2 * kQuadEdge;
                std::vector<int16_t> quad(static_cast<size_t>(kQuadLanes) * (positions + 1), 0x5A5A);
                form.toQuadLine(quad.data(), rows.in, count, step);
                for (int p = 0; p <= positions; ++p) {
                    const int i = p < kQuadEdge ? 0 : (p - kQuadEdge < count ? p - kQuadEdge : count - 1);
                    for (int k = 0; k < kQuadLanes; ++k) {
                        const int16_t expected =
                            count > 0 && p < positions ? Tables8().chromaIn[sample(k, i)] : int16_t{0x5A5A};
                        ASSERT_EQ(quad[static_cast<size_t>(kQuadLanes) * p + k], expected) << p << " lane " << k;
                    }
                }

                // Back from values across the whole 16-bit range: only the
                // samples change.
                std::vector<int16_t> values(static_cast<size_t>(kQuadLanes) * count);
                for (int16_t& v : values) v = static_cast<int16_t>(rng());
                const Rows before = rows;
                form.fromQuad(rows.out, values.data(), count, step);
                form.fromYc48(rows.data[0].data(), values.data(), count, step);
                for (int k = 0; k < kQuadLanes; ++k) {
                    for (size_t b = 0; b < rows.data[k].size(); ++b) {
                        const size_t i = b / step;
                        const uint8_t expected =
                            b % step != 0 ? before.data[k][b]
                                          : CodeOf(values[k == 0 ? i : static_cast<size_t>(kQuadLanes) * i + k]);
                        ASSERT_EQ(rows.data[k][b], expected) << "row " << k << " byte " << b;
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace trelvane
