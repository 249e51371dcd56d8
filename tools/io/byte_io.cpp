// Byte sources, buffered reading, whole writes, and the stop signals.
#include "io/byte_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace trelvane::cli {

namespace {

// 0 until the first SIGINT or SIGTERM arrives, then that signal's number for the rest of the run.
std::atomic<int> gStopSignal{0};
// A pipe the stop handler writes one byte into; never drained, so once a
// stop has been asked for its read end stays readable for every waiter.
int gWakeRead = -1;
// Both stay -1 if pipe2 fails or InstallStopHandlers was never called; FdSource::Read then reads
// without waiting on the pipe.
int gWakeWrite = -1;

static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set in a signal handler");

void OnStopSignal(int signal) {
    int none = 0;
    // Only the first signal swaps the flag from 0, so the wake byte is written at most once.
    if (!gStopSignal.compare_exchange_strong(none, signal)) {
        // Asked twice: stop now, the default way.
        struct sigaction plain{};
        // Restoring the default action and raising the signal again ends the process by that
        // signal.
        plain.sa_handler = SIG_DFL;
        ::sigaction(signal, &plain, nullptr);
        ::raise(signal);
        return;
    }
    // errno is saved and restored because write() in the handler may change it while the
    // interrupted code is still checking its own errno.
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking, so this write cannot hang the handler; its result is ignored,
    // including when there is no pipe.
    [[maybe_unused]] const ssize_t put = ::write(gWakeWrite, &byte, 1);
    errno = saved;
}

// Waits until `fd` can be read or a stop has been asked for; false for a stop.
bool WaitReadable(int fd) {
    // Polls with no timeout. When only the wake pipe is ready, the loop test sees the flag and
    // returns false; EINTR also loops back to recheck it. A nonzero revents on the input, hang-up
    // or error included, lets read() report.
    while (gStopSignal.load() == 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {gWakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return true;  // let read() report it
        if (ready > 0 && fds[0].revents != 0) return true;
    }
    return false;
}

}  // namespace

void InstallStopHandlers() {
    int ends[2];
    // O_CLOEXEC keeps the pipe out of child processes; O_NONBLOCK protects the handler's write.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        gWakeRead = ends[0];
        gWakeWrite = ends[1];
    }
    // No SA_RESTART: a read or write under way returns EINTR, and the
    // loops above and below look at the flag.
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    // An empty mask blocks no other signal during the handler. The handler stays installed, so a
    // second delivery reaches OnStopSignal's second branch.
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return gStopSignal.load(); }

