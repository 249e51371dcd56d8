// The raw YC48 stream: frames of the host's own pixel format, each through
// the frame driver in its worker's own buffers.
#pragma once

#include "pipeline/stream_common.h"

namespace trelvane::cli {

// Geometry of a raw YC48 stream: width and height in pixels, row pitch in
// pixels (at least the width).
struct Yc48Geometry {
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// Filters every frame of the stream; returns the exit status.
int RunYc48Stream(const StreamOptions& options, const Yc48Geometry& geometry, const StreamContext& context);

}  // namespace trelvane::cli
