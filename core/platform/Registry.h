#pragma once
#include <string>

#include "core/platform/IniFile.h"

// Stand-in for the system registry: one INI file per root, one section per key path as it is
// written ("[Software\Cobaltern]"), "@" naming a key's default value, numbers in decimal.
namespace cobaltern {

enum class RegistryRoot { CurrentUser, LocalMachine };

class RegistryFile : public IniFile {
public:
    // Reads the file of a root; a missing or unreadable file is an empty registry.
    explicit RegistryFile(RegistryRoot root);
    // Reads a file given by its path (tests and tools).
    explicit RegistryFile(std::string path);

    // $XDG_CONFIG_HOME/Cobaltern/registry.ini, or /etc/xdg/Cobaltern/registry.ini (overridable
    // with COBALTERN_SYSTEM_REGISTRY_DIR).
    static std::string PathOf(RegistryRoot root);

    // Key and value names compare without regard to letter case, as the registry's do.
    bool HasKey(const std::string& key) const { return HasSection(key); }
    // Writes the file atomically, creating its directory; raises Error when that fails.
    void Save() const { IniFile::Save(true); }

    static constexpr const char* DefaultValue = "@";
};

}  // namespace cobaltern
