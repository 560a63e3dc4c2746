#include "core/platform/AtomicFile.h"

#include "core/platform/Error.h"
#include "core/platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

namespace {
void (*stepHook)(AtomicWriteStep) = nullptr;

void Step(AtomicWriteStep step)
{
    if (stepHook) stepHook(step);
}

std::string Reason(const std::string& what, const std::string& path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// The file a path names once its symbolic links are followed (a dangling link names the file it
// would create). Links in the directories above it need no care: the system follows them.
std::string FollowLinks(const std::string& path)
{
    std::filesystem::path current(path);
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) return current.string();
            throw Error(Reason("Cannot write", path));
        }
        if (!S_ISLNK(st.st_mode)) return current.string();
        if (hops == 40) {
            errno = ELOOP;
            throw Error(Reason("Cannot write", path));
        }
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) throw Error("Cannot write \"" + path + "\": " + ec.message());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
}
}  // namespace

void SetAtomicWriteStepHook(void (*hook)(AtomicWriteStep step)) { stepHook = hook; }

void WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, bool createDirs, bool keepMode)
{
    if (createDirs) {
        std::filesystem::path dir = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        if (ec) throw Error("Cannot create directory \"" + dir.string() + "\": " + ec.message());
    }
    const std::filesystem::path target(FollowLinks(path));
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
            throw Error(Reason("Cannot write", path));
        }
        // Opening for writing changes nothing yet, and fails exactly where writing into the file
        // would: then replacing it must fail too.
        FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!probe) throw Error(Reason("Cannot write", path));
        if (keepMode) mode = old.st_mode & 07777;
    }

    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(mkstemp(tmpl.data()));
    if (!fd) throw Error(Reason("Cannot create a file in \"" + dir.string() + "\" to write", path));
    std::string tempPath = tmpl;
    Step(AtomicWriteStep::Created);
    auto fail = [&](const std::string& what) {
        int saved = errno;
        unlink(tempPath.c_str());
        errno = saved;
        throw Error(Reason(what, path));
    };
    if (exists && (old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away: otherwise it becomes the writer's, as any replacement would.
    }
    if (fchmod(fd.Get(), mode) != 0) fail("Cannot set permissions of");
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd.Get(), p, std::min<size_t>(left, 65536));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write");
        }
        p += n;
        left -= static_cast<size_t>(n);
        Step(AtomicWriteStep::Wrote);
    }
    if (fsync(fd.Get()) != 0) fail("Cannot write");
    if (fd.Close() != 0) fail("Cannot write");
    Step(AtomicWriteStep::Flushed);
    if (rename(tempPath.c_str(), target.c_str()) != 0) fail("Cannot replace");
    Step(AtomicWriteStep::Renamed);
    // The rename itself survives a power failure only once the directory is on disk too; the file
    // is complete either way, so a failure here is not reported.
    if (FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd) (void)fsync(dirFd.Get());
    Step(AtomicWriteStep::Done);
}

std::string ReadWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw Error(Reason("Cannot read", path));
    std::string out;
    char buf[65536];
    for (;;) {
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
