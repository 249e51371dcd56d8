// `trelvane preview INPUT`: one frame of the user's own y4m file unfiltered,
// through each preset and through the settings given, as before-and-after
// pictures (pictures/before_after.h) in a directory of their own.
#pragma once

#include <string>
#include <vector>

#include "cli_options.h"
#include "pictures/before_after.h"
#include "pipeline/stream_common.h"

namespace trelvane::cli {

// What preview shows: the frame unfiltered, each preset (on the line of
// --line, the default auto), and the settings given, if any. `measured` is
// the capture's chroma delay as measured: the settings that measure it
// (--chroma-delay auto, a preset that does) shift it back, a delay given
// applies to every one but the unfiltered frame.
std::vector<BeforeAfterVariant> PreviewVariants(const ToolOptions& options, ChromaOffset measured = {});

// Whether preview measures the chroma delay: some setting it shows does.
bool PreviewMeasuresDelay(const ToolOptions& options);

// Reads frame options.previewFrame from context.inFd and writes its
// pictures into options.previewDir; returns the exit status. With
// --chroma-delay auto the delay is measured on the stream's first seconds
// (read on past the frame if need be), as the stream measures it. No picture is
// written over: if one of the names exists, nothing is written (status 2).
int RunPreview(const ToolOptions& options, const StreamContext& context);

}  // namespace trelvane::cli
