// Included before everything GoogleTest compiles with Debian's MinGW-w64
// compilers: they use Win32 threads, and GCC 12 has no std::mutex there,
// which GoogleTest's Notification (the gate its helper threads start behind)
// is made of. This one is an atomic flag; the tests never start such
// threads, so the wait never spins for long. GoogleTest's own mutexes are
// Win32 critical sections and stay as they are.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true, std::memory_order_release); }
    void WaitForNotification() {
        while (!notified_.load(std::memory_order_acquire)) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
