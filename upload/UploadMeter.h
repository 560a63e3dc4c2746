#pragma once
#include <cstdint>

#include "upload/K_File.h"

namespace cobaltern {

// How fast an upload goes, for the speed and the time left that the window and the CLI show.
// Only transfer time counts: a file's clock starts when its transfer begins and the job takes the
// time spent in questions off it, so waiting for the user, connecting and the time between files
// do not slow the figure down. Only bytes really sent count: resumed parts and skipped files are
// not part of the speed.
class UploadMeter {
public:
    // A progress report of the entry being sent; reports come in upload order. now: a date-time
    // (days), as the entries' clocks use.
    void Update(const TnkFile& entry, double now);
    // Bytes per second over the whole seconds of transfer time so far; 0 during the first second.
    double BytesPerSecond() const;
    // The whole seconds left for the bytes at the current speed, rounded up; -1 while no speed
    // is known.
    int64_t SecondsLeft(int64_t bytesLeft) const;

private:
    const TnkFile* current_ = nullptr;
    int64_t bytesBefore_ = 0;  // of the entries reported before the current one
    double daysBefore_ = 0.0;
    int64_t bytes_ = 0;  // of the current entry, at its last report
    double days_ = 0.0;
};

}  // namespace cobaltern
