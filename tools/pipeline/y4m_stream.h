// The y4m stream: every frame through a worker's Y4mFrameFilter, written in
// input order.
#pragma once

#include "pipeline/stream_common.h"

namespace trelvane::cli {

// Reads the stream header, writes the output header and filters every frame;
// returns the exit status.
int RunY4mStream(const StreamOptions& options, const StreamContext& context);

}  // namespace trelvane::cli
