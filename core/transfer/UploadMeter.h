#pragma once
#include <cstdint>
#include <unordered_map>

#include "core/queue/QueueEntry.h"

namespace cobaltern {

// How fast an upload goes, for the speed and the time left that the window and the CLI show.
// Only transfer time counts: a file's clock starts when its transfer begins and the job takes the
// time spent in questions off it, so waiting for the user, connecting and the time between files
// do not slow the figure down. Only bytes really sent count: resumed parts and skipped files are
// not part of the speed.
class UploadMeter {
public:
    // A progress report of an entry being sent; entries sent at the same time report in turns.
    // now: a date-time (days), as the entries' clocks use.
    void Update(const QueueEntry& entry, double now);
    // Bytes per second over the whole seconds of transfer time so far; 0 during the first second.
    double BytesPerSecond() const;
    // The whole seconds left for the bytes at the current speed, rounded up; -1 while no speed
    // is known.
    int64_t SecondsLeft(int64_t bytesLeft) const;

private:
    std::unordered_map<const QueueEntry*, int64_t> sent_;  // each entry's bytes at its last report
    int64_t bytes_ = 0;                                  // their sum
    // Transfer time is the time during which at least one entry was being sent: the spans of the
    // entries' clocks merged. Spans that ended before the open one began are summed up.
    double closedDays_ = 0.0;
    double spanStart_ = 0.0, spanEnd_ = 0.0;
    bool spanOpen_ = false;
};

}  // namespace cobaltern
