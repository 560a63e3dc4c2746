#pragma once
#include <string>

namespace cobaltern {

// Name of the file-manager extension module and the directory the file manager loads it from
// (COBALTERN_NAUTILUS_EXTENSION_DIR overrides the built-in one, for tests). The extension counts
// as registered when a module file is there; the settings report it, core/context_menu installs it.
inline constexpr const char* ContextMenuModuleName = "libcobaltern-context.so";
std::string ContextMenuExtensionDir();
std::string ContextMenuModulePath();

namespace contextmenu {
// Whether the file is a module (a shared object), not just any file of that name.
bool IsSharedObject(const std::string& path);
// Whether the extension is registered: the file in the extension directory is a module (a
// shared object), not just any file of that name.
bool ContextMenuInstalled();
}  // namespace contextmenu

}  // namespace cobaltern
