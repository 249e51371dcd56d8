// The y4m stream: header, workers, each frame filtered, frames written in order.
#include "pipeline/y4m_stream.h"

#include <memory>
#include <optional>

#include "convert/sample_convert.h"
#include "io/byte_io.h"
#include "io/y4m.h"
#include "measure/chroma_delay_report.h"
#include "pipeline/progress.h"
#include "pipeline/y4m_frame_filter.h"

namespace trelvane::cli {

int RunY4mStream(const StreamOptions& options, const StreamContext& context) {
    FdSource source(context.inFd, context.inputHead);
    Y4mReader reader(source, context.inputName, context.inputPath);
    Y4mHeader header;
    std::string error;
    // A header that cannot be read ends the run before any output is written.
    if (!reader.ReadHeader(header, error)) return FailBeforeFrames(context, error);
    const SampleScale scale{header.depth, header.fullRange};
    const Y4mFrameLayout layout = FrameLayoutOf(header);

    // --chroma-delay auto: the first seconds are read and measured before
    // anything is filtered, and kept to be filtered with the one shift found
    // (a pipe cannot be read twice).
    ChromaOffset delay = options.chromaDelay.offset;
    MeasuredStart start;
    std::vector<FrameSlot> held;
    // A monochrome stream has nothing to measure, so the given offset stays in use.
    if (options.chromaDelay.automatic && header.layout != ChromaLayout::kMono) {
        start = MeasureY4mStart(reader, header, MeasureWindow(FrameRateOf(header), options.maxFrames), &held);
        // The measured correction replaces any given offset for every frame of the run.
        delay = start.estimate.Correction();
        // A stop signal during the measurement suppresses the report.
        if (!options.quiet && StopSignal() == 0) PrintError(context.err, DescribeAutoDelay(start.estimate));
    }
    const std::string note = FilterNote(header.layout != ChromaLayout::kMono, "C" + header.colourSpace, scale,
                                        RoundsToYc48(options.filter, header.width));
    if (!options.quiet && !note.empty()) PrintError(context.err, note);
    const ConversionTables tables(scale);
    const int workers = WorkerCount(options);
    SayFormats(context, "y4m " + DescribeY4m(header), workers);
    // Each worker gets its own filter, because a filter keeps its buffers and scratch from frame
    // to frame; the process hook picks one by the worker number.
    std::vector<std::unique_ptr<Y4mFrameFilter>> filters;
    for (int w = 0; w < workers; ++w) {
        filters.push_back(std::make_unique<Y4mFrameFilter>(header, tables, options.filter, delay));
    }
    // Slots are sized once so that `ReadFrame` can fill `bytes` directly.
    std::vector<FrameSlot> slots(SlotCount(workers));
    for (FrameSlot& slot : slots) {
        slot.bytes.resize(layout.frameBytes);
        slot.params.reserve(kMaxY4mHeaderBytes);
    }

    // Written when the first frame is, or at a clean end without one.
    FrameOutput& output = *context.output;
    output.SetPrologue(FormatY4mStreamHeader(header));

    // Frame headers are usually the bare "FRAME\n".
    const int64_t payload = context.inputBytes < 0 ? -1 : context.inputBytes - static_cast<int64_t>(reader.headerBytes());
    Progress progress(context.err, context.showProgress,
                      ExpectedFrames(payload, static_cast<int64_t>(layout.frameBytes) + 6, options.maxFrames),
                      FrameRateOf(header));
    std::string frameHeader;
    frameHeader.reserve(kMaxY4mHeaderBytes + 8);

    PipelineHooks hooks;
    SetCommonHooks(hooks, options, context);
    // The measured frames first, then where their reading stopped, then the
    // rest of the input. A stop signal ends the input only after them: they
    // have been read.
    HeldFrames handOff(start);
    // Until the held frames and their end have been handed on, a stop signal cannot end the input.
    hooks.stopRequested = [&] { return handOff.StopAllowed() && StopSignal() != 0; };
    hooks.read = [&](FrameSlot& slot, std::string& message) {
        // `slot.index` counts from zero, so with --frames 10 the read at index 10 ends the input
        // after ten frames.
        if (options.maxFrames >= 0 && slot.index >= options.maxFrames) return ReadStatus::kEnd;
        int64_t index = 0;
        if (const std::optional<ReadStatus> status = handOff.Next(index, message)) {
            if (*status == ReadStatus::kFrame) {
                // A held frame's buffers are moved into the slot instead of being copied.
                slot.bytes = std::move(held[static_cast<size_t>(index)].bytes);
                slot.params = std::move(held[static_cast<size_t>(index)].params);
            }
            return *status;
        }
        switch (reader.ReadFrame(slot.params, slot.bytes.data(), layout.frameBytes, message)) {
            case Y4mReader::FrameResult::kFrame:
                return ReadStatus::kFrame;
            case Y4mReader::FrameResult::kEnd:
                return ReadStatus::kEnd;
            case Y4mReader::FrameResult::kError:
                break;
        }
        // Frame numbers in messages count from one.
        message = "frame " + std::to_string(slot.index + 1) + ": " + message;
        return ReadStatus::kError;
    };
    hooks.process = [&](FrameSlot& slot, int w, std::string& message) {
        if (filters[static_cast<size_t>(w)]->Filter(slot.bytes.data())) return true;
        message = "frame " + std::to_string(slot.index + 1) + ": the filter could not allocate its work buffers";
        return false;
    };
    hooks.write = [&](FrameSlot& slot) {
        // The header is rebuilt from the parameters read with the frame, so they pass through
        // unchanged.
        frameHeader.assign("FRAME");
        frameHeader += slot.params;
        frameHeader += '\n';
        // Each write failure returns before `EndFrame`, so a partly written frame is never counted
        // as complete.
        if (const int e = output.Write(frameHeader.data(), frameHeader.size()); e != 0) return e;
        if (const int e = output.Write(slot.bytes.data(), slot.bytes.size()); e != 0) return e;
        output.EndFrame();
        return 0;
    };
    hooks.written = [&](int64_t done) { progress.FrameWritten(done); };

    const PipelineResult result = RunFramePipeline(workers, slots, hooks, context.startThread);
    // The progress line is finished before `FinishRun` prints its own messages.
    progress.Finish();
    return FinishRun(result, context);
}

}  // namespace trelvane::cli
