/*
 * Copies the shipped extension module into the directory GNOME Files loads extensions from,
 * removes it from there, and compares the two copies byte for byte. Install and remove both call
 * CheckWritable before touching anything, so missing rights surface as NeedsAdministratorError
 * while nothing has changed yet. AdministratorCommand builds the pkexec command line that repeats
 * the same step as root through the CLI.
 */
#include "core/context_menu/Registration.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"
#include "core/settings/ContextMenuPlace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern::contextmenu {

namespace {

// Raises the message that says which rights are missing. A directory that does not exist yet is
// judged by the nearest one above it that does, where it would be created.
void CheckWritable(const std::string& dir, const char* action)
{
    std::filesystem::path existing = dir;
    std::error_code ec;
    while (!std::filesystem::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
    if (access(existing.c_str(), W_OK) == 0) return;
    // errno is saved at once, because building the message below could change it.
    const int error = errno;
    const std::string message = std::string("The context menu could not be ") + action + ": " + dir +
                                " cannot be written (" + std::strerror(error) + ").";
    // Only these three codes mean missing rights; any other failure, such as a missing directory,
    // raises a plain Error.
    if (error == EACCES || error == EPERM || error == EROFS)
        throw NeedsAdministratorError(message + " GNOME Files loads extensions only from this system directory, "
                                                "which needs administrator rights.");
    throw Error(message);
}

}  // namespace

std::string ShippedModulePath(const std::string& programDir)
{
    return programDir + ContextMenuModuleName;
}

bool InstalledModuleIsCurrent(const std::string& programDir)
{
    try {
        return ContextMenuInstalled() && ReadWholeFile(ContextMenuModulePath()) == ReadWholeFile(ShippedModulePath(programDir));
    } catch (const Error&) {
        // Any read failure, such as a shipped module that is missing, counts as not current
        // instead of propagating.
        return false;
    }
}

void InstallContextMenu(const std::string& programDir)
{
    const std::string shipped = ShippedModulePath(programDir);
    // This is checked first, so a missing module leaves the extension directory untouched.
    if (!IsSharedObject(shipped))
        throw Error("Required module file does not exist. Please reinstall Cobaltern to enable context menu support.\r\n(" +
                    shipped + ")");
    const std::string dir = ContextMenuExtensionDir();
    CheckWritable(dir, "installed");
    std::error_code ec;
    // This runs only after the rights check, so a directory that cannot be created for lack of
    // rights has already raised NeedsAdministratorError.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error("The context menu could not be installed: " + dir + " cannot be created (" + ec.message() + ").");
    // Readable by everybody: GNOME Files runs as the user, the directory belongs to root.
    WriteFileAtomic(ContextMenuModulePath(), ReadWholeFile(shipped), 0644);
}

void RemoveContextMenu()
{
    const std::string dir = ContextMenuExtensionDir();
    CheckWritable(dir, "removed");
    // A module that is already gone counts as removed, so removing twice succeeds.
    if (unlink(ContextMenuModulePath().c_str()) != 0 && errno != ENOENT)
        throw Error("The context menu could not be removed: " + ContextMenuModulePath() + " (" + std::strerror(errno) +
                    ").");
}

std::vector<std::string> AdministratorCommand(const std::string& cliPath, bool install)
{
    // For example, install gives pkexec, the CLI path, "context-menu" and "install", each as its
    // own argument.
    return {"pkexec", cliPath, "context-menu", install ? "install" : "remove"};
}

std::string RestartHint()
{
    return "Restart GNOME Files to see the change: close its windows or run \"nautilus -q\".";
}

}  // namespace cobaltern::contextmenu
