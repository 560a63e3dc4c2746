/*
 * Turns progress reports into a speed. Each entry's byte count is compared with its last report so
 * that only new bytes are added, and the entries' clock spans are merged into one transfer time.
 * BytesPerSecond divides those bytes by that time, and SecondsLeft divides the remaining bytes by
 * that speed.
 */
#include "core/transfer/UploadMeter.h"

#include <algorithm>
#include <cmath>

namespace cobaltern {

void UploadMeter::Update(const QueueEntry& entry, double now)
{
    const int64_t sent = entry.BytesDone.load();
    int64_t& last = sent_[&entry];
    bytes_ += sent - last;
    last = sent;
    const double start = entry.StartTime.load();
    const double end = std::max(start, now);
    // A clock that starts after the open span has ended closes that span and opens a new one, so
    // the gap between them is not counted: spans 0–2 and 5–6 add up to 3, not 6.
    if (!spanOpen_ || start > spanEnd_) {
        if (spanOpen_) closedDays_ += spanEnd_ - spanStart_;
        spanStart_ = start;
        spanEnd_ = end;
        spanOpen_ = true;
    } else {
        spanStart_ = std::min(spanStart_, start);
        spanEnd_ = std::max(spanEnd_, end);
    }
}

double UploadMeter::BytesPerSecond() const
{
    // A date-time holds seconds to about a microsecond; without the allowance a span of exactly
    // n seconds could count as n - 1.
    const double days = closedDays_ + (spanOpen_ ? spanEnd_ - spanStart_ : 0.0);
    const double seconds = std::floor(days * 86400.0 + 1e-3);
    if (seconds <= 0) return 0.0;
    return static_cast<double>(bytes_) / seconds;
}

int64_t UploadMeter::SecondsLeft(int64_t bytesLeft) const
{
    const double speed = BytesPerSecond();
    if (speed <= 0) return -1;
    return static_cast<int64_t>(std::ceil(static_cast<double>(std::max<int64_t>(0, bytesLeft)) / speed));
}

}  // namespace cobaltern
