// `trelvane preview INPUT`: one frame of the user's own file unfiltered,
// through each preset and through the settings given, as before-and-after
// pictures (pictures/before_after.h) in a directory of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/filter_settings.h"
#include "pictures/before_after.h"
#include "pipeline/stream_common.h"

namespace trelvane::cli {

struct PreviewRequest {
    // The settings given (or the stream default): each preset is shown on
    // their line and path, and they themselves when settingsGiven.
    FilterSettings settings;
    bool settingsGiven = false;
    // The sets of settings to compare when lists were given (--strength
    // 16,32); empty or one: `settings` alone.
    std::vector<FilterSettings> tries;
    int64_t frame = 1;            // counting from 1
    std::optional<double> time;    // set: the frame at this time instead
    std::optional<CropRect> crop;  // none: chosen from the picture
    std::string dir = "trelvane-preview";
    // Not named: the first of dir, dir-2, dir-3, ... that does not exist.
    bool dirGiven = true;
    bool quiet = false;
    ChromaDelayChoice chromaDelay;  // as given (or by the preset given)
};

// What preview shows: the frame unfiltered, each preset, and the settings
// given, if any: one set as "settings", several (those that differ in a
// setting their mode reads) each named by the values that tell them apart
// ("mode-2-strength-16"). `measured` is the capture's chroma delay as
// measured: the settings that measure it (--chroma-delay auto, a preset
// that does) shift it back; a delay given applies to every one but the
// unfiltered frame.
std::vector<BeforeAfterVariant> PreviewVariants(const PreviewRequest& request, ChromaOffset measured = {});

// Whether preview measures the chroma delay: some setting it shows does.
bool PreviewMeasuresDelay(const PreviewRequest& request);

// Reads frame request.frame, or the frame at request.time, from
// context.inFd and writes its pictures into request.dir; returns the exit
// status. A y4m regular file with bare frame headers is read at the frame's
// offset, any other y4m input frame by frame; any other file goes through
// FFmpeg's libraries, sought by time through its index. The chroma delay,
// where a setting shown measures it, is measured on the input's first
// seconds, as the stream measures it. No picture is written over: if one of
// the names exists, nothing is written (status 2).
int RunPreview(const PreviewRequest& request, const StreamContext& context);

}  // namespace trelvane::cli
