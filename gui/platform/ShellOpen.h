#pragma once
#include <string>

namespace cobaltern {

// Opens a file, directory or web address with the user's preferred program: starts xdg-open
// with the target as its one argument (no shell in between). Raises Error with a message for
// the user when xdg-open cannot be started.
void ShellOpen(const std::string& target);

}  // namespace cobaltern
