#include "core/settings/ContextMenuPlace.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/platform/Paths.h"

namespace cobaltern {

// Resolves the directory the file-manager extension lives in, and tells whether a real module is
// installed there.
std::string ContextMenuExtensionDir()
{
    const char* dir = std::getenv("COBALTERN_NAUTILUS_EXTENSION_DIR");
    // An unset or empty variable falls back to the built-in directory; WithSlash adds the trailing
    // "/" that ContextMenuModulePath relies on.
    return WithSlash(dir && *dir ? dir : COBALTERN_NAUTILUS_EXTENSION_DIR_DEFAULT);
}

std::string ContextMenuModulePath() { return ContextMenuExtensionDir() + ContextMenuModuleName; }

bool contextmenu::IsSharedObject(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    // Compares the first four bytes with the ELF magic; a missing or shorter file fails the read
    // and counts as no module.
    return file.read(magic, sizeof magic) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

bool contextmenu::ContextMenuInstalled() { return IsSharedObject(ContextMenuModulePath()); }

}  // namespace cobaltern
