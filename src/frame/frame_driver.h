// The per-frame driver: settings, test pattern, and each mode's chroma
// pipeline over every row of a YC frame.
#pragma once

#include "core/yc_frame.h"
#include "frame/filter_settings.h"
#include "frame/work_buffers.h"
#include "kernels/packed/packed_kernels.h"

namespace trelvane {

// Whether the driver can work on the frame: no negative size, a pitch not
// below the width, and pixels unless the frame is empty.
bool UsableGeometry(const YcFrame& frame);

// The filtering proper, in buffers that already exist for the frame's pitch:
// every row through the stages of a mode from 1 to 4, with the low-pass pair
// of the "640" setting (any other mode leaves the frame alone). The packed
// path runs the kernels of the given table.
void FilterRows(const WorkBuffers& buffers, const FilterSettings& settings, const YcFrame& frame,
                const PackedKernels& kernels = ProcessPackedKernels());

// A whole frame in the caller's buffers, for every route (the plug-in's
// func_proc in the process-wide buffers, the tool's workers, the demo,
// tests, benchmarks): the test pattern when "test" is on; nothing more in
// mode 0; otherwise the buffers for the frame's pitch, then FilterRows
// (which leaves the rows alone unless FiltersRows). Returns 1 when the frame was handled and 0 when it was not:
// the work buffers could not be allocated, or the geometry is unusable (no
// pixels, a negative size, or a pitch below the width), in which case
// nothing is written.
int ProcessFrameWith(WorkBuffers& buffers, const FilterSettings& settings, const YcFrame& frame,
                     const PackedKernels& kernels = ProcessPackedKernels());

}  // namespace trelvane
