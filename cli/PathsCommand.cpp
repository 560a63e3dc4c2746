// cobaltern-cli paths: where the program looks for its files.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "core/platform/Error.h"
#include "core/settings/ContextMenuPlace.h"
#include "core/settings/Settings.h"

#include <cstdio>

namespace cobaltern::cli {

// Any argument is a usage error. Otherwise the store is created, and its program, config and temp
// directories and the context menu state are printed to stdout.
int RunPaths(const GlobalOptions& options, const std::vector<std::string>& args)
{
    if (!args.empty()) {
        std::fprintf(stderr, "cobaltern-cli paths: takes no arguments\n");
        return ExitUsage;
    }
    try {
        auto cfg = CreateStore(options);
        std::printf("ProgramDir: %s\n", cfg->ProgramDir.c_str());
        std::printf("ConfigDir: %s\n", cfg->ConfigDir().c_str());
        std::printf("TempDir: %s\n", cfg->TempDir.c_str());
        std::printf("ContextMenuRegistered: %s (%s)\n", cfg->ContextMenuRegistered ? "yes" : "no",
                    ContextMenuModulePath().c_str());
    } catch (const Error& e) {
        return Fail(e.what());
    }
    return ExitOk;
}

}  // namespace cobaltern::cli
