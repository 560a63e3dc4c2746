/*
 * Builds the command line's settings store and the way it talks to the user. Core message boxes
 * become stderr lines, and --config-dir is made absolute. The master password comes from a file,
 * else from a prompt with echo turned off, else from nowhere. That source is set on the store's
 * master before LoadConfig, and LoginsLocked is checked after it, so loading must come between the
 * two.
 */
#include "cli/Configuration.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/Settings.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace cobaltern::cli {

namespace {

// Turns the terminal's echo off for its lifetime.
class NoEcho {
public:
    NoEcho()
    {
        // When standard input is not a terminal, tcgetattr fails and active_ stays false, so
        // neither the constructor nor the destructor changes anything.
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // active_ is set only when the change succeeded, so the destructor restores only settings
        // that this object changed.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho()
    {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios saved_ {};
    bool active_ = false;
};

// Asks on the terminal; an empty line or the end of input declines.
std::optional<std::string> AskOnTerminal()
{
    std::fprintf(stderr, "Master password (empty to continue without the logins): ");
    std::fflush(stderr);
    std::string line;
    bool read = false;
    {
        // The block ends right after the read, so echo is back on before the newline is printed;
        // that newline replaces the one the user typed, which was not echoed.
        NoEcho quiet;
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    std::fprintf(stderr, "\n");
    if (!read || line.empty()) return std::nullopt;
    return line;
}

std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    // A trailing carriage return is stripped so that a file with CRLF endings gives the same
    // password; for example, "secret\r\nmore" gives "secret".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

void InstallMessageBoxPrinter()
{
    SetMessageBoxHandler([](const std::string& text, int, int buttons) {
        std::fprintf(stderr, "cobaltern-cli: %s\n", OneLine(text).c_str());
        // The checks go in a fixed order of caution: Cancel before No before Abort, and OK only
        // when none of those buttons is offered.
        if (buttons & mb::Cancel) return mb::IdCancel;
        if (buttons & mb::No) return mb::IdNo;
        if (buttons & mb::Abort) return mb::IdAbort;
        return mb::IdOk;
    });
}

std::unique_ptr<Settings> CreateStore(const GlobalOptions& options)
{
    std::string dir = options.configDir;
    // An empty option stays empty and is passed to Settings as it is.
    if (!dir.empty()) dir = std::filesystem::absolute(dir).string();
    return std::make_unique<Settings>(dir, ProgramLog::Owner::CommandLine);
}

std::unique_ptr<Settings> LoadStore(const GlobalOptions& options)
{
    auto cfg = CreateStore(options);
    const bool fromFile = !options.masterPasswordFile.empty();
    if (fromFile)
        cfg->Master().Password = FirstLine(ReadWholeFile(options.masterPasswordFile));
    else if (isatty(STDIN_FILENO))
        cfg->Master().OnAsk = [](const std::string&) { return AskOnTerminal(); };
    if (!cfg->LoadConfig(false))
        std::fprintf(stderr, "cobaltern-cli: no config.xml in %s or %s; nothing is configured yet\n",
                     cfg->ConfigDir().c_str(), cfg->ProgramDir.c_str());
    if (cfg->Master().LoginsLocked) {
        // When a file was given but the logins are still locked, its password counts as wrong and
        // the run fails, instead of going on without the logins.
        if (fromFile) throw Error("the master password in \"" + options.masterPasswordFile + "\" is wrong");
        std::fprintf(stderr, "cobaltern-cli: the logins are encrypted and no master password was given: "
                             "running without them (see --master-password-file)\n");
    }
    return cfg;
}

}  // namespace cobaltern::cli
