// Calls into the registration table the way the host does, for the tests and
// fuzz targets that drive the plug-in without the host.
#pragma once

#include "frame/frame_driver.h"

namespace trelvane::test {

// One frame through the table's func_proc: a FILTER copied from the table
// with track and check pointing at the host's current values (kHostTrackCount
// and kHostCheckCount of them), and a FILTER_PROC_INFO for the frame.
// Returns func_proc's result.
int CallFuncProc(const int* track, const int* check, const YcFrame& frame);

// The same with the host's values for the settings.
int CallFuncProcLikeHost(const FilterSettings& settings, const YcFrame& frame);

}  // namespace trelvane::test
