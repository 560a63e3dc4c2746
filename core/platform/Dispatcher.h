#pragma once
#include <functional>
#include <mutex>

namespace cobaltern {

// The one hook through which worker threads reach the thread that owns the user interface.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs the function later on the main thread; returns at once.
    virtual void Post(std::function<void()> fn) = 0;
    // Runs the function on the main thread and returns when it has run.
    virtual void Call(std::function<void()> fn) = 0;
};

// For front ends without an event loop (the CLI, core tests): runs each function on the calling
// thread, one at a time.
class InlineDispatcher final : public Dispatcher {
public:
    void Post(std::function<void()> fn) override { Call(std::move(fn)); }
    void Call(std::function<void()> fn) override
    {
        std::lock_guard lock(mutex_);
        fn();
    }

private:
    std::recursive_mutex mutex_;
};

}  // namespace cobaltern
