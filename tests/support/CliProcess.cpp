/*
 * Starts the command-line program under test in a scratch environment and collects its exit code,
 * standard output, standard error and, optionally, what it wrote to a pseudo-terminal.
 * CliEnvironment creates the scratch directories, writes config.xml and builds the list of
 * variables. CliProcess forks and runs the program with that list. Wait then reads the terminal,
 * types the prepared answers as prompts appear and reaps the child. Output and error go to files
 * that are read only after the program has ended. The destructor kills and reaps a child that is
 * still running.
 */
#include "tests/support/CliProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace cobaltern::test {

CliEnvironment::CliEnvironment() : configDir_(scratch_ / "config")
{
    // These are the directories that Variables points the configuration, registry, TMPDIR and HOME
    // variables at.
    for (const char* d : {"config", "xdg-config", "system-registry", "tmp", "home"})
        std::filesystem::create_directories(scratch_ / d);
}

void CliEnvironment::WriteConfig(const std::string& settings, const std::string& servers) const
{
    WriteFile(configDir_ + "/config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Cobaltern Version=\"1.2\">\n"
                                          "  <Settings>" +
                                              settings + "</Settings>\n  <Servers>\n" + servers +
                                              "  </Servers>\n</Cobaltern>\n");
}

std::string CliEnvironment::ProgramTempDir() const
{
    // The directory lies under the TMPDIR that Variables sets; for uid 1000 the result ends in
    // tmp/Cobaltern-1000.
    return scratch_ / "tmp/Cobaltern-" + std::to_string(getuid());
}

std::vector<std::string> CliEnvironment::Variables() const
{
    // A map lets later assignments replace inherited values, and it emits the list sorted by name.
    // Inherited entries without '=' are dropped.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        size_t eq = item.find('=');
        if (eq != std::string::npos) vars[item.substr(0, eq)] = item.substr(eq + 1);
    }
    vars["XDG_CONFIG_HOME"] = scratch_ / "xdg-config";
    vars["XDG_DATA_HOME"] = scratch_ / "xdg-data";
    vars["COBALTERN_SYSTEM_REGISTRY_DIR"] = scratch_ / "system-registry";
    vars["TMPDIR"] = scratch_ / "tmp";
    vars["HOME"] = scratch_ / "home";
    vars["TERM"] = "xterm";
    // One order of the queue whatever the machine's language.
    vars["LC_ALL"] = "C.UTF-8";
    // extra_ is applied last, so a test's own variables override both inherited and scratch
    // values.
    for (const auto& [k, v] : extra_) vars[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

namespace {

// The pointers point into texts, which must stay alive and unchanged while they are used. The
// trailing null ends the list as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Matches don't overlap, because the search resumes after each one: counting "aa" in "aaaa"
    // gives 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

CliProcess::CliProcess(const CliEnvironment& env, const std::vector<std::string>& args, Options options)
    : options_(std::move(options))
{
    // The config directory comes first, so the program reads the configuration that WriteConfig
    // wrote.
    std::vector<std::string> argv = {COBALTERN_CLI_PATH, "--config-dir", env.ConfigDir()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envv = env.Variables();
    // The argument and environment lists are built before the fork, so the child only needs
    // async-signal-safe calls.
    auto argp = Pointers(argv);
    auto envp = Pointers(envv);
    const std::string outFile = dir_ / "stdout", errFile = dir_ / "stderr";
    WriteFile(errFile, "");

    std::string slaveName;
    if (options_.Terminal) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
        slaveName = ptsname(master_);
        winsize size {};
        // A fixed 100x30 size means the program sees the same terminal on every machine.
        size.ws_col = 100;
        size.ws_row = 30;
        ioctl(master_, TIOCSWINSZ, &size);
        // Held until the end: without any holder of the terminal's other side, reading it fails
        // until the program has opened it.
        slave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    // The parent's descriptors are close-on-exec. The copies that dup2 makes in the child don't
    // carry the flag, so only fds 0 to 2 reach the program.
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        int tty = -1;
        if (!slaveName.empty()) {
            tty = open(slaveName.c_str(), O_RDWR);  // the session leader's first terminal becomes its own
            ioctl(tty, TIOCSCTTY, 0);
        }
        dup2(null, 0);
        dup2(out, 1);
        // With StderrOnTerminal, error output ends up in result.Terminal and the stderr file stays
        // empty.
        dup2(options_.StderrOnTerminal && tty >= 0 ? tty : err, 2);
        if (tty > 2) close(tty);
        execve(argp[0], argp.data(), envp.data());
        // exec failed; 127 is the exit code shells use when a command can't be run.
        _exit(127);
    }
    // The parent closes its copies; the child holds its own.
    close(out);
    close(err);
    close(null);
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

CliProcess::~CliProcess()
{
    if (pid_ > 0) {
        // SIGKILL, then waitpid to reap the child. Wait sets pid_ to -1 once it has reaped it, so
        // an already finished process is not signalled.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

CliResult CliProcess::Wait(std::chrono::seconds timeout)
{
    CliResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t answered = 0;
    bool terminalOpen = master_ >= 0;
    int status = 0;
    bool exited = false;
    // The loop goes on after the exit until the terminal is drained, so output written just before
    // exiting is not lost.
    while (!exited || terminalOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            if (!exited && pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                // A time-out kills the child and leaves this marker at the end of the terminal
                // text.
                result.Terminal += "\n[killed after the time-out]";
            }
            break;
        }
        if (terminalOpen) {
            pollfd fd {master_, POLLIN, 0};
            // While the child runs, the poll waits up to 20 ms. After the exit it doesn't wait, so
            // draining ends as soon as nothing is left to read.
            if (poll(&fd, 1, exited ? 0 : 20) > 0) {
                char buffer[4096];
                ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    result.Terminal.append(buffer, static_cast<size_t>(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    terminalOpen = false;  // EIO: every holder of the terminal is gone
                }
            } else if (exited) {
                terminalOpen = false;
            }
            // All prompts in the text so far are counted, and answered remembers how many have
            // been typed, so each prompt gets exactly one answer. Once Answers runs out, each
            // further prompt gets the fixed byte in the code.
            const size_t prompts = Count(result.Terminal, "Your choice (") + Count(result.Terminal, "Please answer one of");
            while (answered < prompts) {
                std::string typed = answered < options_.Answers.size() ? options_.Answers[answered] + "\n" : "\x04";
                // If a write fails, typing stops for this round; answered isn't advanced, so the
                // prompt is tried again on the next pass.
                if (write(master_, typed.data(), typed.size()) < 0) break;
                ++answered;
            }
        } else {
            pollfd none {};
            // Without a terminal, polling no descriptors just sleeps 20 ms between checks for the
            // exit.
            poll(&none, 0, 20);
        }
        if (!exited && waitpid(pid_, &status, WNOHANG) == pid_) {
            exited = true;
            pid_ = -1;
        }
    }
    // status comes from the reaping waitpid, either the WNOHANG poll or the kill after the
    // time-out; a child killed by SIGKILL gives 137.
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after the child has ended, so they hold its complete output.
    result.Out = ReadFile(dir_ / "stdout");
    result.Err = ReadFile(dir_ / "stderr");
    return result;
}

CliResult RunCli(const CliEnvironment& env, const std::vector<std::string>& args, CliProcess::Options options)
{
    CliProcess process(env, args, std::move(options));
    return process.Wait();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n'. A last line without a newline is kept, and a trailing newline adds
    // no empty entry: "a\nb\n" gives {"a", "b"}.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace cobaltern::test
