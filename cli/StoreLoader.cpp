/*
 * Builds and loads the settings store from the global options. It reports a missing config on
 * stderr. When the logins stay locked, it fails if a password file was given, and otherwise warns
 * and goes on without the logins.
 */
#include "cli/StoreLoader.h"

#include "catalogue/K_CFG.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"

#include <cstdio>
#include <filesystem>

namespace cobaltern::cli {

std::unique_ptr<TCfg> LoadSettingsStore(const GlobalOptions& options)
{
    std::string dir = options.configDir;
    if (!dir.empty()) dir = std::filesystem::absolute(dir).string();
    auto cfg = std::make_unique<TCfg>(dir);
    const bool fromFile = !options.masterPasswordFile.empty();
    if (fromFile) {
        std::string text = ReadWholeFile(options.masterPasswordFile);
        // Only the first line counts, so a trailing line break in the file is not part of the
        // password.
        cfg->MasterPassword = text.substr(0, text.find_first_of("\r\n"));
    }
    if (!cfg->LoadConfig(false))
        std::fprintf(stderr, "cobaltern-cli: no config.xml in %s or %s; nothing is configured yet\n",
                     cfg->ConfigDir().c_str(), cfg->ProgramDir.c_str());
    if (cfg->LoginsLocked) {
        if (fromFile) throw Error("the master password in \"" + options.masterPasswordFile + "\" is wrong");
        std::fprintf(stderr, "cobaltern-cli: the logins are encrypted and no master password was given: "
                             "running without them (see --master-password-file)\n");
    }
    return cfg;
}

}  // namespace cobaltern::cli
