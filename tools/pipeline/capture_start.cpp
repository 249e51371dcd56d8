// A capture file's first frames: decoded, sorted, read ahead and measured.
#include "pipeline/capture_start.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace trelvane::cli {

// Deleter for FramePtr. av_frame_free takes the pointer's address and frees the frame together
// with its buffers.
void FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }

// Returns -1 when frame 1 decoded in a layout that is not refused, with layout filled in. Any
// other value is the exit status from FailBeforeFrames, which callers return as it is.
int DecodeFirstFrame(AvInput& input, const AvInputSource& source, const StreamContext& context,
                     const PacketSink& other, AVFrame* first, PlanarLayout& layout) {
    std::string error;
    switch (input.Next(first, other, error)) {
        case AvInput::Result::kFrame:
            break;
        case AvInput::Result::kError:
            return FailBeforeFrames(context, "frame 1: " + error);
        case AvInput::Result::kEnd:
            // The count of undecodable frames tells a stream with no video frames apart from one
            // whose frames all failed to decode.
            return FailBeforeFrames(context, source.name + " has no video frame that could be decoded" +
                                                 (input.undecodable() > 0 ? " (" + CountFrames(input.undecodable()) +
                                                                                " could not be)"
                                                                          : ""));
    }
    const auto format = static_cast<AVPixelFormat>(first->format);
    layout = PlanarLayoutOf(format);
    // Grey layouts pass this check; MeasureCapture turns them away afterwards with its own
    // message.
    if (layout.kind != PlanarLayout::Kind::kRefused) return -1;
    return FailBeforeFrames(context, layout.notYCbCr ? NotYCbCrMessage(format, source.path)
                                                     : "cannot filter " + source.name + ": " + layout.refusal);
}

double FramesPerSecond(AvInput& input, AVFrame* first) {
    const AVRational rate = av_guess_frame_rate(input.format(), input.video(), first);
    // 0 stands for a rate that libavformat could not guess.
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

// The first frame's size and format become the reference that later frames are checked against.
// From here on, held_ owns that frame.
DecodedStart::DecodedStart(AvInput& input, const PlanarLayout& layout, FramePtr first, PacketSink other)
    : input_(input),
      layout_(layout),
      other_(std::move(other)),
      width_(first->width),
      height_(first->height),
      format_(first->format) {
    held_.push_back(std::move(first));
}

MeasuredStart DecodedStart::Held() {
    MeasuredStart start;
    // Only the frame count is set; every other field keeps its default value.
    start.frames = 1;
    return start;
}

MeasuredStart DecodedStart::Measure(const ChromaGrid& grid, int64_t window, bool keep) {
    const auto alloc = [] {
        FramePtr frame(av_frame_alloc());
        if (frame == nullptr) throw std::bad_alloc();
        return frame;
    };
    FramePtr spare;
    FramePtr planar = alloc();
    // current always names the frame read last. The planes callback reads it, so planes refer to
    // whichever frame the most recent read call produced.
    AVFrame* current = first();
    StartFrames frames;
    frames.read = [&](int64_t index, std::string& message) {
        if (index == 0) return ReadStatus::kFrame;  // decoded already
        if (keep) {
            // With keep, each frame gets its own AVFrame in held_ and all of them stay alive.
            // Without it, one spare frame is reused for every read.
            held_.push_back(alloc());
            current = held_.back().get();
        } else {
            if (spare == nullptr) spare = alloc();
            current = spare.get();
        }
        switch (input_.Next(current, other_, message)) {
            case AvInput::Result::kFrame:
                return ReadStatus::kFrame;
            case AvInput::Result::kEnd:
                // The frame pushed for this read holds nothing, so it is dropped to keep held_
                // limited to decoded frames.
                if (keep) held_.pop_back();
                return ReadStatus::kEnd;
            case AvInput::Result::kError:
                break;
        }
        if (keep) held_.pop_back();
        return ReadStatus::kError;
    };
    frames.planes = [&](PicturePlanes& picture) {
        // Grey video yields no planes, and neither does any frame whose size or pixel format
        // differs from frame 1. MeasureStart decides what to do then.
        if (layout_.kind == PlanarLayout::Kind::kGrey || current->width != width_ || current->height != height_ ||
            current->format != format_) {
            return false;
        }
        const AVFrame* planes = current;
        if (layout_.kind == PlanarLayout::Kind::kRepack) {
            // Packed formats are repacked into one planar frame reused for each read; a failed
            // conversion is reported as out of memory.
            if (!repack_.Convert(*current, planar.get(), layout_.planar, true)) throw std::bad_alloc();
            planes = planar.get();
        }
        picture = PlanesOf(*planes, layout_);
        return true;
    };
    // The size of one frame's pixels with no row padding. A negative error or zero becomes 1, so
    // the size passed on is at least 1.
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(format_), width_, height_, 1);
    return MeasureStart(grid, window, static_cast<size_t>(std::max(bytes, 1)), keep, frames);
}

int MeasureCapture(const AvInputSource& source, int64_t maxFrames, const StreamContext& context,
                   MeasuredStart& start, double& frameRate) {
    AvInput input;
    std::string error;
    if (!input.Open(source, error)) return FailBeforeFrames(context, error);
    // Packets of other streams are freed as they arrive, since nothing here reads them.
    const PacketSink drop = [](AVPacket* packet) { av_packet_free(&packet); };
    FramePtr first(av_frame_alloc());
    if (first == nullptr) throw std::bad_alloc();
    PlanarLayout layout;
    // A non-negative status is the exit status to return.
    if (const int status = DecodeFirstFrame(input, source, context, drop, first.get(), layout); status >= 0) {
        return status;
    }
    if (layout.kind == PlanarLayout::Kind::kGrey) {
        PrintError(context.err, std::string("monochrome video (") + av_get_pix_fmt_name(layout.planar) +
                                    ") has no chroma to measure");
        return kExitBadInput;
    }
    frameRate = FramesPerSecond(input, first.get());
    const ChromaGrid grid = ChromaGridOf(layout, FieldOrderOf(*input.video(), *first));
    DecodedStart decoded(input, layout, std::move(first), drop);
    // With keep false, frames are measured and then reused, and only the first frame stays held.
    start = decoded.Measure(grid, MeasureWindow(frameRate, maxFrames), false);
    return -1;
}

}  // namespace trelvane::cli
