/*
 * Writes a file through a hidden temporary sibling that is filled, flushed and renamed over the
 * target, and reads a whole file back. Both raise Error carrying the path and the system's reason.
 * WriteFileAtomic removes the temporary on each failure after creating it, so only the final
 * rename ever touches the target.
 */
#include "platform/AtomicFile.h"

#include "platform/Error.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

namespace {
std::string Reason(const std::string& what, const std::string& path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}
}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, bool createDirs)
{
    std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    // A bare name such as "a.txt" has an empty parent; "." keeps the temporary beside the target,
    // on the same file system, so the rename can replace it in one step.
    if (dir.empty()) dir = ".";
    if (createDirs) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) throw Error("Cannot create directory \"" + dir.string() + "\": " + ec.message());
    }
    // mkstemp fills the six X's in place; for "dir/a.txt" the temporary is "dir/.a.txt.XXXXXX"
    // with those letters replaced, hidden by its leading dot.
    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(mkstemp(tmpl.data()));
    if (!fd) throw Error(Reason("Cannot write", path));
    std::string tempPath = tmpl;
    // errno is saved around unlink so the message gives the reason of the failed call, not
    // unlink's.
    auto fail = [&](const std::string& what) {
        int saved = errno;
        unlink(tempPath.c_str());
        errno = saved;
        throw Error(Reason(what, path));
    };
    // mkstemp picks its own mode; fchmod gives the requested one before any data is written.
    if (fchmod(fd.Get(), mode) != 0) fail("Cannot set permissions of");
    const char* p = data.data();
    size_t left = data.size();
    // write may store fewer bytes than asked; the loop moves on by what was written and retries
    // calls interrupted by a signal.
    while (left > 0) {
        ssize_t n = ::write(fd.Get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Flushing and closing before rename means a write or close error is still reported while the
    // old file stands.
    if (fsync(fd.Get()) != 0) fail("Cannot write");
    if (fd.Close() != 0) fail("Cannot write");
    if (rename(tempPath.c_str(), path.c_str()) != 0) fail("Cannot replace");
}

std::string ReadWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw Error(Reason("Cannot read", path));
    std::string out;
    char buf[65536];
    for (;;) {
        // Reads in 64 KiB chunks until read returns 0; an empty file gives an empty string.
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(Reason("Cannot read", path));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace cobaltern
