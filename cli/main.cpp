/*
 * Entry point of the command-line tool. It reads global options up to the first argument that is
 * not one and runs the command of that name with all later arguments. --help and --version answer
 * at once and exit with ExitOk. An unknown option, an option without its value, a missing command
 * or an unknown command is reported on stderr and ends with ExitUsage.
 */
#include "cli/Command.h"
#include "cli/Configuration.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintHelp()
{
    std::printf("Usage: cobaltern-cli [--config-dir DIR] [--master-password-file FILE] COMMAND [ARGS...]\n\n"
                "Commands:\n");
    for (const auto& c : cobaltern::cli::Commands()) std::printf("  %s\n", c.synopsis);
    std::printf("\nGlobal options:\n"
                "  --config-dir DIR              use DIR as the configuration directory\n"
                "  --master-password-file FILE   read the master password from FILE\n"
                "  --help                        show this help\n"
                "  --version                     show the version\n");
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace cobaltern::cli;
    // The command-line tool speaks English only and never switches the translation layer on:
    // scripts read its output, and the job's texts it shares with the windows would otherwise
    // come out in the user's language among English ones of its own.
    InstallMessageBoxPrinter();
    GlobalOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value by advancing i, so the loop does not read
        // it again. When the option is the last argument, it reports the option and fails.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "cobaltern-cli: %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        // Options are handled in the order met, so "--config-dir d --help" still prints the help.
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return ExitOk;
        }
        if (arg == "--version") {
            std::printf("cobaltern-cli %s\n", COBALTERN_VERSION);
            return ExitOk;
        }
        if (arg == "--config-dir") {
            if (!value(options.configDir)) return ExitUsage;
        } else if (arg == "--master-password-file") {
            if (!value(options.masterPasswordFile)) return ExitUsage;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "cobaltern-cli: unknown option %s (see --help)\n", arg.c_str());
            return ExitUsage;
        } else {
            break;
        }
    }
    if (i >= argc) {
        PrintHelp();
        return ExitUsage;
    }
    std::string name = argv[i++];
    for (const auto& c : Commands()) {
        // Everything after the command name is handed over: "cobaltern-cli --config-dir d NAME a
        // b" sets configDir to "d" and gives {"a","b"} to the command NAME.
        if (name == c.name) return c.run(options, std::vector<std::string>(argv + i, argv + argc));
    }
    std::fprintf(stderr, "cobaltern-cli: unknown command \"%s\" (see --help)\n", name.c_str());
    return ExitUsage;
}
