#include "core/settings/ConfigLocation.h"

#include "core/platform/Paths.h"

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

}  // namespace cobaltern
