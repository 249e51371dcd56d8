// The start of a capture file's video: its first frame decoded and its
// pictures sorted (those the filter does not take refused), then its first
// seconds read ahead of the pipeline, held and measured, for
// --chroma-delay auto and `trelvane measure` as on a y4m stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "av/av_input.h"
#include "av/frame_convert.h"
#include "av/planar_layout.h"
#include "measure/chroma_delay_report.h"
#include "pipeline/stream_common.h"

struct AVFrame;
struct AVPacket;

namespace trelvane::cli {

struct FrameFree {
    void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Where the packets of the other streams go while the video is decoded.
using PacketSink = std::function<void(AVPacket*)>;

// Decodes the first frame of `input`'s video into `first` and sorts its
// pictures into `layout`. Returns the exit status of a failure, said in one
// line, else -1.
int DecodeFirstFrame(AvInput& input, const AvInputSource& source, const StreamContext& context,
                     const PacketSink& other, AVFrame* first, PlanarLayout& layout);

// Frames a second of the video, or 0 when nothing says.
double FramesPerSecond(AvInput& input, AVFrame* first);

// The decoded frames read ahead of the pipeline, the first among them.
class DecodedStart {
public:
    // Takes the first frame, as decoded (before any relabelling).
    DecodedStart(AvInput& input, const PlanarLayout& layout, FramePtr first, PacketSink other);

    AVFrame* first() const { return held_.front().get(); }

    // Reads the first `window` frames (the first one included) and measures
    // them, as MeasureStart does; with `keep` they are held for the pipeline.
    // Without a measurement the first frame alone is held: Held().
    MeasuredStart Measure(const ChromaGrid& grid, int64_t window, bool keep);
    static MeasuredStart Held();

    // Held frame `index`, whose picture goes to the pipeline once.
    AVFrame* held(int64_t index) const { return held_[static_cast<size_t>(index)].get(); }

private:
    AvInput& input_;
    PlanarLayout layout_;
    PacketSink other_;
    std::vector<FramePtr> held_;
    int width_;
    int height_;
    int format_;             // the first frame's, as decoded
    FrameConverter repack_;  // packed pictures into planes, for the meter
};

// `trelvane measure` on a capture file: its first seconds (or maxFrames)
// measured into `start`, at `frameRate`. Returns the exit status of a
// failure, said in one line, else -1.
int MeasureCapture(const AvInputSource& source, int64_t maxFrames, const StreamContext& context,
                   MeasuredStart& start, double& frameRate);

}  // namespace trelvane::cli
