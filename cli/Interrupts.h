#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/FileDescriptor.h"

namespace cobaltern::cli {

// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP into a request to stop: the first one runs the stop
// action (cancelling the upload, which ends its transfer and leaves the queue as it is) and makes
// WakeFd readable, so that a question waiting on the terminal ends too; a second one ends the
// program at once with 130.
//
// Must be created on the main thread before any other thread starts: the signals are blocked and
// read from a signal descriptor by a thread of its own, so every thread made later inherits the
// blocked set. Programs started later reset it themselves (posix_spawn's SETSIGMASK).
class Interrupts {
public:
    Interrupts();
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // Runs at once when a signal already came.
    void SetStopAction(std::function<void()> action);
    bool Requested() const { return requested_.load(); }
    int WakeFd() const { return wake_.Get(); }

private:
    void Watch();

    FileDescriptor signals_;
    FileDescriptor wake_;  // eventfd: readable once a stop was requested
    FileDescriptor quit_;  // eventfd: ends the watching thread
    std::atomic<bool> requested_{false};
    std::mutex actionMutex_;
    std::function<void()> action_;
    std::thread watcher_;
};

}  // namespace cobaltern::cli
