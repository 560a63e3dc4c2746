/*
 * Defines the command table of the command-line program. Each entry pairs a command name with the
 * one-line synopsis that --help prints and the function that runs the command. The table is a
 * function-local static: it is built on the first call, and the same vector is returned by
 * reference afterwards. Its order is also the order in which --help lists the commands.
 */
#include "cli/Command.h"

namespace cobaltern::cli {

int RunServers(const GlobalOptions&, const std::vector<std::string>&);
int RunPaths(const GlobalOptions&, const std::vector<std::string>&);
int RunUpload(const GlobalOptions&, const std::vector<std::string>&);
int RunContextMenu(const GlobalOptions&, const std::vector<std::string>&);
int RunExport(const GlobalOptions&, const std::vector<std::string>&);
int RunImport(const GlobalOptions&, const std::vector<std::string>&);
int RunSync(const GlobalOptions&, const std::vector<std::string>&);
int RunUpdate(const GlobalOptions&, const std::vector<std::string>&);
int RunHistory(const GlobalOptions&, const std::vector<std::string>&);

const std::vector<Command>& Commands()
{
    // Each run function gets the arguments after its name and returns one of the exit codes from
    // Command.h. The synopsis text is printed as written, so its spacing is set by hand.
    static const std::vector<Command> commands = {
        {"servers", "servers [--json]   list the servers with their settings and folders", RunServers},
        {"paths", "paths              show the program, configuration and temporary directories", RunPaths},
        {"upload", "upload --server ID|DESCRIPTION [OPTIONS] PATH...   upload files and print their addresses",
         RunUpload},
        {"history", "history [--search TEXT] [--since DATE] [--json]   list uploaded files and their addresses",
         RunHistory},
        {"sync", "sync --server ID|DESCRIPTION [--dry-run]   make an FTP server's folders its remote directories",
         RunSync},
        {"context-menu", "context-menu install|remove|status   add or remove \"Upload with Cobaltern\" in GNOME Files",
         RunContextMenu},
        {"export", "export --out FILE [--with-logins] [--server ID|DESCRIPTION]...   write servers to an export file",
         RunExport},
        {"import", "import FILE   add the servers of an export file to the configuration", RunImport},
        {"update", "update [--download DIR]   check for a newer version; fetch and verify its installer", RunUpdate},
    };
    return commands;
}

}  // namespace cobaltern::cli
