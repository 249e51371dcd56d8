// The raw YC48 stream: frames of the host's own pixel format, each through
// the frame driver in its worker's own buffers.
#pragma once

#include "cli_options.h"
#include "pipeline/stream_common.h"

namespace trelvane::cli {

// Filters every frame of the stream; returns the exit status.
int RunYc48Stream(const ToolOptions& options, const Yc48Geometry& geometry, const StreamContext& context);

}  // namespace trelvane::cli
