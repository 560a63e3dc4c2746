/*
 * Works out where the configuration lives and creates that directory. ReadConfigLocation starts
 * from the given program directory and lets the current user's registry key, or failing that the
 * machine's key, change it; ConfigDir then picks the per-user configuration home when UseAppData
 * is set, otherwise a custom directory, otherwise the program directory.
 */
#include "core/settings/ConfigLocation.h"

#include "core/platform/Error.h"
#include "core/platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace cobaltern {

namespace {
constexpr const char* RegistryKey = "Software\\Cobaltern";

bool ReadRoot(RegistryRoot root, ConfigLocation& location)
{
    RegistryFile registry(root);
    // A key written by hand may lack the install directory; what it says must still count.
    if (!registry.HasKey(RegistryKey)) return false;
    auto installDir = registry.ReadString(RegistryKey, RegistryFile::DefaultValue);
    if (installDir && !installDir->empty()) location.ProgramDir = WithSlash(*installDir);
    location.UseAppData = registry.ReadInt(RegistryKey, "UseAppData").value_or(0) != 0;
    location.CustomConfigDir = WithoutSlash(registry.ReadString(RegistryKey, "ConfigDir").value_or(""));
    location.Root = root;
    return true;
}
}  // namespace

std::string ConfigLocation::ConfigDir() const
{
    // UseAppData wins even when a custom directory is also set.
    if (UseAppData) return XdgConfigHome() + "Cobaltern/";
    if (!CustomConfigDir.empty()) return WithSlash(CustomConfigDir);
    return WithSlash(ProgramDir);
}

ConfigLocation ReadConfigLocation(const std::string& programDirDefault)
{
    ConfigLocation location;
    location.ProgramDir = WithSlash(programDirDefault);
    if (!ReadRoot(RegistryRoot::CurrentUser, location)) ReadRoot(RegistryRoot::LocalMachine, location);
    return location;
}

void MakeConfigDir(const std::string& dir)
{
    struct stat st {};
    // Any existing path returns, whatever kind of entry it is.
    if (stat(dir.c_str(), &st) == 0) return;
    std::vector<std::string> missing {dir};
    // Only the configuration home gets missing parents: for "/home/u/.config/Cobaltern/" it walks
    // up "/home/u/.config", "/home/u", stopping at the first that exists or after a path with a
    // single slash.
    if (dir == XdgConfigHome() + "Cobaltern/")
        for (std::string up = WithoutSlash(dir); up.find('/') != std::string::npos && up.find('/') != up.rfind('/');) {
            up = up.substr(0, up.rfind('/'));
            if (stat(up.c_str(), &st) == 0) break;
            missing.push_back(up);
        }
    // Made outermost first with mode 0700; EEXIST is tolerated when another process made one in
    // between.
    for (auto d = missing.rbegin(); d != missing.rend(); ++d)
        if (::mkdir(d->c_str(), 0700) != 0 && errno != EEXIST)
            throw Error("Cannot create the configuration directory \"" + *d + "\": " + std::strerror(errno));
}

}  // namespace cobaltern
