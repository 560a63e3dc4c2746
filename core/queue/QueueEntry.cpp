/*
 * Builds one queue entry from a local path and its depth below the named directory, then tracks
 * its upload: BeginTransfer resets the counters, CountSent and SetResult record progress and
 * outcome, and ProgressFraction and Speed derive display values from the atomic counters.
 */
#include "core/queue/QueueEntry.h"

#include "core/platform/Common.h"
#include "core/platform/Text.h"

#include <algorithm>
#include <cmath>

namespace cobaltern {

QueueEntry::QueueEntry(const std::string& path, TransferMode transferType)
{
    InitFromPath(path, 0);
    TransferType = transferType;
}

void QueueEntry::InitFromPath(const std::string& path, uint32_t level)
{
    // The name is everything after the last "/", or the whole path when there is none;
    // "pics/a.JPG" gives FileName "a.JPG", Extension ".jpg" and ExtensionNoDot "jpg".
    auto slash = path.find_last_of('/');
    FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    LocalPath = path;
    RelativeDir = LastDirLevels(path, static_cast<int>(level));
    RemoteDir = RelativeDir;
    auto dot = FileName.find_last_of('.');
    Extension = dot == std::string::npos ? std::string() : AsciiLower(FileName.substr(dot));
    ExtensionNoDot = Extension.empty() ? std::string() : Extension.substr(1);
    Size = FileSize64(path);
    Level = level;
}

void QueueEntry::BeginTransfer()
{
    StartTime = NowDateTime();
    BytesDone = 0;
    ResumeOffset = 0;
    Status = FileStatus::Uploading;
}

bool QueueEntry::CountSent(int64_t count)
{
    // The count is the transfer's running total, so it replaces BytesDone rather than adding to
    // it.
    if (count <= 0 || Status != FileStatus::Uploading) return false;
    BytesDone = count;
    return true;
}

void QueueEntry::SetResult(FileStatus status, const std::string& text)
{
    RemoteName = text;
    Status = status;
}

double QueueEntry::ProgressFraction() const
{
    if (Size <= 0) return 0.0;
    // Bytes skipped by a resume count as done, so a resumed file does not start again from 0.
    return static_cast<double>(BytesDone.load() + ResumeOffset.load()) / static_cast<double>(Size);
}

double QueueEntry::Speed() const
{
    // A date-time holds seconds to about a microsecond; without the allowance a span of exactly
    // n seconds could count as n - 1.
    double seconds = std::floor((NowDateTime() - StartTime.load()) * 86400.0 + 1e-3);
    // Within the first second the floor gives 0, and 0 is returned instead of dividing by it.
    if (seconds <= 0) return 0.0;
    return static_cast<double>(BytesDone.load()) / seconds;
}

int CompareEntries(const QueueEntry& a, const QueueEntry& b)
{
    return CompareLocale(a.RelativeDir + a.FileName, b.RelativeDir + b.FileName);
}

}  // namespace cobaltern
