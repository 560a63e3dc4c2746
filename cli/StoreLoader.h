#pragma once
#include <memory>

#include "cli/Command.h"

namespace cobaltern {
class TCfg;
}

namespace cobaltern::cli {

// The settings store of --config-dir, loaded as the program loads it, with the master password
// of --master-password-file (a wrong one raises Error). Without that file the encrypted logins
// stay locked, which a line on stderr says.
std::unique_ptr<TCfg> LoadSettingsStore(const GlobalOptions& options);

}  // namespace cobaltern::cli
