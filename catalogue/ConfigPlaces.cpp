/*
 * Finds where the program is installed and where its configuration lives, using a registry file.
 * The user's key is read first, and the machine's key only when the user's has no default value;
 * ConfigDir then picks the directory from what was read.
 */
#include "catalogue/ConfigPlaces.h"

#include "platform/Paths.h"

namespace cobaltern {

namespace {

constexpr const char* RegistryKey = "Software\\Cobaltern";

bool ReadRoot(RegistryRoot root, ConfigPlaces& places)
{
    RegistryFile registry(root);
    auto installDir = registry.ReadString(RegistryKey, RegistryFile::DefaultValue);
    if (!installDir) return false;
    // An empty default value still counts as found, but it keeps programDirDefault as ProgramDir.
    if (!installDir->empty()) places.ProgramDir = WithSlash(*installDir);
    places.UseAppData = registry.ReadInt(RegistryKey, "UseAppData").value_or(0) != 0;
    // A missing ConfigDir value gives empty text, which ConfigDir reads as no custom directory.
    places.CustomConfigDir = WithoutSlash(registry.ReadString(RegistryKey, "ConfigDir").value_or(""));
    places.RegistryRootFound = root;
    return true;
}

}  // namespace

std::string WithSlash(std::string dir)
{
    // Empty text becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string WithoutSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string ConfigPlaces::ConfigDir() const
{
    if (UseAppData) return XdgConfigHome() + "Cobaltern/";
    if (!CustomConfigDir.empty()) return WithSlash(CustomConfigDir);
    return WithSlash(ProgramDir);
}

ConfigPlaces ReadConfigPlaces(const std::string& programDirDefault)
{
    ConfigPlaces places;
    places.ProgramDir = WithSlash(programDirDefault);
    if (!ReadRoot(RegistryRoot::CurrentUser, places)) ReadRoot(RegistryRoot::LocalMachine, places);
    return places;
}

}  // namespace cobaltern
