// The progress line: frames, percent, speed, time elapsed and left.
#include "pipeline/progress.h"

#include <cstdio>
#include <string>

namespace trelvane::cli {

namespace {

// "0:05", "12:34", "1:02:03".
std::string ClockTime(long long seconds) {
    // Hours appear only from 3600 s, and minutes are unpadded below an hour: 65 gives "1:05" and
    // 3723 gives "1:02:03".
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(std::FILE* out, bool enabled, int64_t total, double rate)
    : out_(out), enabled_(enabled), total_(total), rate_(rate), start_(Clock::now()), lastDraw_(start_) {}

void Progress::FrameWritten(int64_t framesDone) {
    // The count is always recorded, but drawing happens at most once per 250 ms. The mutex
    // serialises calls from several writer threads.
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    lastDone_ = framesDone;
    const Clock::time_point now = Clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(250)) return;
    Draw(framesDone, now);
}

void Progress::Finish() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    // The last count is redrawn so the final line is exact. A newline is written only if a line
    // was ever drawn.
    if (lastDone_ > 0) Draw(lastDone_, Clock::now());
    if (drawn_) std::fputc('\n', out_);
    std::fflush(out_);
}

void Progress::Draw(int64_t framesDone, Clock::time_point now) {
    lastDraw_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The speed is frames over elapsed seconds. With the video's rate known it becomes a multiple:
    // 60 fps at a rate of 30 gives "2.00x real time".
    const double fps = seconds > 0 ? static_cast<double>(framesDone) / seconds : 0.0;
    char speed[48];
    if (rate_ > 0) {
        std::snprintf(speed, sizeof speed, "%.2fx real time", fps / rate_);
    } else {
        std::snprintf(speed, sizeof speed, "%.1f fps", fps);
    }
    const std::string elapsed = ClockTime(static_cast<long long>(seconds));
    const long long done = static_cast<long long>(framesDone);
    if (total_ > 0) {
        const double percent = 100.0 * static_cast<double>(framesDone) / static_cast<double>(total_);
        // Frames left are clamped at 0 when more were written than expected. The time left is
        // rounded: 300 frames left at 60 fps gives 5 s, shown as "0:05".
        const int64_t left = total_ > framesDone ? total_ - framesDone : 0;
        const long long eta = fps > 0 ? static_cast<long long>(static_cast<double>(left) / fps + 0.5) : 0;
        // The leading \r redraws the same line, and the trailing spaces cover any longer text left
        // from the last draw.
        std::fprintf(out_, "\rtrelvane: %lld/%lld frames (%.1f%%), %s, %s elapsed, %s left   ", done,
                     static_cast<long long>(total_), percent, speed, elapsed.c_str(), ClockTime(eta).c_str());
    } else {
        std::fprintf(out_, "\rtrelvane: %lld frames, %s, %s elapsed   ", done, speed, elapsed.c_str());
    }
    std::fflush(out_);
}

}  // namespace trelvane::cli
