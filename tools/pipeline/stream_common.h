// What the YC48 and y4m streams share: where the bytes come from and go,
// how many workers run, and how a run ends in an exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/chroma_shift_planes.h"
#include "frame/filter_settings.h"
#include "io/frame_output.h"
#include "pipeline/frame_pipeline.h"

namespace trelvane::cli {

// Where a capture's colour lies against its luma, to be shifted back before
// filtering: given, or measured on the stream's first seconds (automatic).
struct ChromaDelayChoice {
    bool automatic = false;
    ChromaOffset offset;  // when given
    bool given = false;   // by --chroma-delay (else by a preset, or none)
};

// What a stream run filters with and how it runs.
struct StreamOptions {
    FilterSettings filter;
    int threads = 0;         // workers; 0: one per processor
    int64_t maxFrames = -1;  // -1: every frame of the input
    bool quiet = false;      // no notes on standard error
    ChromaDelayChoice chromaDelay;
};

struct StreamContext {
    int inFd = 0;
    std::string inputName = "standard input";  // as read errors name it
    std::string inputPath = "-";               // the file named, or "-"
    FrameOutput* output = nullptr;
    std::FILE* err = stderr;
    bool showProgress = false;  // progress line wanted (a terminal, not --quiet)
    bool verbose = false;       // -v: the input and output formats are said once
    int64_t inputBytes = -1;    // size of a regular input file, else -1
    std::string inputHead;      // bytes already taken from a piped input, read first
    ThreadStarter startThread;  // empty: std::thread
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // bad or truncated input, output failure
constexpr int kExitUsage = 2;
// A run stopped by a signal ends with 128 + the signal, as shells report it.
constexpr int kExitSignalBase = 128;

// Prints "trelvane: <message>" as one line.
void PrintError(std::FILE* err, const std::string& message);

// "1 frame", "1,234 frames".
std::string CountFrames(int64_t frames);

// The workers asked for, or one per processor.
int WorkerCount(const StreamOptions& options);

// The frame slots a run needs: two per worker, so that no worker waits for
// an older frame to be finished before it starts the next.
size_t SlotCount(int workers);

// Frames expected: the input's size over the per-frame bytes, capped by
// --frames; -1 when unknown.
int64_t ExpectedFrames(int64_t payloadBytes, int64_t bytesPerFrame, int64_t maxFrames);

// The pipeline hooks every stream shares: stop on SIGINT or SIGTERM, and a
// note when fewer workers could be started than asked for (unless quiet).
void SetCommonHooks(PipelineHooks& hooks, const StreamOptions& options, const StreamContext& context);

// With -v: what the input is and that the output is the same, and how many
// workers filter it.
void SayFormats(const StreamContext& context, const std::string& format, int workers);

// Ends a run that failed before its first frame was read (a bad header, an
// input that cannot be read): prints the message, unless a stop signal caused
// the failure, and returns the exit status. The output is left untouched.
int FailBeforeFrames(const StreamContext& context, const std::string& message);

// The line for a run stopped by SIGINT or SIGTERM after `frames` frames,
// saying where they are when they could not go to `output` itself.
std::string InterruptedMessage(int64_t frames, const OutputFile::Placement& placed, const std::string& output);

// For "(3 frames kept...)": where a result put beside `output` is, and that
// `output` is as it was ("" when the result is at `output`).
std::string KeptIn(const OutputFile::Placement& placed, const std::string& output);

// Ends a run: creates the output if the input ended cleanly without a frame,
// cuts a torn last frame off a regular file, puts a file in place (a partial
// one onto OUTPUT if nothing is there, else beside it), prints the reason the
// run stopped, if it did not simply end, and returns the exit status.
int FinishRun(const PipelineResult& result, const StreamContext& context);

}  // namespace trelvane::cli
