// What the y4m and YC48 streams share: workers, hooks, messages, exit statuses.
#include "pipeline/stream_common.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "io/byte_io.h"

namespace trelvane::cli {

namespace {

// Ends a run stopped by SIGINT or SIGTERM, which outranks the read errors
// and broken pipes it causes.
int Interrupted(const StreamContext& context, int signal, int64_t frames, const OutputFile::Placement& placed) {
    // The output's path is read only when frames were written, since the zero-frame message never
    // names it.
    PrintError(context.err, InterruptedMessage(frames, placed, frames == 0 ? "" : context.output->path()));
    return kExitSignalBase + signal;
}

}  // namespace

std::string InterruptedMessage(int64_t frames, const OutputFile::Placement& placed, const std::string& output) {
    // With no frames the output is not mentioned. Otherwise the message says either that the
    // output holds the frames, or that the new name holds them and the original path is unchanged.
    if (frames == 0) return "interrupted before the first frame; nothing was written";
    const std::string head = "interrupted after " + CountFrames(frames) + "; ";
    if (!placed.beside) return head + "the output holds them";
    return head + "'" + placed.name + "' holds them, '" + output + "' is as it was";
}

// Empty unless the frames went under another name.
std::string KeptIn(const OutputFile::Placement& placed, const std::string& output) {
    if (!placed.beside) return "";
    return " in '" + placed.name + "'; '" + output + "' is as it was";
}

void PrintError(std::FILE* err, const std::string& message) {
    // Every message carries the program prefix and is flushed at once, so it appears between
    // progress redraws.
    std::fprintf(err, "trelvane: %s\n", message.c_str());
    std::fflush(err);
}

std::string CountFrames(int64_t frames) {
    const std::string digits = std::to_string(frames);
    std::string grouped;
    // A comma goes before each digit whose remaining count is a multiple of 3: "1234567" gives
    // "1,234,567". Only exactly 1 takes the singular.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + (frames == 1 ? " frame" : " frames");
}

int WorkerCount(const StreamOptions& options) {
    // An explicit thread count wins. Otherwise hardware concurrency is used, capped at 256, and 1
    // when it reports 0.
    if (options.threads > 0) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores < 256 ? cores : 256);
}

size_t SlotCount(int workers) {
    // One worker gets one slot. More get twice as many: 8 workers give 16 slots.
    return workers <= 1 ? 1 : 2 * static_cast<size_t>(workers);
}

int64_t ExpectedFrames(int64_t payloadBytes, int64_t bytesPerFrame, int64_t maxFrames) {
    // An unknown payload or a frame size of 0 or less returns maxFrames, which may be -1.
    if (payloadBytes < 0 || bytesPerFrame <= 0) return maxFrames;
    // Only whole frames count, and a capping maxFrames wins: 1000 bytes at 300 per frame gives 3.
    const int64_t frames = payloadBytes / bytesPerFrame;
    return maxFrames >= 0 && maxFrames < frames ? maxFrames : frames;
}

void SetCommonHooks(PipelineHooks& hooks, const StreamOptions& options, const StreamContext& context) {
    // The stop hook is always set. The note about fewer workers is added only when not quiet.
    hooks.stopRequested = [] { return StopSignal() != 0; };
    if (options.quiet) return;
    std::FILE* err = context.err;
    hooks.fewerWorkers = [err](int running, int wanted, const std::string& reason) {
        PrintError(err, "note: " + std::to_string(running) + " of " + std::to_string(wanted) +
                            " worker threads could be started (" + reason + "); going on with " +
                            std::to_string(running));
    };
}

void SayFormats(const StreamContext& context, const std::string& format, int workers) {
    // Printed only when verbose. "-" is named standard output.
    if (!context.verbose) return;
    const std::string& output = context.output->path();
    PrintError(context.err, context.inputName + ": " + format);
    PrintError(context.err, (output == "-" ? std::string("standard output") : "output '" + output + "'") +
                                ": the same format, filtered by " + std::to_string(workers) +
                                (workers == 1 ? " worker" : " workers"));
}

