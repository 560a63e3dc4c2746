// cobaltern-cli sync: the directory synchronisation of the configuration window, headless. Walks
// the remote directories of an FTP server, prints each one found, and makes them the server's
// folders in config.xml, or with --dry-run prints what would change.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "cli/Interrupts.h"
#include "cli/ServerChoice.h"
#include "cli/UploadQuestions.h"
#include "core/session/RemoteFolderScan.h"
#include "core/session/JobSetup.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

namespace cobaltern::cli {

namespace {

// Printed to stdout for --help and to stderr after every usage error; the exit codes it lists are
// the ones Parse and Synchronise return.
const char* const Usage =
    "Usage: cobaltern-cli sync --server ID|DESCRIPTION [--dry-run]\n"
    "\n"
    "Walks the directories below the document root of an FTP server and prints the path of each\n"
    "one found. They then replace the server's folders in config.xml; with --dry-run the folders\n"
    "that would be added (\"+ PATH\") and removed (\"- PATH\") are printed and nothing is written.\n"
    "Names beginning with \".\" and links are not taken over. A walk that fails or is stopped\n"
    "writes nothing.\n"
    "Exit codes: 0 done, 1 the walk failed or was stopped, 2 usage, 3 connection failed,\n"
    "4 fatal error (config.xml could not be written).\n";

// Server stays empty until --server is given, and Parse refuses to go on while it is empty.
struct SyncArgs {
    std::string Server;
    bool DryRun = false;
};

int UsageError(const std::string& message)
{
    Say(message);
    std::fputs(Usage, stderr);
    return ExitUsage;
}

// Returns an exit code when the command should end here (help or a usage error), or nothing when
// the arguments are complete. A later --server replaces an earlier one.
std::optional<int> Parse(const std::vector<std::string>& args, SyncArgs& out)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // Only arguments beginning with "--" are split, at their first "=": "--server=a=b" gives
        // the option "--server" the value "a=b".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return ExitOk;
        }
        if (arg == "--server") {
            // Without an "=" value the next argument is consumed, whatever it looks like, so
            // "--server --dry-run" names a server called "--dry-run".
            if (!value && i + 1 < args.size()) value = args[++i];
            if (!value) return UsageError("--server needs a value");
            out.Server = *value;
        } else if (arg == "--dry-run" && !value) {
            out.DryRun = true;
        } else {
            // The message quotes args[i], the argument as typed with any "=value", not the trimmed
            // option name.
            return UsageError(arg == "--dry-run" ? "--dry-run takes no value" : "unknown argument " + args[i]);
        }
    }
    if (out.Server.empty()) return UsageError("--server is missing");
    return std::nullopt;
}

std::vector<std::string> FolderPaths(const FolderNode& node)
{
    std::vector<std::string> paths;
    CollectPaths(node, paths);
    return paths;
}

void PrintPath(const char* prefix, const std::string& path)
{
    // Paths come from the server, so they go through NeutraliseControls before printing; the flush
    // makes each one appear as soon as it is found even when stdout is a pipe.
    std::printf("%s%s\n", prefix, NeutraliseControls(path).c_str());
    std::fflush(stdout);
}

// The folders added (in the walk's order) and removed (in the stored order).
void PrintDifference(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    // The sets serve only for lookups, so the order printed is that of the vectors. Example:
    // before {a, b}, after {b, c} prints "+ c", then "- a", then "1 added, 1 removed".
    const std::set<std::string> old(before.begin(), before.end());
    const std::set<std::string> found(after.begin(), after.end());
    size_t added = 0, removed = 0;
    for (const auto& path : after)
        if (!old.count(path)) PrintPath("+ ", path), ++added;
    for (const auto& path : before)
        if (!found.count(path)) PrintPath("- ", path), ++removed;
    Say("dry run: " + std::to_string(added) + " added, " + std::to_string(removed) +
        " removed; config.xml was not written");
}

int Synchronise(const GlobalOptions& options, const SyncArgs& args)
{
    // Interrupts is set up before anything else so that a stop during the walk reaches
    // sync.Terminate through the stop action set below.
    Interrupts interrupts;
    std::unique_ptr<Settings> cfg = LoadStore(options);
    ServerRecord* server = ChooseServer(*cfg, args.Server);
    if (!server) return ExitUsage;
    if (server->Kind != ServerKind::Ftp) {
        Say(SyncTexts::FtpOnly);
        return ExitUsage;
    }
    // The folders as stored before the walk: the baseline for the dry run's difference.
    const std::vector<std::string> before = FolderPaths(*server);
    // The dry run walks a copy: the stored record stays as it is.
    std::unique_ptr<ServerRecord> copy;
    if (args.DryRun) copy = CloneServer(server->Kind, *server);
    // Without --dry-run the walk fills the stored record itself, so the SaveConfig below writes
    // the new folders with the rest of the store.
    ServerRecord& target = copy ? *copy : *server;

    RemoteFolderScan sync(target, JobSetupOf(*cfg));
    sync.OnFound = [](const std::string& path) { PrintPath("", path); };
    interrupts.SetStopAction([&sync] { sync.Terminate(); });
    sync.Run();
    // The stop action captures sync by reference, so it is cleared before sync can go out of
    // scope.
    interrupts.SetStopAction({});

    switch (sync.ReturnValue()) {
    case SyncResult::Finished: break;
    case SyncResult::Failed: {
        Say(OneLine(sync.FailureMessage()));
        // Nothing was taken aside before the walk began: a connection that could not be made.
        return sync.StatusCount() == 0 ? ExitConnection : ExitSomeFailed;
    }
    // Any result other than Finished or Failed is treated as a stop, and nothing is saved.
    default: Say("Synchronisation stopped; config.xml was not written"); return ExitSomeFailed;
    }
    Say("Found " + std::to_string(sync.Count()) + " directories");
    if (args.DryRun) {
        PrintDifference(before, FolderPaths(target));
        return ExitOk;
    }
    // SaveConfig writes the whole store, including the server record the walk has just filled.
    if (!cfg->SaveConfig()) return ExitFatal;  // the box that says why went to stderr
    Say("the folders of \"" + server->Description + "\" were written to " + cfg->ConfigDir() + "config.xml");
    return ExitOk;
}

}  // namespace

int RunSync(const GlobalOptions& options, const std::vector<std::string>& argList)
{
    SyncArgs args;
    if (auto exit = Parse(argList, args)) return *exit;
    return RunToEnd([&] { return Synchronise(options, args); });
}

}  // namespace cobaltern::cli
