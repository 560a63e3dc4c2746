#include "core/settings/ProgramLog.h"

#include "core/platform/FileDescriptor.h"
#include "core/platform/LogLines.h"
#include "core/platform/Text.h"
#include "core/settings/Settings.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cobaltern {

void ProgramLog::Save(const LogLines& lines) const
{
    if (!settings_.Get(setting::Log)) return;
    // One writer at a time, each writing what the list holds when its turn comes, so that the
    // last write is never an older snapshot.
    std::lock_guard lock(mutex_);
    std::string data;
    for (const std::string& line : lines.Snapshot()) data += WideToAnsi(line) + "\r\n";
    const std::string path = FilePath();
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return;
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd.Get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string ProgramLog::FilePath() const
{
    return settings_.TempDir + (owner_ == Owner::Program ? "_log.txt" : "_cli_log.txt");
}

void ProgramLog::Rotate() const
{
    const std::string& temp = settings_.TempDir;
    ::unlink((temp + "_log_old.txt").c_str());
    ::rename((temp + "_log.txt").c_str(), (temp + "_log_old.txt").c_str());
}

}  // namespace cobaltern
