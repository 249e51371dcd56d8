// The chroma delay of a stream's first seconds: `trelvane measure`, and the
// measurement --chroma-delay auto makes before it filters the first frame,
// for y4m streams and capture files alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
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

// The frames measured: the first kMeasureSeconds at `frameRate` (0: not
// known), or the first `maxFrames` when that is fewer (-1: no limit).
int64_t MeasureWindow(double frameRate, int64_t maxFrames);

// What MeasureStart asks of a stream, one frame at a time.
struct StartFrames {
    // Reads frame `index` (from 0) into the caller's keeping: kFrame, kEnd,
    // or kError with the message.
    std::function<ReadStatus(int64_t index, std::string& message)> read;
    // The planes of the frame just read; false when it tells nothing (a
    // picture of another size or format, which the filter refuses later).
    std::function<bool(PicturePlanes& picture)> planes;
};

// The first frames of a stream, read ahead of the pipeline and measured;
// with `keep`, the caller holds them for filtering.
struct MeasuredStart {
    ChromaDelayEstimate estimate;
    int64_t frames = 0;                    // frames read (and held)
    ReadStatus stop = ReadStatus::kFrame;  // kFrame: the window was reached
    std::string error;                     // with kError: "frame N: ..."
};

// Reads up to `window` frames of `frameBytes` each, stopping at the end of
// the input, at a bad frame, at a stop signal, or, with `keep`, before the
// held frames pass kMostHeldBytes; measures them on `grid`.
MeasuredStart MeasureStart(const ChromaGrid& grid, int64_t window, size_t frameBytes, bool keep,
                           const StartFrames& frames);

// The same on a y4m stream; `held`, when given, keeps the frames read.
MeasuredStart MeasureY4mStart(Y4mReader& reader, const Y4mHeader& header, int64_t window,
                              std::vector<FrameSlot>* held);

// Hands the frames read ahead to the pipeline's read hook in order, then
// what ended their reading, before the rest of the input is read.
class HeldFrames {
public:
    explicit HeldFrames(const MeasuredStart& start) : start_(start) {}

    // For stopRequested: a stop signal ends the input only after the held
    // frames, which have been read.
    bool StopAllowed() const { return next_ >= start_.frames; }

    // For read: kFrame with `index` the held frame to take next; kEnd, or
    // kError with the message, when the input ended among them; nothing
    // when the rest of the input follows.
    std::optional<ReadStatus> Next(int64_t& index, std::string& message);

private:
    const MeasuredStart& start_;
    std::atomic<int64_t> next_{0};
};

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
