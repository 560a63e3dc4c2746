#pragma once
#include <memory>
#include <string>

#include "cli/Command.h"
#include "cli/Output.h"

namespace cobaltern {
class Settings;
}

namespace cobaltern::cli {

// Message boxes of the core become one line on stderr each ("cobaltern-cli: ..."), answered
// with the most cautious choice offered.
void InstallMessageBoxPrinter();

// A settings store for the global options, not yet loaded: --config-dir as this run's
// configuration directory.
std::unique_ptr<Settings> CreateStore(const GlobalOptions& options);

// A settings store loaded as the program loads it. The master password comes from
// --master-password-file (a wrong one is an error), else from a prompt when standard input is a
// terminal; otherwise the logins stay locked, which a line on stderr says. Raises Error with a
// one-line message when the configuration or the password file cannot be read.
std::unique_ptr<Settings> LoadStore(const GlobalOptions& options);

}  // namespace cobaltern::cli
