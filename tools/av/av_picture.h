// One picture of a video file that FFmpeg reads, for preview: the frame at a
// time (sought through the container's index where it has one) or the Nth,
// laid out as the planes of a y4m frame, so that it is shown exactly as a
// y4m frame of the same samples would be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "av/av_input.h"
#include "io/y4m.h"

namespace trelvane::cli {

struct AvPicture {
    Y4mHeader header;            // its size, chroma layout, depth and range
    std::vector<uint8_t> frame;  // luma, Cb and Cr planes, as in a y4m frame
    double seconds = 0;          // its time from the start of the video
};

// Reads the first frame at or after `time` seconds from the start of the
// video when a time is given, else frame `number` (counting from 1). False
// with a one-line reason: a file FFmpeg cannot read, a picture of a layout
// y4m has no name for, or a time or frame past the end.
bool ReadAvPicture(const AvInputSource& source, std::optional<double> time, int64_t number, AvPicture& picture,
                   std::string& error);

// Also for AvInput: the time "754.5" as preview's messages show it, "12:34.50".
std::string TimeText(double seconds);

}  // namespace trelvane::cli
