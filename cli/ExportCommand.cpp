// cobaltern-cli export: writes chosen servers to an export file, as "Export servers..." does.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "cli/ServerChoice.h"
#include "core/platform/Error.h"
#include "core/settings/ServerExport.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace cobaltern::cli {

namespace {

const char* const Usage =
    "Usage: cobaltern-cli export --out FILE [--with-logins] [--server ID|DESCRIPTION]...\n"
    "\n"
    "Writes servers with their folders to FILE, which \"cobaltern-cli import\" and the program's\n"
    "\"Import servers...\" read. Without --server every server is written.\n"
    "--with-logins also writes the usernames and passwords, in the clear; they need the master\n"
    "password when one is set. The file is made readable by you only.\n"
    "Exit codes: 0 written, 2 usage, 4 error.\n";

// Fixes the command name and the usage text for the shared UsageError.
int UsageError(const std::string& message) { return cli::UsageError("export", message, Usage); }

}  // namespace

int RunExport(const GlobalOptions& options, const std::vector<std::string>& args)
{
    std::string out;
    bool withLogins = false;
    std::vector<std::string> names;
    // Options may come in any order. Each --server adds one name, so it may repeat, while a
    // repeated --out keeps its last value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--with-logins") {
            withLogins = true;
        } else if (arg == "--out" || arg == "--server") {
            // A value option at the end of the arguments is a usage error. Otherwise the next
            // argument is taken as its value, even when it starts with --.
            if (i + 1 >= args.size()) return UsageError(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--out")
                out = value;
            else
                names.push_back(value);
        } else if (arg == "--help") {
            std::fputs(Usage, stdout);
            return ExitOk;
        } else {
            return UsageError("unknown argument \"" + arg + "\"");
        }
    }
    // The check runs before the store is loaded, so a usage error never reads the configuration.
    if (out.empty()) return UsageError("--out is missing");
    try {
        auto cfg = LoadStore(options);
        std::vector<int32_t> ids;
        // By default the ids of all exportable servers are used. Any --server replaces that list
        // with the chosen servers, in the order given, duplicates included.
        for (const ServerRecord* server : ExportableServers(*cfg)) ids.push_back(server->ID);
        if (!names.empty()) {
            ids.clear();
            for (const std::string& name : names) {
                const ServerRecord* server = ChooseServer(*cfg, name);
                // A name that ChooseServer does not resolve ends the run with the usage exit code;
                // this function prints no message of its own.
                if (!server) return ExitUsage;
                ids.push_back(server->ID);
            }
        }
        // Locked logins: the warning was printed; without anyone to answer it, nothing is written.
        const std::optional<bool> includeLogins = ConfirmExportLogins(*cfg, withLogins);
        // An empty optional means the logins could not be included and no one could confirm, so
        // the run fails with exit code 4 and writes no file.
        if (!includeLogins) return ExitFatal;
        auto copies = ExportCopies(*cfg, ids);
        if (copies->Count() == 0) return Fail(NoServersSelectedText);
        // The file is written to the absolute path, while the summary line shows the path as
        // typed. Example: two servers with logins print "2 servers written to out.xml, with
        // usernames and passwords in the clear".
        WriteExportFile(*cfg, *copies, *includeLogins, std::filesystem::absolute(out).string());
        std::printf("%d server%s written to %s%s\n", copies->Count(), copies->Count() == 1 ? "" : "s", out.c_str(),
                    *includeLogins ? ", with usernames and passwords in the clear" : "");
    } catch (const Error& e) {
        return Fail(e.what());
    }
    return ExitOk;
}

}  // namespace cobaltern::cli
