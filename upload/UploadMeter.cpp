#include "upload/UploadMeter.h"

#include <algorithm>
#include <cmath>

namespace cobaltern {

void UploadMeter::Update(const TnkFile& entry, double now)
{
    if (&entry != current_) {
        bytesBefore_ += bytes_;
        daysBefore_ += days_;
        current_ = &entry;
    }
    bytes_ = entry.BytesDone.load();
    days_ = std::max(0.0, now - entry.StartTime.load());
}

double UploadMeter::BytesPerSecond() const
{
    // A date-time holds seconds to about a microsecond; without the allowance a span of exactly
    // n seconds could count as n - 1.
    const double seconds = std::floor((daysBefore_ + days_) * 86400.0 + 1e-3);
    if (seconds <= 0) return 0.0;
    return static_cast<double>(bytesBefore_ + bytes_) / seconds;
}

int64_t UploadMeter::SecondsLeft(int64_t bytesLeft) const
{
    const double speed = BytesPerSecond();
    if (speed <= 0) return -1;
    return static_cast<int64_t>(std::ceil(static_cast<double>(std::max<int64_t>(0, bytesLeft)) / speed));
}

}  // namespace cobaltern
