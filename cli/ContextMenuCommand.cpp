// cobaltern-cli context-menu install|remove|status: registers the GNOME Files extension.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "core/context_menu/Registration.h"
#include "core/platform/Error.h"
#include "core/platform/Paths.h"
#include "core/settings/ConfigLocation.h"
#include "core/settings/Settings.h"

#include <cstdio>
#include <filesystem>

namespace cobaltern::cli {

namespace {
// This program's full path: pkexec wants one.
std::string ExecutablePath()
{
    std::error_code ec;
    // On Linux, /proc/self/exe links to the running binary; if the link cannot be read, the bare
    // program name is used instead.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("cobaltern-cli") : path.string();
}
}  // namespace

int RunContextMenu(const GlobalOptions&, const std::vector<std::string>& args)
{
    // Exactly one of the three words is accepted; anything else returns the usage exit code before
    // any file is read.
    if (args.size() != 1 || (args[0] != "install" && args[0] != "remove" && args[0] != "status")) {
        std::fprintf(stderr, "cobaltern-cli context-menu: expects one of install, remove, status\n");
        return ExitUsage;
    }
    // The program's files are found from the install directory, as the window finds them; no
    // settings store is needed (an administrator's run has no configuration of its own).
    const std::string programDir = ReadConfigLocation(ExecutableDir()).ProgramDir;
    try {
        if (args[0] == "install") {
            contextmenu::InstallContextMenu(programDir);
            std::printf("The context menu is installed: %s\n%s\n", ContextMenuModulePath().c_str(),
                        contextmenu::RestartHint().c_str());
        } else if (args[0] == "remove") {
            // The state is queried before removing, so the message can tell whether something was
            // installed. The removal is attempted in either case.
            const bool was = contextmenu::ContextMenuInstalled();
            contextmenu::RemoveContextMenu();
            std::printf(was ? "The context menu is removed: %s\n%s\n" : "The context menu was not installed: %s\n%s\n",
                        ContextMenuModulePath().c_str(), contextmenu::RestartHint().c_str());
        } else if (!contextmenu::ContextMenuInstalled()) {
            std::printf("not installed (%s)\n", ContextMenuModulePath().c_str());
        } else {
            // InstalledModuleIsCurrent checks the installed module against this program directory;
            // when they differ, the status line adds a hint to reinstall.
            std::printf("installed (%s)%s\n", ContextMenuModulePath().c_str(),
                        contextmenu::InstalledModuleIsCurrent(programDir)
                            ? ""
                            : ", but not the module of this program: run \"cobaltern-cli context-menu install\"");
        }
    } catch (const contextmenu::NeedsAdministratorError& e) {
        // The parts of the administrator command are joined with single spaces, without quoting,
        // so the user can copy them. The install flag picks between the install form and the
        // remove form.
        std::string command;
        for (const std::string& part : contextmenu::AdministratorCommand(ExecutablePath(), args[0] == "install"))
            command += (command.empty() ? "" : " ") + part;
        return Fail(OneLine(e.what()) + " Run it as administrator: " + command);
    } catch (const Error& e) {
        // Every other core error becomes a one-line message, and the value Fail returns is the
        // command's exit code.
        return Fail(OneLine(e.what()));
    }
    return ExitOk;
}

}  // namespace cobaltern::cli
