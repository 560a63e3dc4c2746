// cobaltern-cli import: appends the servers of an export file, as "Import servers..." does.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "core/platform/Error.h"
#include "core/settings/ServerImport.h"
#include "core/settings/Settings.h"

#include <cstdio>

namespace cobaltern::cli {

int RunImport(const GlobalOptions& options, const std::vector<std::string>& args)
{
    // --help is recognised only when it is the sole argument.
    if (args.size() == 1 && args[0] == "--help") {
        std::printf("Usage: cobaltern-cli import FILE\n\n"
                    "Adds the servers of an export file to the configuration, after the servers there\n"
                    "(which stay as they are), and saves it. A file that cannot be read adds nothing.\n"
                    "Exit codes: 0 imported, 2 usage, 4 error.\n");
        return ExitOk;
    }
    // The argument must be non-empty and not start with --, so a file name beginning with -- is
    // rejected as an option.
    if (args.size() != 1 || args[0].empty() || (args[0].size() > 1 && args[0].rfind("--", 0) == 0)) {
        std::fprintf(stderr, "cobaltern-cli import: expects one file (usage: import FILE)\n");
        return ExitUsage;
    }
    try {
        auto cfg = LoadStore(options);
        ImportResult result;
        // The inner try keeps import failures, which are reported through ImportFailedMessage,
        // apart from errors while loading the store, which the outer try catches.
        try {
            result = ImportServers(*cfg, args[0]);
        } catch (const Error& e) {
            return Fail(ImportFailedMessage(e.what()));
        }
        switch (result.Outcome) {
        case ImportOutcome::Imported:
            std::printf("%s %d server%s added.\n", ImportSuccessfulText, result.Added, result.Added == 1 ? "" : "s");
            return ExitOk;
        case ImportOutcome::Declined:
        // A declined import and an import that was not saved both fail with the same message.
        case ImportOutcome::NotSaved: return Fail("nothing was imported");
        }
    } catch (const Error& e) {
        return Fail(e.what());
    }
    // Reached only when Outcome holds a value that the switch does not list.
    return ExitFatal;
}

}  // namespace cobaltern::cli
