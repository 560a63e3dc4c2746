#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/queue/QueueEntry.h"
#include "core/transfer/UploadMeter.h"

namespace cobaltern::cli {

// The upload's progress as one line on standard error, redrawn in place: a bar over the bytes of
// the whole queue, the speed and the time left, and the file being sent. Drawn only when standard
// error is a terminal; everything else written to the terminal clears the line first (Clear).
class ProgressBar {
public:
    // The entries that are to be uploaded, in queue order.
    explicit ProgressBar(const QueueEntryList& queue);

    bool Active() const { return active_; }
    // An entry was taken up or sent more bytes (called on the job's thread).
    void Update(const QueueEntry& entry);
    // Shows a line of text in the bar's place (work before the upload).
    void Note(const std::string& text);
    // Removes the line, so that other text starts at the left margin; the next Update draws again.
    void Clear();

    // "1.5 MiB/s", "830 B/s"; and "1:05", "2:03:04".
    static std::string Speed(double bytesPerSecond);
    static std::string Duration(int64_t seconds);

private:
    void Draw(const QueueEntry& entry, int64_t position);

    bool active_;
    int64_t total_ = 0;
    // Each entry's bytes at its last report, and their sum: files sent at the same time add up.
    std::unordered_map<const QueueEntry*, int64_t> reached_;
    int64_t position_ = 0;
    size_t count_ = 0;
    std::unordered_map<const QueueEntry*, size_t> number_;
    std::mutex mutex_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastDraw_;
    UploadMeter meter_;
};

}  // namespace cobaltern::cli