FdSource::FdSource(int fd, std::string head) : fd_(fd), head_(std::move(head)) {
    struct stat st{};
    // Pipes, terminals and sockets may block, and so may an fd fstat cannot describe; regular
    // files are read without polling.
    mayBlock_ = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

ptrdiff_t FdSource::Read(void* dst, size_t bytes) {
    // Bytes already consumed by peeking come first. One call never mixes them with fd bytes, so a
    // Read may return fewer bytes than asked.
    if (headUsed_ < head_.size()) {
        const size_t n = std::min(bytes, head_.size() - headUsed_);
        std::memcpy(dst, head_.data() + headUsed_, n);
        headUsed_ += n;
        return static_cast<ptrdiff_t>(n);
    }
    for (;;) {
        // Without the handlers there is nothing to wait for but the input.
        if (mayBlock_ && gWakeRead >= 0 && !WaitReadable(fd_)) return 0;
        const ssize_t got = ::read(fd_, dst, bytes);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

std::string PeekInput(int fd, size_t bytes, std::string& taken) {
    FdSource source(fd);
    std::string head(bytes, '\0');
    size_t got = 0;
    // For regular input, pread at the current offset leaves the offset unmoved, so `taken` stays
    // empty and later reads start at the same place.
    if (source.regular()) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const ssize_t n = at < 0 ? -1 : ::pread(fd, head.data(), bytes, at);
        // A failed seek or read counts as zero bytes peeked.
        got = n > 0 ? static_cast<size_t>(n) : 0;
    } else {
        // Other input is consumed; the bytes are copied into `taken` so the caller can hand them
        // back as an FdSource head. Asking 8 bytes of a pipe that holds 5 gives 5 in both.
        while (got < bytes) {
            const ptrdiff_t n = source.Read(head.data() + got, bytes - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        taken.assign(head, 0, got);
    }
    head.resize(got);
    return head;
}

ptrdiff_t MemorySource::Read(void* dst, size_t bytes) {
    // Clamped to what remains: 0 at the end, never negative.
    const size_t n = bytes < size_ - pos_ ? bytes : size_ - pos_;
    if (n > 0) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return static_cast<ptrdiff_t>(n);
}

BufferedReader::BufferedReader(ByteSource& source, size_t bufferBytes)
    : source_(source), buffer_(bufferBytes) {}

// Called only when the buffer is empty, since it discards whatever is buffered. failed_ is sticky,
// so after one error no further reads are made.
bool BufferedReader::Fill() {
    if (failed_) return false;
    begin_ = 0;
    end_ = 0;
    const ptrdiff_t got = source_.Read(buffer_.data(), buffer_.size());
    if (got < 0) {
        failed_ = true;
        error_ = std::strerror(errno);
        return false;
    }
    end_ = static_cast<size_t>(got);
    return got > 0;
}

BufferedReader::LineResult BufferedReader::ReadLine(std::string& line, size_t maxBytes) {
    line.clear();
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            if (failed_) return LineResult::kError;
            return any ? LineResult::kUnterminated : LineResult::kEnd;
        }
        // Set once any byte is buffered in this call, so a lone "\n" gives kLine with an empty
        // line and data without a newline gives kUnterminated.
        any = true;
        const uint8_t* start = buffer_.data() + begin_;
        const size_t avail = end_ - begin_;
        const void* nl = std::memchr(start, '\n', avail);
        const size_t take = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - start) : avail;
        // Checked before appending, so with maxBytes 4 and "abcdef\n" the chunk stays unconsumed
        // and kTooLong is returned; `line` keeps any earlier chunks.
        if (line.size() + take > maxBytes) return LineResult::kTooLong;
        line.append(reinterpret_cast<const char*>(start), take);
        begin_ += take;
        if (nl) {
            ++begin_;
            return LineResult::kLine;
        }
    }
}

size_t BufferedReader::ReadExact(void* dst, size_t bytes) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    // Drains the buffer first and never refills it; a short count means end of input or an error,
    // told apart by failed_.
    const size_t buffered = end_ - begin_ < bytes ? end_ - begin_ : bytes;
    if (buffered > 0) std::memcpy(out, buffer_.data() + begin_, buffered);
    begin_ += buffered;
    done += buffered;
    // Large remainders go straight into the destination.
    while (done < bytes && !failed_) {
        const ptrdiff_t got = source_.Read(out + done, bytes - done);
        if (got < 0) {
            failed_ = true;
            error_ = std::strerror(errno);
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

std::string_view BufferedReader::Peek(size_t bytes) {
    // Capped at the buffer's size; the returned view may be shorter at end of input or on error,
    // and nothing is consumed.
    if (bytes > buffer_.size()) bytes = buffer_.size();
    // With begin 10, end 14 and 8 bytes wanted, the 4 buffered bytes move to the front, so the
    // read has room after them.
    if (end_ - begin_ < bytes && begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (!failed_ && end_ - begin_ < bytes) {
        const ptrdiff_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            failed_ = true;
            error_ = std::strerror(errno);
        }
        if (got <= 0) break;
        end_ += static_cast<size_t>(got);
    }
    return {reinterpret_cast<const char*>(buffer_.data() + begin_), end_ - begin_};
}

int WriteAll(int fd, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t put = ::write(fd, p, bytes);
        if (put < 0) {
            if (errno == EINTR) continue;
            // A non-blocking fd waits for POLLOUT. If poll itself fails other than by EINTR,
            // poll's errno is returned.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd writable{fd, POLLOUT, 0};
                if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
            }
            // Returns the errno of the failure, or 0 once every byte is written.
            return errno;
        }
        p += put;
        bytes -= static_cast<size_t>(put);
    }
    return 0;
}

std::string DescribeWriteError(int error) {
    // EPIPE, the error for a pipe whose reader has closed, gets its own wording.
    if (error == EPIPE) return "output closed by the reader";
    return std::string("cannot write output: ") + std::strerror(error);
}

}  // namespace trelvane::cli
