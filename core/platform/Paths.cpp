/*
 * Builds the program's directory paths from the environment, the user database and /proc, and
 * normalises trailing slashes so that callers can append file names directly.
 */
#include "core/platform/Paths.h"

#include "core/platform/Error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

std::string WithSlash(std::string dir)
{
    // An empty text becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Strips the trailing slashes but never the first character: "a//" gives "a", while "/" and ""
// stay as they are.
std::string WithoutSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

namespace {
std::string HomeDir()
{
    // An unset or empty HOME falls back to the user database, then to the root.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/";
}
}  // namespace

std::string ExecutableDir()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Where /proc/self/exe cannot be read, the current directory stands in for the executable's.
    if (ec) return WithSlash(std::filesystem::current_path().string());
    return WithSlash(exe.parent_path().string());
}

std::string XdgConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative path.
    if (xdg && xdg[0] == '/') return WithSlash(xdg);
    return WithSlash(HomeDir()) + ".config/";
}

std::string PrivateTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    std::string dir = WithSlash(base) + "Cobaltern-" + std::to_string(getuid());
    // An existing entry is accepted here and checked below with lstat, which reports a link itself
    // instead of what it points to.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("Cannot create the temporary directory \"" + dir + "\": " + std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        throw Error("Cannot use the temporary directory \"" + dir + "\": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw Error("The temporary directory \"" + dir + "\" is not a directory of its own (a link or a file stands there).");
    if (st.st_uid != getuid())
        throw Error("The temporary directory \"" + dir + "\" belongs to another user.");
    // Only group or other bits lead to the chmod; a directory already at 0700 is left as it is.
    if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0)
        throw Error("Cannot make the temporary directory \"" + dir + "\" private: " + std::strerror(errno));
    return WithSlash(dir);
}

}  // namespace cobaltern
