// The chroma delay of a y4m stream's first seconds: `trelvane measure`, and
// the measurement --chroma-delay auto makes before it filters the first frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/chroma_delay.h"
#include "io/y4m.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/stream_common.h"

namespace trelvane::cli {

// What the measurement takes: the first seconds of a stream.
constexpr double kMeasureSeconds = 4.0;
// Frames measured when the header gives no frame rate.
constexpr int64_t kMeasureFramesWithoutRate = 120;
// --chroma-delay auto keeps the frames it measures in memory until they are
// filtered: no more than this many bytes of them (fewer frames at large sizes).
constexpr size_t kMostHeldBytes = size_t{256} << 20;

// The frames measured: the first kMeasureSeconds of the stream, or the first
// `maxFrames` when that is fewer (-1: no limit).
int64_t MeasureWindow(const Y4mHeader& header, int64_t maxFrames);

// The first frames of a stream, read and measured; with `keep` their bytes
// and frame parameters stay in `frames` for filtering. Reading stops after
// `window` frames, at the end of the input, at a bad frame (status kError and
// the message), or at a stop signal.
struct MeasuredStart {
    ChromaDelayEstimate estimate;
    std::vector<FrameSlot> frames;  // kept frames, in order
    ReadStatus stop = ReadStatus::kFrame;  // kFrame: the window was reached
    std::string error;  // with kError: "frame N: ..."
};
MeasuredStart MeasureStart(Y4mReader& reader, const Y4mHeader& header, int64_t window, bool keep);

// The report of `trelvane measure`, several lines.
std::string DescribeEstimate(const ChromaDelayEstimate& estimate, const std::string& inputName, double frameRate);

// The one line --chroma-delay auto prints: what it found and what it applies
// to (`shifted`: "the chroma of every frame is").
std::string DescribeAutoDelay(const ChromaDelayEstimate& estimate,
                              const std::string& shifted = "the chroma of every frame is");

// `trelvane measure INPUT`: the report on outFd (standard output); the exit
// status. maxFrames: measure at most these (-1: the first seconds).
int RunMeasure(int64_t maxFrames, const StreamContext& context, int outFd);

}  // namespace trelvane::cli
