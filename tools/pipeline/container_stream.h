// A capture file to a restored file through FFmpeg's libraries: its first
// video stream decoded, every frame filtered on the worker pool through the
// same chroma planes as y4m frames, encoded and written in order with every
// other stream copied beside it.
#pragma once

#include <cstdint>

#include "av/av_input.h"
#include "av/av_output.h"
#include "pipeline/stream_common.h"

namespace trelvane::cli {

struct ContainerOptions {
    AvInputSource input;  // its descriptor and name those of the run's context
    AvOutputPlan output;
    StreamOptions stream;  // the filter, its workers, --frames, quiet
};

// Runs the whole file and returns the exit status. Uses the context's
// standard error, progress choice and thread starter; its FrameOutput is not
// used (the container has its own OutputFile).
int RunContainerStream(const ContainerOptions& options, const StreamContext& context);

}  // namespace trelvane::cli
