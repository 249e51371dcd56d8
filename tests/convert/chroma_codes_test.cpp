// The chroma code conversions of both scales (8- and 10-bit limited range),
// in every form the processor runs, against the lookup tables: every code
// in, every YC48 value out, rows of samples of every step into QuadLines
// (edges included) and back, every count from the vector tails to none,
// nothing read past a row's last sample (each row is a buffer of its own
// that ends there) and nothing written but the samples.
#include "convert/chroma_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/plane_samples.h"
#include "convert/sample_convert.h"
#include "kernels/cpu_features.h"
#include "kernels/packed/packed_kernels.h"
#include "support/test_seed.h"

namespace trelvane {
namespace {

struct Scale {
    SampleScale scale;
    ChromaCodeKernels (*kernelsFor)(uint32_t);
    int bytes;
    std::vector<int> steps;  // a sample's own size, every second, packed 4:2:2, and one the vectors leave
};

const Scale kScales[] = {{{8, false}, Chroma8KernelsFor, 1, {1, 2, 4, 3}},
                         {{10, false}, Chroma10KernelsFor, 2, {2, 4, 6}}};

// Runs check(scale, tables, kernels) for each scale and, for each, the
// portable forms and each level this build and processor run.
template <typename Check>
void ForEachForm(Check check) {
    for (const Scale& s : kScales) {
        const ConversionTables tables(s.scale);
        for (const uint32_t mask : {0u, uint32_t{kCpuSse2}, kCpuSse2 | kCpuAvx2}) {
            const ChromaCodeKernels kernels = s.kernelsFor(mask);
            if (kernels.cpuFeatures != mask) continue;
            SCOPED_TRACE("depth " + std::to_string(s.scale.depth) + ", levels " + std::to_string(mask));
            check(s, tables, kernels);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

unsigned Code(const uint8_t* p, int bytes) { return bytes == 1 ? p[0] : LoadSample<2>(p, 0); }

TEST(ChromaCodes, ProcessTablesHoldEveryLevelTheProcessorRuns) {
    EXPECT_EQ(ProcessChromaCodeKernels({8, false})->cpuFeatures, ProcessorCpuFeatures());
    EXPECT_EQ(ProcessChromaCodeKernels({10, false})->cpuFeatures, ProcessorCpuFeatures());
    EXPECT_EQ(ProcessChromaCodeKernels({8, true}), nullptr);
    EXPECT_EQ(ProcessChromaCodeKernels({12, false}), nullptr);
    EXPECT_EQ(Chroma10KernelsFor(0).toQuadLine, &Chroma10ToQuadLine);
}

TEST(ChromaCodes, EveryCodeAndEveryValueMatchTheTables) {
    ForEachForm([](const Scale& s, const ConversionTables& tables, const ChromaCodeKernels& form) {
        // Every code the container holds, then a tail of 5 after the whole
        // vectors; one guard value past the count.
        const int count = static_cast<int>(tables.chromaIn.size()) + 5;
        std::vector<uint8_t> codes(static_cast<size_t>(count) * s.bytes);
        for (int i = 0; i < count; ++i) {
            uint8_t* p = codes.data() + static_cast<size_t>(i) * s.bytes;
            if (s.bytes == 1) {
                *p = static_cast<uint8_t>(i);
            } else {
                StoreSample<2>(p, 0, static_cast<unsigned>(i) & 0xFFFF);
            }
        }
        std::vector<int16_t> yc(static_cast<size_t>(count) + 1, 0x5A5A);
        form.toYc48(yc.data(), codes.data(), count, s.bytes);
        for (int i = 0; i <= count; ++i) {
            const int16_t expected =
                i < count ? tables.chromaIn[Code(codes.data() + static_cast<size_t>(i) * s.bytes, s.bytes)]
                          : int16_t{0x5A5A};
            ASSERT_EQ(yc[static_cast<size_t>(i)], expected) << "sample " << i;
        }

        const int values = 65536 + 3;
        std::vector<int16_t> in(values);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(static_cast<int>(i % 65536) - 32768);
        std::vector<uint8_t> out((static_cast<size_t>(values) + 1) * s.bytes, 0xA5);
        form.fromYc48(out.data(), in.data(), values, s.bytes);
        for (int i = 0; i <= values; ++i) {
            const unsigned expected =
                i < values ? tables.chromaOut[static_cast<size_t>(in[static_cast<size_t>(i)] + 32768)]
                           : (s.bytes == 1 ? 0xA5u : 0xA5A5u);
            ASSERT_EQ(Code(out.data() + static_cast<size_t>(i) * s.bytes, s.bytes), expected) << "value " << i;
        }
    });
}

// Four rows of `count` samples `step` bytes apart, each in a buffer that
// ends on its last sample, the bytes between samples random; the codes
// valid for the scale but for one in about a hundred.
struct Rows {
    Rows(int count, int step, const Scale& s, std::mt19937& rng) {
        const size_t bytes = count > 0 ? static_cast<size_t>(count - 1) * step + s.bytes : 0;
        const unsigned top = (1u << s.scale.depth) - 1;
        for (int k = 0; k < kQuadLanes; ++k) {
            data[k].resize(bytes);
            for (uint8_t& b : data[k]) b = static_cast<uint8_t>(rng());
            for (int i = 0; i < count && s.bytes == 2; ++i) {
                const unsigned code = rng() % 100 == 0 ? static_cast<unsigned>(rng()) & 0xFFFF : rng() % (top + 1);
                StoreSample<2>(data[k].data() + static_cast<size_t>(i) * step, 0, code);
            }
            in[k] = out[k] = data[k].data();
        }
    }
    std::vector<uint8_t> data[kQuadLanes];
    const uint8_t* in[kQuadLanes];
    uint8_t* out[kQuadLanes];
};

TEST(ChromaCodes, RowsOfEveryStepToLinesAndBack) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    ForEachForm([seed](const Scale& s, const ConversionTables& tables, const ChromaCodeKernels& form) {
        std::mt19937 rng(seed);
        for (const int step : s.steps) {
            for (const int count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 18, 31, 33, 45, 360}) {
                SCOPED_TRACE("step " + std::to_string(step) + ", count " + std::to_string(count));
                Rows rows(count, step, s, rng);
                const auto in = [&](int k, int i) {
                    return tables.chromaIn[Code(rows.data[k].data() + static_cast<size_t>(i) * step, s.bytes)];
                };

                // One row into a line, with a guard value after it.
                std::vector<int16_t> line(static_cast<size_t>(count) + 1, 0x5A5A);
                form.toYc48(line.data(), rows.data[1].data(), count, step);
                for (int i = 0; i <= count; ++i) ASSERT_EQ(line[i], i < count ? in(1, i) : int16_t{0x5A5A}) << i;

                // Four rows into a QuadLine: edges, body, and a guard position.
                const int positions = count + 2 * kQuadEdge;
                std::vector<int16_t> quad(static_cast<size_t>(kQuadLanes) * (positions + 1), 0x5A5A);
                form.toQuadLine(quad.data(), rows.in, count, step);
                for (int p = 0; p <= positions; ++p) {
                    const int i = p < kQuadEdge ? 0 : (p - kQuadEdge < count ? p - kQuadEdge : count - 1);
                    for (int k = 0; k < kQuadLanes; ++k) {
                        const int16_t expected = count > 0 && p < positions ? in(k, i) : int16_t{0x5A5A};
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
                        const size_t inSample = b % step;
                        if (inSample >= static_cast<size_t>(s.bytes)) {
                            ASSERT_EQ(rows.data[k][b], before.data[k][b]) << "row " << k << " byte " << b;
                            continue;
                        }
                        const int16_t v = values[k == 0 ? i : static_cast<size_t>(kQuadLanes) * i + k];
                        const unsigned code = tables.chromaOut[static_cast<size_t>(v + 32768)];
                        ASSERT_EQ(rows.data[k][b], static_cast<uint8_t>(code >> (8 * inSample)))
                            << "row " << k << " byte " << b;
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace trelvane
