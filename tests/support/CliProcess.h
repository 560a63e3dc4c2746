#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/TestSupport.h"

namespace cobaltern::test {

// A configuration of its own for the program under test: config.xml in its own directory, and
// the registry, XDG directories and temporary directory pointed into a scratch directory, so that
// nothing of the machine's user is read or written.
class CliEnvironment {
public:
    CliEnvironment();
    // Writes config.xml with the given children of <Settings> and <Servers>.
    void WriteConfig(const std::string& settings, const std::string& servers) const;
    const std::string& ConfigDir() const { return configDir_; }
    // The program's private temporary directory (the log and traces go there).
    std::string ProgramTempDir() const;
    // Sets a variable for the program's next runs.
    void SetVariable(const std::string& name, const std::string& value) { extra_[name] = value; }
    std::vector<std::string> Variables() const;
    std::string operator/(const std::string& name) const { return scratch_ / name; }

private:
    TempDir scratch_;
    std::string configDir_;
    std::map<std::string, std::string> extra_;
};

struct CliResult {
    int Code = -1;        // exit code, or 128 + signal
    std::string Out;      // standard output
    std::string Err;      // standard error (empty when it went to the terminal)
    std::string Terminal; // everything written to the terminal
};

// cobaltern-cli started with an argument vector in a session of its own: without a controlling
// terminal, or with a pseudo-terminal as its controlling terminal that answers its questions.
// Standard input is /dev/null; standard output goes to a file.
class CliProcess {
public:
    struct Options {
        bool Terminal = false;
        bool StderrOnTerminal = false;  // else standard error goes to a file
        // Typed at each question, in order ("Your choice (...)" prompts and repeated prompts);
        // when they run out, the terminal sends end-of-input.
        std::vector<std::string> Answers;
    };

    CliProcess(const CliEnvironment& env, const std::vector<std::string>& args, Options options);
    CliProcess(const CliEnvironment& env, const std::vector<std::string>& args) : CliProcess(env, args, Options{}) {}
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Serves the terminal until the program ends (killing it after the time-out).
    CliResult Wait(std::chrono::seconds timeout = std::chrono::seconds(120));

private:
    TempDir dir_;
    Options options_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
};

// Runs the program to its end.
CliResult RunCli(const CliEnvironment& env, const std::vector<std::string>& args, CliProcess::Options options = {});

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

}  // namespace cobaltern::test
