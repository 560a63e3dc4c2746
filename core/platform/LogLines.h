#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace cobaltern {

// The run's program log lines. The main thread and the upload worker append to it at the same
// time, so every append and every read of the whole list takes the lock.
class LogLines {
public:
    void Append(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> Snapshot() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace cobaltern
