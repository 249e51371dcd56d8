// A frame through the driver (ProcessFrameWith, as the plug-in's func_proc
// runs it) per mode on the scalar path (packed=0) and the packed path
// (packed=1), in time per frame and ns per pixel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame/frame_driver.h"
#include "frame/test_pattern.h"
#include "kernels/cpu_features.h"
#include "kernels/packed/packed_kernels.h"

namespace {

bool SamePixels(const std::vector<PIXEL_YC>& a, const std::vector<PIXEL_YC>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].y != b[i].y || a[i].cb != b[i].cb || a[i].cr != b[i].cr) return false;
    }
    return true;
}

void BM_ProcessFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    trelvane::FilterSettings settings;
    settings.mode = static_cast<int>(state.range(2));
    settings.packed = static_cast<int>(state.range(3));
    std::vector<PIXEL_YC> pattern(static_cast<size_t>(w) * h);
    trelvane::DrawTestPattern(1, pattern.data(), w, h, w);
    std::vector<PIXEL_YC> frame = pattern;
    trelvane::WorkBuffers buffers;

    // The packed rows end in the packed interpolator's own last sample, so a
    // frame that comes out as on the scalar path never took the packed path.
    if (settings.packed != 0) {
        std::vector<PIXEL_YC> scalar = pattern;
        trelvane::FilterSettings scalarSettings = settings;
        scalarSettings.packed = 0;
        trelvane::ProcessFrameWith(buffers, scalarSettings, {scalar.data(), w, h, w});
        trelvane::ProcessFrameWith(buffers, settings, {frame.data(), w, h, w});
        if (SamePixels(frame, scalar)) {
            state.SkipWithError("packed=1 did not take the packed path");
            return;
        }
        const uint32_t levels = trelvane::ProcessPackedKernels().cpuFeatures;
        state.SetLabel((levels & trelvane::kCpuAvx2) != 0   ? "packed avx2"
                       : (levels & trelvane::kCpuSse2) != 0 ? "packed sse2"
                                                            : "packed portable");
    } else {
        state.SetLabel("scalar");
    }

    // ns_per_pixel is timed around ProcessFrameWith alone, so that it holds
    // plain nanoseconds; restoring the frame is left out of every figure.
    double processingNs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        frame = pattern;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            trelvane::ProcessFrameWith(buffers, settings, {frame.data(), w, h, w}));
        benchmark::ClobberMemory();
        processingNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
    }
    trelvane::FreeWorkBuffers(buffers);
    const double pixels = static_cast<double>(w) * h;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(processingNs / pixels, benchmark::Counter::kAvgIterations);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FrameArgs(benchmark::internal::Benchmark* b) {
    for (int packed : {0, 1}) {
        for (int mode = 1; mode <= 4; ++mode) {
            b->Args({720, 480, mode, packed});
            b->Args({1920, 1080, mode, packed});
        }
    }
    b->ArgNames({"w", "h", "mode", "packed"});
}

}  // namespace

BENCHMARK(BM_ProcessFrame)->Apply(FrameArgs)->Unit(benchmark::kMillisecond);
