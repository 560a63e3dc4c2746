#include "core/platform/ConsoleProcess.h"

#include "core/platform/Error.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cobaltern {

namespace {

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

ConsoleProcess::ConsoleProcess(LineHandler onLine, EndHandler onEnd)
    : onLine_(std::move(onLine)), onEnd_(std::move(onEnd))
{
}

ConsoleProcess::~ConsoleProcess() { Stop(); }

void ConsoleProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    if (argv.empty()) throw Error("No program to start.");
    Stop();
    std::lock_guard lock(stateMutex_);

    // The program's input is a socket rather than a pipe so that writing to a program that has
    // ended fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
    int inputPair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0)
        throw Error(SystemError("Cannot start \"" + argv[0] + "\"", errno));
    FileDescriptor input(inputPair[0]), childInput(inputPair[1]);
    int outputPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0) throw Error(SystemError("Cannot start \"" + argv[0] + "\"", errno));
    FileDescriptor output(outputPipe[0]), childOutput(outputPipe[1]);
    FileDescriptor wake(eventfd(0, EFD_CLOEXEC));
    if (!wake) throw Error(SystemError("Cannot start \"" + argv[0] + "\"", errno));

    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child reports a failed exec through this pipe; its end closes on a successful one.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) throw Error(SystemError("Cannot start \"" + argv[0] + "\"", errno));
    FileDescriptor errorRead(errorPipe[0]), errorWrite(errorPipe[1]);
    const pid_t parent = getpid();

    // fork rather than posix_spawn: only a child of our own can ask for the parent-death signal.
    // Between fork and exec the child calls only async-signal-safe functions.
    pid_t pid = fork();
    if (pid < 0) throw Error(SystemError("Cannot start \"" + argv[0] + "\"", errno));
    if (pid == 0) {
        // The program ends with ours, even when ours is killed: an orphaned psftp would keep the
        // connection open. (The signal comes when the thread that started it ends.)
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // A session of its own: no controlling terminal, so every prompt comes through our pipes.
        setsid();
        dup2(childInput.Get(), 0);
        dup2(childOutput.Get(), 1);
        dup2(childOutput.Get(), 2);
        // Descriptors that other parts of the program opened without close-on-exec stay ours
        // (the error pipe is close-on-exec: it is kept open until the exec).
        const int keep = errorWrite.Get();
        closefrom(keep + 1);
        for (int fd = 3; fd < keep; ++fd) close(fd);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaction(sig, &byDefault, nullptr);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        execve(args[0], args.data(), envp.data());
        int error = errno;
        ssize_t ignored = write(keep, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    errorWrite.Close();
    int execError = 0;
    ssize_t n;
    do n = read(errorRead.Get(), &execError, sizeof execError);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof execError)) {
        waitpid(pid, nullptr, 0);
        throw Error(SystemError("Cannot start \"" + argv[0] + "\"", execError));
    }

    childInput.Close();
    childOutput.Close();
    pid_ = pid;
    exited_ = false;
    input_ = std::move(input);
    wake_ = std::move(wake);
    fcntl(output.Get(), F_SETFL, fcntl(output.Get(), F_GETFL) | O_NONBLOCK);
    reader_ = std::thread([this, out = std::move(output), wakeFd = wake_.Get()]() mutable {
        ReadOutput(out.Get(), wakeFd);
    });
}

bool ConsoleProcess::SendLine(const std::string& text)
{
    std::lock_guard sendLock(sendMutex_);
    int fd;
    {
        std::lock_guard lock(stateMutex_);
        fd = input_.Get();
    }
    if (fd < 0) return false;
    std::string data = text + "\n";
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ConsoleProcess::WaitExit(std::chrono::milliseconds timeout)
{
    if (pid_ < 0 || exited_) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        pid_t r = waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            exited_ = true;
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void ConsoleProcess::Stop(std::chrono::milliseconds grace)
{
    std::lock_guard lock(stateMutex_);
    if (pid_ > 0 && !exited_) {
        // Without input the program may end by itself; otherwise it is ended. Its own session
        // is its process group, so helpers it started go with it.
        if (input_) shutdown(input_.Get(), SHUT_WR);
        if (!WaitExit(grace)) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            if (!WaitExit(std::chrono::seconds(2))) {
                kill(-pid_, SIGKILL);
                kill(pid_, SIGKILL);
                WaitExit(std::chrono::hours(1));
            }
        }
    }
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
        // The program is gone, so everything it wrote is in the pipe: the reader drains it and
        // ends, even when a helper of the program still holds the pipe open.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_.Get(), &one, sizeof one);
        reader_.join();
    }
    if (!reader_.joinable()) {
        input_.Close();
        wake_.Close();
        pid_ = -1;
    }
}

bool ConsoleProcess::Running() const
{
    std::lock_guard lock(stateMutex_);
    if (pid_ < 0 || exited_) return false;
    pid_t r = waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        exited_ = true;
        return false;
    }
    return true;
}

pid_t ConsoleProcess::Pid() const
{
    std::lock_guard lock(stateMutex_);
    return exited_ ? -1 : pid_;
}

void ConsoleProcess::ReadOutput(int outFd, int wakeFd)
{
    auto deliver = [this](const std::string& line, bool complete) {
        try {
            if (onLine_) onLine_(line, complete);
        } catch (...) {
        }
    };
    std::string pending;          // text of the line not yet ended
    size_t deliveredPart = 0;     // how much of it was delivered as an incomplete line
    bool afterCR = false;         // the last character was a CR: an LF right after it is its pair
    bool draining = false;        // told to stop: read what is left without waiting
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = poll(fds, draining ? 1 : 2, draining ? 0 : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!draining && (fds[1].revents & POLLIN)) {
            draining = true;
            continue;
        }
        if (r == 0) break;  // drained
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(outFd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            if (afterCR && c == '\n') {
                afterCR = false;
                continue;
            }
            afterCR = c == '\r';
            if (c == '\r' || c == '\n') {
                deliver(pending, true);
                pending.clear();
                deliveredPart = 0;
            } else {
                pending += c;
            }
        }
        // Only when nothing more is waiting is the unfinished text shown as it stands.
        pollfd more{outFd, POLLIN, 0};
        if (poll(&more, 1, 0) > 0 && (more.revents & POLLIN)) continue;
        if (pending.size() > deliveredPart) {
            deliver(pending, false);
            deliveredPart = pending.size();
        }
    }
    if (!pending.empty()) deliver(pending, true);
    try {
        if (onEnd_) onEnd_();
    } catch (...) {
    }
}

std::vector<std::string> CurrentEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty and relative entries would search the working directory, which is not ours to trust.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string FindProgram(const std::string& programDir, const std::string& name)
{
    if (!programDir.empty()) {
        std::string candidate = programDir + (programDir.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return FindOnPath(name);
}

}  // namespace cobaltern
