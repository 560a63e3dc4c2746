#pragma once
#include <string>

// Registering the file-manager extension: its module file is copied to where GNOME Files loads
// extensions, or taken away from there. The CLI and the configuration window both call this.
namespace cobaltern::contextmenu {

// The module as the program ships it: beside the program's files in the library directory
// (<ProgramDir>/../lib/cobaltern/ once installed, the same layout in the build tree).
std::string ShippedModulePath(const std::string& programDir);

// Whether the extension is registered: the file in the extension directory is a module (a
// shared object), not just any file of that name.
bool ContextMenuInstalled();
// Whether the registered module is byte for byte the one the program ships.
bool InstalledModuleIsCurrent(const std::string& programDir);

// Both raise Error with a message for the user: the shipped module is missing, or the extension
// directory cannot be written (with how to get the rights for it). Nothing changes then.
// Success messages tell the user to restart GNOME Files.
void InstallContextMenu(const std::string& programDir);
void RemoveContextMenu();

// "Restart GNOME Files (nautilus -q) ..."
std::string RestartHint();

}  // namespace cobaltern::contextmenu
