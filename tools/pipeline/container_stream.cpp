// A capture file decoded, filtered on the workers, encoded and muxed in order.
#include "pipeline/container_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "av/av_input.h"
#include "av/av_messages.h"
#include "av/av_output.h"
#include "av/frame_convert.h"
#include "av/planar_layout.h"
#include "io/byte_io.h"
#include "pipeline/capture_start.h"
#include "pipeline/progress.h"
#include "pipeline/y4m_frame_filter.h"

namespace trelvane::cli {

namespace {

// The frames a slot's picture passes through: as decoded, repacked or copied
// into planes the filter may write, converted for the encoder. `out` is the
// one the encoder takes.
struct SlotFrames {
    // Each slot owns three frames, allocated when the slot is built. A failed allocation leaves a
    // null pointer, which RunContainerStream checks for and turns into std::bad_alloc before the
    // pipeline starts. Copying is deleted so that no two slots free the same frames.
    AVFrame* decoded = av_frame_alloc();
    AVFrame* planar = av_frame_alloc();
    AVFrame* encoded = av_frame_alloc();
    AVFrame* out = nullptr;
    SlotFrames() = default;
    SlotFrames(const SlotFrames&) = delete;
    SlotFrames& operator=(const SlotFrames&) = delete;
    // av_frame_free is given each pointer's address, so it releases the frame with its references
    // and leaves the member null.
    ~SlotFrames() {
        av_frame_free(&decoded);
        av_frame_free(&planar);
        av_frame_free(&encoded);
    }
};

// What a worker keeps from frame to frame.
struct Worker {
    // Each worker has its own filter and converters, so no conversion state is shared between
    // threads. The filter is built with the one delay chosen before the pipeline starts.
    Worker(const ConversionTables& tables, const FilterSettings& settings, const ChromaGrid& grid, ChromaOffset delay)
        : filter(tables, settings, grid, delay) {}
    PictureFilter filter;
    FrameConverter repack;
    FrameConverter convert;
};

// The time a stream ends at, as Matroska's DURATION tag gives it
// ("00:01:02.500000000"), in seconds; negative without one.
double TaggedSeconds(const AVStream* stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    // All three fields must parse, or -1 is returned. For "00:01:02.500000000", hours 0, minutes 1
    // and seconds 2.5 give 62.5.
    if (tag == nullptr || std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// Frames the container says the video holds: its count, or its duration x
// the rate (the stream's; the end a tag gives, from the video's start; or
// the file's, from the video's start).
int64_t ExpectedVideoFrames(AvInput& input, double rate, int64_t maxFrames) {
    const AVStream* v = input.video();
    const AVFormatContext* f = input.format();
    // The video's start in seconds. An unknown start counts as 0.
    const double start = v->start_time != AV_NOPTS_VALUE ? static_cast<double>(v->start_time) * av_q2d(v->time_base) : 0;
    double seconds = -1;
    // Sources are tried in order: the stream's own duration, then the tagged end less the video's
    // start, then the file's duration. Only the first one that is positive is used.
    if (v->duration != AV_NOPTS_VALUE && v->duration > 0) {
        seconds = static_cast<double>(v->duration) * av_q2d(v->time_base);
    } else if (const double end = TaggedSeconds(v); end > 0) {
        seconds = end - start;
    } else if (f->duration != AV_NOPTS_VALUE && f->duration > 0) {
        // The file's times are in AV_TIME_BASE units. The video's offset into the file is taken
        // off: a 10 s file starting at 0 with the video starting at 0.5 gives 9.5 s.
        const double fileStart = f->start_time != AV_NOPTS_VALUE ? static_cast<double>(f->start_time) / AV_TIME_BASE : 0;
        seconds = static_cast<double>(f->duration) / AV_TIME_BASE - (start - fileStart);
    }
    // A container frame count wins over any duration. Only without one is duration × rate rounded:
    // 9.5 s at 29.97 gives 284.7 + 0.5, which becomes 285.
    int64_t total = v->nb_frames > 0 ? v->nb_frames : -1;
    if (total < 0 && rate > 0 && seconds > 0) total = static_cast<int64_t>(seconds * rate + 0.5);
    // A non-negative maxFrames caps the result, and is also returned when the total is unknown.
    // For example, maxFrames 100 and total 285 give 100, while maxFrames -1 gives 285. With
    // nothing known the result is -1.
    return maxFrames >= 0 && (total < 0 || maxFrames < total) ? maxFrames : total;
}

// "720x480 yuv422p".
std::string Describe(int width, int height, int format) {
    // A format without a name prints as "?".
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return std::to_string(width) + "x" + std::to_string(height) + " " + (name != nullptr ? name : "?");
}

}  // namespace

int RunContainerStream(const ContainerOptions& options, const StreamContext& context) {
    AvInput input;
    std::string error;
    // An open failure goes through FailBeforeFrames, so a pending stop signal is reported as an
    // interruption instead of the error.
    if (!input.Open(options.input, error)) return FailBeforeFrames(context, error);
    const AvOutputPlan& plan = options.output;
    AvOutput output;
    // A stream mapping that fails is a usage error, printed at once with no check for a stop
    // signal.
    if (!output.MapStreams(input, plan, error)) {
        PrintError(context.err, error);
        return kExitUsage;
    }
    // Packets of the other streams met while the video is decoded go straight into the output's
    // queue. This holds during DecodeFirstFrame, the measured start and every later read.
    const auto queue = [&output](AVPacket* packet) { output.Queue(packet); };

    // The first frame tells what the pictures are, before anything is written.
    FramePtr decodedFirst(av_frame_alloc());
    // A failed allocation is reported as std::bad_alloc, like the slot frames below.
    if (decodedFirst == nullptr) throw std::bad_alloc();
    PlanarLayout layout;
    // DecodeFirstFrame returns -1 on success. Any status of 0 or more is the exit status of a
    // failure it has already printed.
    if (const int status = DecodeFirstFrame(input, options.input, context, queue, decodedFirst.get(), layout);
        status >= 0) {
        return status;
    }
    // The first frame's width, height and format are what every later frame is checked against in
    // the process hook.
    AVFrame* const first = decodedFirst.get();
    const AVPixelFormat decodedFormat = static_cast<AVPixelFormat>(first->format);
    const int width = first->width;
    const int height = first->height;
    // Grey pictures have no chroma, so no automatic delay is measured and ChangesPictures is told
    // there is none.
    const bool hasChroma = layout.kind != PlanarLayout::Kind::kGrey;
    const ChromaGrid grid = ChromaGridOf(layout, FieldOrderOf(*input.video(), *first));
    const double fps = FramesPerSecond(input, first);
    // From here the first frame belongs to decoded. The raw pointer first still points at it,
    // because moving the unique_ptr does not move the AVFrame.
    DecodedStart decoded(input, layout, std::move(decodedFirst), queue);

    // --chroma-delay auto: the first seconds are decoded and measured before
    // anything is filtered, and held to be filtered with the one shift found,
    // as on a y4m stream.
    const StreamOptions& stream = options.stream;
    // The fixed offset from the options applies unless --chroma-delay auto is given and the
    // picture has chroma.
    ChromaOffset delay = stream.chromaDelay.offset;
    MeasuredStart start = DecodedStart::Held();
    if (stream.chromaDelay.automatic && hasChroma) {
        // keep is true, so the measured frames are held for the pipeline instead of being decoded
        // twice.
        start = decoded.Measure(grid, MeasureWindow(fps, stream.maxFrames), true);
        delay = start.estimate.Correction();
        // The chosen delay is printed only when not quiet and no stop signal is pending.
        if (!stream.quiet && StopSignal() == 0) PrintError(context.err, DescribeAutoDelay(start.estimate));
    }

    // The picture counts as full range if the layout says so or the decoder marks the frame with
    // JPEG range.
    const bool fullRange = layout.fullRange || first->color_range == AVCOL_RANGE_JPEG;
    // A yuvj* picture is its yuv* twin in full range: so the encoder is told
    // here, and each frame relabelled once its format has been checked.
    const auto relabel = [&](AVFrame* f) {
        // Only full-range layouts are relabelled. The frame takes the planar twin's format and
        // JPEG range. This runs after the process hook compares the format with decodedFormat,
        // which is why it is not done at decode time.
        if (layout.fullRange) {
            f->format = layout.planar;
            f->color_range = AVCOL_RANGE_JPEG;
        }
    };
    // The first frame is given only the range here. output.Open is told the planar format
    // separately as layout.planar.
    if (layout.fullRange) first->color_range = AVCOL_RANGE_JPEG;

    // When nothing changes the pictures, the filter is skipped and frames are only repacked or
    // converted as the layout and encoder need.
    const bool changes = ChangesPictures(stream.filter, width, hasChroma, delay);
    const SampleScale scale{layout.depth, fullRange};
    std::string note = FilterNote(hasChroma, av_get_pix_fmt_name(decodedFormat), scale,
                                  RoundsToYc48(stream.filter, width));
    if (!stream.quiet && !note.empty()) PrintError(context.err, note);
    // note is reused to collect what output.Open has to say.
    note.clear();
    if (!output.Open(input, plan, *first, layout.planar, note, error)) return FailBeforeFrames(context, error);
    if (!stream.quiet && !note.empty()) PrintError(context.err, note);
    // The encoder's format may differ from layout.planar. The process hook converts each frame
    // whenever it does.
    const AVPixelFormat encoderFormat = output.encoderFormat();

    const ConversionTables tables(scale);
    const int workers = WorkerCount(stream);
    if (context.verbose) {
        PrintError(context.err, options.input.name + ": " + input.format()->iformat->name + ", video stream " +
                                    std::to_string(input.video()->index) + ": " + input.decoder()->codec->name + " " +
                                    std::to_string(width) + "x" + std::to_string(height) + " " +
                                    av_get_pix_fmt_name(decodedFormat) + (fullRange ? ", full range" : ""));
        PrintError(context.err, "output '" + plan.path + "': " + plan.format->name + ", video: " + plan.encoder->name +
                                    " in " + av_get_pix_fmt_name(encoderFormat) + ", filtered by " +
                                    std::to_string(workers) + (workers == 1 ? " worker" : " workers") +
                                    "; the other streams copied");
    }
    std::vector<std::unique_ptr<Worker>> pool;
    // One Worker per thread, picked by the index w the pipeline passes to the process hook.
    for (int w = 0; w < workers; ++w) pool.push_back(std::make_unique<Worker>(tables, stream.filter, grid, delay));
    // Each slot has a SlotFrames at the same position, which is how framesOf finds it.
    std::vector<FrameSlot> slots(SlotCount(workers));
    std::vector<SlotFrames> frames(slots.size());
    for (const SlotFrames& f : frames) {
        if (f.decoded == nullptr || f.planar == nullptr || f.encoded == nullptr) throw std::bad_alloc();
    }
    // The index comes from the slot's address minus slots.data(), so it holds only for slots that
    // are elements of this vector.
    const auto framesOf = [&](FrameSlot& slot) -> SlotFrames& {
        return frames[static_cast<size_t>(&slot - slots.data())];
    };

    // A total of -1, unknown, gives a progress line without percent or time left.
    Progress progress(context.err, context.showProgress, ExpectedVideoFrames(input, fps, stream.maxFrames), fps);

    // Timestamps in the encoder's time base, each frame's own, always rising.
    const AVRational inBase = input.video()->time_base;
    const AVRational outBase = output.timeBase();
    int64_t lastPts = AV_NOPTS_VALUE;
    bool endedEarly = false;  // --frames, not the end of the input

    PipelineHooks hooks;
    SetCommonHooks(hooks, stream, context);
    // The frames decoded already first (the first one whatever comes), then
    // where their reading stopped, then the rest of the input.
    HeldFrames handOff(start);
    // This replaces the stop hook from SetCommonHooks: a stop signal is honoured only once handOff
    // allows it.
    hooks.stopRequested = [&] { return handOff.StopAllowed() && StopSignal() != 0; };
    hooks.read = [&](FrameSlot& slot, std::string& message) {
        // slot.index counts from 0. With maxFrames 100, the read for index 100 ends the run and
        // sets endedEarly, which later decides where the copied streams end.
        if (stream.maxFrames >= 0 && slot.index >= stream.maxFrames) {
            endedEarly = true;
            return ReadStatus::kEnd;
        }
        AVFrame* f = framesOf(slot).decoded;
        int64_t index = 0;
        // When handOff gives a status, the held frames decide this read. On kFrame the held
        // frame's references move into the slot's frame and the held AVFrame is left empty.
        // Without a status, decoding of the input carries on.
        if (const std::optional<ReadStatus> status = handOff.Next(index, message)) {
            if (*status != ReadStatus::kFrame) return *status;
            av_frame_move_ref(f, decoded.held(index));
        } else {
            switch (input.Next(f, queue, message)) {
                case AvInput::Result::kFrame:
                    break;
                case AvInput::Result::kEnd:
                    return ReadStatus::kEnd;
                case AvInput::Result::kError:
                    // The decoder's message is prefixed with the frame's 1-based number.
                    message = "frame " + std::to_string(slot.index + 1) + ": " + message;
                    return ReadStatus::kError;
            }
        }
        // The best-effort timestamp is rescaled from the stream's time base to the encoder's. A
        // frame without one gets the last pts plus one frame's ticks (at least 1), or 0 if it is
        // the first frame.
        const int64_t ts = f->best_effort_timestamp;
        int64_t pts = ts != AV_NOPTS_VALUE ? av_rescale_q(ts, inBase, outBase)
                      : lastPts != AV_NOPTS_VALUE ? lastPts + std::max<int64_t>(output.frameTicks(), 1)
                                                  : 0;
        // Any pts not above the last is bumped to the last plus 1. For example, two frames both
        // rescaled to 3003 become 3003 and 3004, so the encoder sees strictly rising values.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) pts = lastPts + 1;
        f->pts = lastPts = pts;
        return ReadStatus::kFrame;
    };
    hooks.process = [&](FrameSlot& slot, int w, std::string& message) {
        SlotFrames& sf = framesOf(slot);
        Worker& worker = *pool[static_cast<size_t>(w)];
        AVFrame* f = sf.decoded;
        const auto fail = [&](const std::string& why) {
            message = "frame " + std::to_string(slot.index + 1) + ": " + why;
            return false;
        };
        // Any change of size or pixel format fails the frame, since the filter, the converters and
        // the encoder were all set up from the first frame.
        if (f->width != width || f->height != height || f->format != decodedFormat) {
            return fail("the pictures change from " + Describe(width, height, decodedFormat) + " to " +
                        Describe(f->width, f->height, f->format) +
                        "; a stream is filtered at one size and format");
        }
        // Relabelling comes after the check, because it changes f->format away from decodedFormat.
        relabel(f);
        // The encoder decides where a frame starts a group, not the input.
        f->pict_type = AV_PICTURE_TYPE_NONE;
        // Planes of their own when the decoder still holds the picture (a
        // reference for later frames) or the layout is not planar.
        const bool ownPlanes = changes && av_frame_is_writable(f) == 0;
        // A repack layout is always converted into sf.planar. A planar layout is converted only
        // when the filter will write and the frame is not writable. After conversion the decoded
        // frame's references are dropped and f points at the planar copy.
        if (layout.kind == PlanarLayout::Kind::kRepack || ownPlanes) {
            if (!worker.repack.Convert(*f, sf.planar, layout.planar, true)) return fail("not enough memory for a frame");
            av_frame_unref(f);
            f = sf.planar;
        }
        // The filter writes in place on the planes of whichever frame f now is.
        if (changes && !worker.filter.Filter(PlanesOf(*f, layout))) {
            return fail("the filter could not allocate its work buffers");
        }
        // A conversion happens only when the frame's format is not the encoder's.
        if (f->format != encoderFormat) {
            if (!worker.convert.Convert(*f, sf.encoded, encoderFormat, false)) return fail("not enough memory for a frame");
            f = sf.encoded;
        }
        // out may be the decoded, planar or encoded frame. The write hook sends whichever one it
        // is.
        sf.out = f;
        return true;
    };
    hooks.write = [&](FrameSlot& slot) {
        SlotFrames& sf = framesOf(slot);
        // The decoded frame is released whether or not the write succeeded, so the slot can be
        // reused.
        const int e = output.Write(sf.out);
        av_frame_unref(sf.decoded);
        if (e >= 0) return 0;
        // On failure the output's recorded file error is returned, or EIO when none was recorded.
        return output.fileError() != 0 ? output.fileError() : EIO;
    };
    hooks.written = [&](int64_t done) { progress.FrameWritten(done); };

    const PipelineResult result = RunFramePipeline(workers, slots, hooks, context.startThread);
    // Finish runs once the pipeline has returned, so no worker can be drawing at the same time.
    progress.Finish();

    using Outcome = PipelineResult::Outcome;
    const int signal = StopSignal();
    const int64_t written = result.framesWritten;
    // A stop counts only for outcomes it can cause: a finished run, a read error, or a write error
    // with EPIPE. complete means the pipeline finished and no stop intervened.
    const bool stopped = signal != 0 && (result.outcome == Outcome::kDone || result.outcome == Outcome::kReadError ||
                                         (result.outcome == Outcome::kWriteError && result.writeErrno == EPIPE));
    const bool complete = result.outcome == Outcome::kDone && !stopped;
    // Undecodable frames are reported but do not change the exit status.
    if (input.undecodable() > 0) {
        PrintError(context.err, CountFrames(input.undecodable()) + " could not be decoded and " +
                                    (input.undecodable() == 1 ? "was" : "were") + " left out");
    }

    // A write that failed: the file cut back to whole frames, where its
    // container allows. `frame`: the frame being written, or 0 for the end.
    const auto writeFailure = [&](int64_t frame) {
        // The reason comes from errno when the file recorded one, else from the library's error.
        // The status is kExitSignalBase + signal when stopped, else kExitBadInput.
        const int e = output.fileError();
        const std::string reason = e != 0 ? std::string(std::strerror(e)) : AvFailure(output.error());
        const std::string head = frame > 0 ? "frame " + std::to_string(frame) + ": cannot write output: " + reason
                                           : "cannot finish the output: " + reason;
        const int status = stopped ? kExitSignalBase + signal : kExitBadInput;
        // Direct output cannot be cut back. It is discarded, and the message gives how many frames
        // had been written.
        if (output.direct()) {
            output.Discard();
            PrintError(context.err, head + " (" + CountFrames(output.framesKept()) + " written)");
            return status;
        }
        // If cutting back fails, nothing is kept. The message explains why when frames had been
        // written.
        if (!output.CutBack()) {
            output.Discard();
            PrintError(context.err, head + (output.framesKept() == 0
                                                ? " (nothing was written)"
                                                : " (nothing kept: this container cannot be read without what its end "
                                                  "holds; Matroska (.mkv) keeps the frames written before a failure)"));
            return status;
        }
        const OutputFile::Placement placed = output.Place(false);
        if (placed.error != 0) {
            PrintError(context.err, "cannot write output '" + plan.path + "': " + std::strerror(placed.error));
        } else {
            PrintError(context.err, head + " (" + CountFrames(output.framesKept()) + " kept" +
                                        KeptIn(placed, plan.path) + ")");
        }
        return status;
    };
    // written + 1 is the 1-based number of the frame whose write failed.
    if (result.outcome == Outcome::kWriteError) return writeFailure(written + 1);

    OutputFile::Placement placed;
    // A run that wrote nothing and did not finish leaves no file. A finished run with no frames
    // still goes on to finish the output.
    if (written == 0 && !complete) {
        output.Discard();
    } else {
        // Everything read is in; copied streams end with the video when the
        // run ends before the input does.
        const int64_t endTime = (complete && !endedEarly) || lastPts == AV_NOPTS_VALUE
                                    ? AV_NOPTS_VALUE
                                    : lastPts + std::max<int64_t>(output.frameTicks(), 1);
        // endTime is AV_NOPTS_VALUE when the whole input was read or no frame had a pts. Otherwise
        // it is one frame past the last pts: lastPts 3003 with frameTicks 1001 gives 4004, where
        // the copied streams are cut.
        if (output.Finish(endTime) < 0) return writeFailure(0);
        // Place is told whether the run was complete.
        placed = output.Place(complete);
        if (placed.error != 0) {
            PrintError(context.err, "cannot write output '" + plan.path + "': " + std::strerror(placed.error));
            return stopped ? kExitSignalBase + signal : kExitBadInput;
        }
    }
    // A stop outranks every remaining outcome and returns the signal's status.
    if (stopped) {
        PrintError(context.err, InterruptedMessage(written, placed, plan.path));
        return kExitSignalBase + signal;
    }
    switch (result.outcome) {
        case Outcome::kDone:
            // beside means the output went under another name because the path appeared during the
            // run. That is reported, and the exit status is kExitBadInput.
            if (!placed.beside) return kExitOk;
            PrintError(context.err, "'" + plan.path + "' appeared while the run went on and is as it was; the output is '" +
                                        placed.name + "'");
            return kExitBadInput;
        case Outcome::kReadError:
        // A read or process error prints its message, plus the kept count when the frames were
        // placed under another name.
        case Outcome::kProcessError: {
            const std::string& message = result.outcome == Outcome::kReadError ? result.readError : result.processError;
            PrintError(context.err, message + (placed.beside ? " (" + CountFrames(written) + " kept" +
                                                                    KeptIn(placed, plan.path) + ")"
                                                              : ""));
            return kExitBadInput;
        }
        case Outcome::kWriteError:
            break;
    }
    return kExitBadInput;
}

}  // namespace trelvane::cli
