#pragma once
#include <string>

namespace cobaltern {

// A directory with one trailing "/" added when it has none, and without its trailing "/"s (the
// root stays "/").
std::string WithSlash(std::string dir);
std::string WithoutSlash(std::string dir);

// The directory of the running executable, ending in "/".
std::string ExecutableDir();
// $XDG_CONFIG_HOME or ~/.config, ending in "/".
std::string XdgConfigHome();
// The program's private temporary directory, ${TMPDIR:-/tmp}/Cobaltern-<uid>/, created with
// mode 0700 when missing. Raises Error when it is a symbolic link, is not a directory, belongs
// to another user or is open to others: someone else could read or plant files there.
std::string PrivateTempDir();

}  // namespace cobaltern
