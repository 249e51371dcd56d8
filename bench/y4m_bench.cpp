// One 720x480 y4m frame through the tool's frame filter, per colour space and
// mode: the chroma planes straight through the frame driver, as the stream,
// preview and the demo filter them; the chroma delay's shift alone, and the
// meter that measures it; the guided smoothing alone, per kernel form, and
// after the band-limit.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/chroma_delay.h"
#include "convert/chroma_guide_planes.h"
#include "convert/sample_convert.h"
#include "frame/frame_driver.h"
#include "io/y4m.h"
#include "kernels/cpu_features.h"
#include "pipeline/y4m_frame_filter.h"

namespace {

using namespace trelvane;
using namespace trelvane::cli;

const char* const kColourSpaces[] = {"422", "420", "422p10", "444", "411"};

// A 720x480 frame of the colour space, codes near neutral chroma as in real
// pictures; false (and the benchmark skipped) when the header is refused.
bool MakeFrame(benchmark::State& state, const std::string& colourSpace, Y4mHeader& header,
               std::vector<uint8_t>& frame) {
    std::string error;
    if (!ParseY4mStreamHeader("YUV4MPEG2 W720 H480 It C" + colourSpace, header, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    frame.assign(FrameLayoutOf(header).frameBytes, 0);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> code(96, 160);
    for (size_t i = 0; i < frame.size(); i += static_cast<size_t>(FrameLayoutOf(header).bytesPerSample)) {
        frame[i] = static_cast<uint8_t>(code(rng));
    }
    state.SetLabel(colourSpace);
    return true;
}

// The frame of format state.range(0) through the tool's frame filter, over
// and over in place: the work per frame does not depend on the values.
void FilterFrames(benchmark::State& state, const FilterSettings& settings, ChromaOffset delay) {
    Y4mHeader header;
    std::vector<uint8_t> frame;
    if (!MakeFrame(state, kColourSpaces[state.range(0)], header, frame)) return;
    const ConversionTables tables({header.depth, header.fullRange});
    Y4mFrameFilter filter(header, tables, settings, delay);
    for (auto _ : state) {
        filter.Filter(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Y4mFrame(benchmark::State& state) {
    FilterSettings settings;
    settings.mode = static_cast<int>(state.range(1));
    // delay: 0 none, 1 a pixel and a half across, 2 that and a line down.
    FilterFrames(state, settings,
                 state.range(2) == 0 ? ChromaOffset{} : ChromaOffset{96, state.range(2) == 2 ? 64 : 0});
}

// One frame into the chroma delay meter (which keeps nothing of it but its
// bands).
void BM_ChromaDelayMeter(benchmark::State& state) {
    Y4mHeader header;
    std::vector<uint8_t> frame;
    if (!MakeFrame(state, kColourSpaces[state.range(0)], header, frame)) return;
    ChromaDelayMeter meter(ChromaGridOf(header));
    const PicturePlanes picture = PictureOf(header, FrameLayoutOf(header), frame.data());
    for (auto _ : state) meter.AddFrame(picture);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The guided smoothing alone on a 4:2:2 frame: kernels 0 portable, 1 SSE2,
// 3 AVX2 (skipped where the processor has not got them); comb off or on,
// snap off or on.
void BM_GuideChromaPlanes(benchmark::State& state) {
    Y4mHeader header;
    std::vector<uint8_t> frame;
    if (!MakeFrame(state, "422", header, frame)) return;
    const uint32_t forms = static_cast<uint32_t>(state.range(0));
    const GuideKernels kernels = GuideKernelsFor(forms);
    if (kernels.cpuFeatures != forms) {
        state.SkipWithError("this processor lacks the kernel form");
        return;
    }
    const PicturePlanes picture = PictureOf(header, FrameLayoutOf(header), frame.data());
    GuideScratch scratch;
    // The work per frame does not depend on the values: the frame is
    // smoothed over and over in place.
    for (auto _ : state) {
        GuideChromaPlanes(picture, ChromaGridOf(header), {16, state.range(1) != 0, state.range(2) != 0}, scratch,
                          kernels);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The tool's whole frame filter with the guided smoothing on (guide 16, comb
// and snap on), alone (mode 0) and after the band-limit of mode 4.
void BM_Y4mFrameGuided(benchmark::State& state) {
    FilterSettings settings;
    settings.mode = static_cast<int>(state.range(1));
    settings.guide = 16;
    FilterFrames(state, settings, {});
}

}  // namespace

BENCHMARK(BM_GuideChromaPlanes)
    ->ArgsProduct({{0, kCpuSse2, kCpuSse2 | kCpuAvx2}, {0, 1}, {0, 1}})
    ->ArgNames({"forms", "comb", "snap"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Y4mFrameGuided)
    ->ArgsProduct({{0, 1, 2}, {0, 4}})
    ->ArgNames({"format", "mode"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Y4mFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2, 3, 4}, {0}})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 4}, {1, 2}})
    ->ArgNames({"format", "mode", "delay"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChromaDelayMeter)->DenseRange(0, 4)->ArgName("format")->Unit(benchmark::kMillisecond);
