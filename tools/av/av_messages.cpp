// FFmpeg's log captured, and its error codes in words.
#include "av/av_messages.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace trelvane::cli {

namespace {

std::mutex gLogMutex;
std::string gLastError;

void KeepError(void* avcl, int level, const char* format, va_list args) {
    // Only errors and more severe levels are kept; warnings and information are dropped.
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int prefixed = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefixed);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    // "[matroska @ 0x55...] " says nothing a user can act on.
    if (const size_t at = text.find("] "); text.rfind('[', 0) == 0 && at != std::string::npos) text.erase(0, at + 2);
    if (text.empty()) return;
    std::lock_guard lock(gLogMutex);
    // Each error overwrites the previous one, so only the last logged since the previous
    // TakeAvLogError remains.
    gLastError = text;
}

}  // namespace

void CaptureAvLog() {
    static std::once_flag once;
    // call_once installs the callback a single time, even when several threads open files at once.
    std::call_once(once, [] { av_log_set_callback(KeepError); });
}

std::string TakeAvLogError() {
    std::lock_guard lock(gLogMutex);
    std::string text;
    text.swap(gLastError);
    return text;
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string AvFailure(int error) {
    const std::string logged = TakeAvLogError();
    const std::string words = AvErrorText(error);
    // When the log only repeats the code's own words, the words appear once.
    return logged.empty() || logged == words ? words : words + " (" + logged + ")";
}

}  // namespace trelvane::cli
