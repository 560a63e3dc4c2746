#pragma once
#include <string>
#include <vector>

#include "core/platform/Error.h"
#include "core/settings/ContextMenuPlace.h"

// Registering the file-manager extension: its module file is copied to where GNOME Files loads
// extensions, or taken away from there. The CLI and the configuration window both call this.
namespace cobaltern::contextmenu {

// The module as the program ships it: in the program's directory, beside the programs.
std::string ShippedModulePath(const std::string& programDir);

// Whether the registered module is byte for byte the one the program ships.
bool InstalledModuleIsCurrent(const std::string& programDir);

// The extension directory belongs to root and this process may not write it.
class NeedsAdministratorError : public Error {
public:
    using Error::Error;
};

// Both raise Error with a message for the user (NeedsAdministratorError when the rights are
// missing): the shipped module is missing, or the extension directory cannot be written. Nothing
// changes then.
void InstallContextMenu(const std::string& programDir);
void RemoveContextMenu();

// The command that does the same with administrator rights: pkexec asks for them and runs the CLI
// (given by its full path) as root. For the user to type, or for a window to run.
std::vector<std::string> AdministratorCommand(const std::string& cliPath, bool install);

// "Restart GNOME Files (nautilus -q) ..."
std::string RestartHint();

}  // namespace cobaltern::contextmenu
