#include "core/platform/Registry.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"
#include "core/platform/Paths.h"

#include <cstdlib>

namespace cobaltern {

RegistryFile::RegistryFile(RegistryRoot root) : RegistryFile(PathOf(root)) {}

RegistryFile::RegistryFile(std::string path) : IniFile(std::move(path), Unread{})
{
    try {
        Parse(ReadWholeFile(Path()));
    } catch (const Error&) {
        // A registry that cannot be read holds nothing, as a key that cannot be opened.
    }
}

std::string RegistryFile::PathOf(RegistryRoot root)
{
    if (root == RegistryRoot::CurrentUser) return XdgConfigHome() + "Cobaltern/registry.ini";
    const char* dir = std::getenv("COBALTERN_SYSTEM_REGISTRY_DIR");
    std::string base = dir && *dir ? dir : "/etc/xdg/Cobaltern";
    if (base.back() != '/') base += '/';
    return base + "registry.ini";
}

}  // namespace cobaltern
