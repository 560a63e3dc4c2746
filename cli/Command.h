#pragma once
#include <string>
#include <vector>

namespace cobaltern::cli {

// Options that every command understands.
struct GlobalOptions {
    std::string configDir;           // --config-dir
    std::string masterPasswordFile;  // --master-password-file
};

// Exit codes shared by all commands.
inline constexpr int ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2, ExitConnection = 3, ExitFatal = 4;

// A command gets the global options and the arguments after its name; it returns the exit code.
using CommandFn = int (*)(const GlobalOptions&, const std::vector<std::string>& args);

struct Command {
    const char* name;
    const char* synopsis;
    CommandFn run;
};

// The table of commands, in the order --help lists them.
const std::vector<Command>& Commands();

}  // namespace cobaltern::cli
