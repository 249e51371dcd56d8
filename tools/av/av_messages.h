// FFmpeg's own log kept off the terminal, so that every failure stays one
// line of the tool's; its last error is remembered to complete that line.
#pragma once

#include <string>

namespace trelvane::cli {

// Routes FFmpeg's log into the tool (once per process; nothing is printed).
void CaptureAvLog();

// The last error FFmpeg logged since the previous call, without its
// newline ("" when none), and forgets it.
std::string TakeAvLogError();

// An FFmpeg error code as words ("Invalid data found when processing input").
std::string AvErrorText(int error);

// "Invalid argument (Only audio, video, and subtitles are supported for
// Matroska.)": the code's words and FFmpeg's last logged error, if any.
std::string AvFailure(int error);

}  // namespace trelvane::cli
