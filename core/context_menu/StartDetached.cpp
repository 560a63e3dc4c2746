/*
 * Starts a program through a double fork. The program runs in its own session, and its parent
 * exits at once, so it never becomes a child the host must reap. A close-on-exec pipe reports the
 * outcome: end-of-file means exec succeeded, while a full int carries the grandchild's errno. The
 * caller waits only for the short-lived middle child, whose exit status reveals a failed second
 * fork.
 */
#include "core/context_menu/StartDetached.h"

#include "core/platform/Error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cobaltern {

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void CloseWriteEnd()
    {
        close(fd[1]);
        fd[1] = -1;
    }
};

}  // namespace

void StartDetached(const std::string& program, const std::vector<std::string>& argv, const std::string& dir)
{
    // Everything the children use is prepared here: between fork and exec only async-signal-safe
    // calls are allowed, and the host has other threads.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    Pipe status;  // the grandchild's errno when exec fails; closed by a successful exec
    if (pipe2(status.fd, O_CLOEXEC) != 0) throw Error(std::string("Could not start ") + program + ": " + std::strerror(errno));

    const pid_t child = fork();
    if (child < 0) throw Error(std::string("Could not start ") + program + ": " + std::strerror(errno));
    if (child == 0) {
        // The new session cuts the program off from the host's terminal and process group.
        setsid();
        const pid_t grandchild = fork();
        // The middle child exits at once: 0 when the second fork worked, 1 when it failed.
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        sigset_t all;
        sigemptyset(&all);
        // A signal mask and ignored signals survive exec, so the host's settings are cleared here
        // before the program starts.
        sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        int error = 0;
        if (chdir(dir.c_str()) == 0) {
            // Marks every descriptor from 3 up as close-on-exec, so that only the standard three
            // reach the program.
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            execv(program.c_str(), args.data());
        }
        // This is reached only when chdir or execv failed.
        error = errno;
        (void)!write(status.fd[1], &error, sizeof error);
        _exit(127);
    }
    // The parent must drop its own write end; otherwise the read below would never see
    // end-of-file.
    status.CloseWriteEnd();
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    // Blocks until the grandchild either execs, which closes the pipe, or writes its errno.
    while ((n = read(status.fd[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // A read of 0 bytes means the exec happened and the pipe closed without data.
    if (n == static_cast<ssize_t>(sizeof error))
        throw Error("Could not start " + program + ": " + std::strerror(error));
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
        throw Error("Could not start " + program + ": the system refused a new process");
}

}  // namespace cobaltern