int FailBeforeFrames(const StreamContext& context, const std::string& message) {
    // A pending signal outranks the error: it is reported as an interruption with no frames and an
    // empty placement.
    if (const int signal = StopSignal(); signal != 0) return Interrupted(context, signal, 0, {});
    PrintError(context.err, message);
    return kExitBadInput;
}

int FinishRun(const PipelineResult& result, const StreamContext& context) {
    using Outcome = PipelineResult::Outcome;
    FrameOutput& output = *context.output;
    const int64_t frames = result.framesWritten;
    // A file that cannot be put in place has lost its frames: that is the
    // one thing to report then.
    const auto placementFailed = [&](const OutputFile::Placement& placed) {
        if (placed.error == 0) return false;
        PrintError(context.err, "cannot write output '" + output.path() + "': " + std::strerror(placed.error));
        return true;
    };
    // Under a signal, outcomes a stop can cause are cut back and finished incomplete, then
    // reported as an interruption. A placement failure still returns the signal's status. Other
    // outcomes under a signal take the normal path below.
    if (const int signal = StopSignal(); signal != 0) {
        const bool causedByStop = result.outcome == Outcome::kDone || result.outcome == Outcome::kReadError ||
                                  (result.outcome == Outcome::kWriteError && result.writeErrno == EPIPE);
        if (causedByStop) {
            output.CutBack();
            const OutputFile::Placement placed = output.Finish(false);
            if (placementFailed(placed)) return kExitSignalBase + signal;
            return Interrupted(context, signal, frames, placed);
        }
    }
    int e = 0;
    switch (result.outcome) {
        case Outcome::kDone: {
            // No frame at all: the output is still to be created.
            e = output.Open();
            if (e != 0) break;
            const OutputFile::Placement placed = output.Finish(true);
            if (placementFailed(placed)) return kExitBadInput;
            if (!placed.beside) return kExitOk;
            PrintError(context.err, "'" + output.path() + "' appeared while the run went on and is as it was; the output is '" +
                                        placed.name + "'");
            return kExitBadInput;
        }
        case Outcome::kReadError:
        case Outcome::kProcessError: {
            // After a read or process error the output is finished as incomplete.
            const OutputFile::Placement placed = output.Finish(false);
            if (placementFailed(placed)) return kExitBadInput;
            const std::string& message = result.outcome == Outcome::kReadError ? result.readError : result.processError;
            PrintError(context.err, message + (placed.beside ? " (" + CountFrames(frames) + " kept" +
                                                                    KeptIn(placed, output.path()) + ")"
                                                              : ""));
            return kExitBadInput;
        }
        case Outcome::kWriteError:
            e = result.writeErrno;
            break;
    }
    // The output failed: it could not be opened, or a write did not go through.
    if (output.openFailed()) {
        // A failed open reports the errno from Open or the write and nothing else.
        PrintError(context.err, "cannot open output '" + output.path() + "': " + std::strerror(e));
        return kExitBadInput;
    }
    // A kDone outcome reaches here only through a nonzero Open result, which is why its message
    // carries no frame number.
    const bool kept = output.CutBack();
    const OutputFile::Placement placed = output.Finish(false);
    if (placementFailed(placed)) return kExitBadInput;
    if (result.outcome == Outcome::kDone) {
        PrintError(context.err, DescribeWriteError(e));
    } else if (kept && placed.name.empty()) {
        PrintError(context.err, "frame " + std::to_string(frames + 1) + ": " + DescribeWriteError(e) +
                                    " (nothing was written)");
    } else {
        PrintError(context.err, "frame " + std::to_string(frames + 1) + ": " + DescribeWriteError(e) + " (" +
                                    CountFrames(frames) + (kept ? " kept" + KeptIn(placed, output.path()) : " written") +
                                    ")");
    }
    return kExitBadInput;
}

}  // namespace trelvane::cli
