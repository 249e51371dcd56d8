// Container and stream formats a user may hand the tool where it takes y4m,
// recognised by their first bytes, so that the refusal can say what to do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvane::cli {

// Bytes RecogniseContainer needs to see at most (an MPEG transport stream's
// second sync byte).
constexpr size_t kContainerMagicBytes = 189;

// "a Matroska file", "an AVI file", ... for the first bytes of one; null for
// anything else (y4m included). Fewer bytes than a format's mark needs do
// not match it.
const char* RecogniseContainer(std::string_view head);

// The one line that refuses such an input as a y4m stream: what it is, and
// the command that reads it into a container file instead. `path` names the
// input in that command ("" or "-": standard input).
std::string DecodeFirstMessage(const char* container, const std::string& path);

// A file name as one shell word: as it is when no shell treats any of its
// characters specially, else in single quotes; control bytes show as '?'.
std::string ShellWord(const std::string& name);

// The same for bytes of no format the tool recognises (raw .yuv, FLV, ...).
std::string NotY4mMessage(const std::string& path);

}  // namespace trelvane::cli
