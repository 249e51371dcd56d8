// The .auf2 plug-in's filter table for the 64-bit host, its one export and
// its frame entry point.
#pragma once

#include "frame/frame_driver.h"
#include "plugin2/filter2_host.h"

extern "C" {
// The host calls this once after loading the DLL: the address of the static
// filter table, whose items it fills with the current settings before every
// call of func_proc_video.
trelvane::host2::FilterPluginTable* GetFilterPluginTable(void);
}

namespace trelvane::host2 {

// The settings in the table's items now: mode, strength and noise from the
// track bars (rounded, and kept within their ranges), 640, MMX and test from
// the check boxes; a preset other than "none" then sets mode, strength and
// noise to its band-limit alone (the host's frames are never smoothed).
FilterSettings ReadItemSettings();

// func_proc_video: the object's image (8-bit RGBA) to YC48 with the host's
// conversion, through the driver with work buffers of this call, back to RGB
// with alpha as it came, and handed back at the same size. Mode 0 without
// the test pattern returns at once and touches nothing. Returns false, with
// the image untouched, when memory for the call cannot be had or the record
// is unusable. Keeps no state between calls: calls on several threads at
// once are independent, and the image callbacks are called only on the
// calling thread.
bool ProcessVideo(FilterProcVideo* video);

}  // namespace trelvane::host2
