#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "core/platform/FileDescriptor.h"

namespace cobaltern {

// Runs a console program without a shell and without a terminal: its standard input is fed by
// us, its standard output and standard error come back merged through one pipe and are cut into
// lines on a reader thread.
//
// Lines end at CR, LF or CR LF (the end is not part of the line). Text that has no line end yet
// once the output waiting in the pipe has been read is delivered as an incomplete line, and again,
// longer, after each later read that still brings no line end; the whole line is delivered once
// more, as complete, when its end arrives. Text still pending when the program ends is delivered
// as a complete line. Prompts, which have no line end, are seen this way.
class ConsoleProcess {
public:
    // Called on the reader thread. Exceptions thrown by the handlers are dropped, so that the
    // reader keeps reading.
    using LineHandler = std::function<void(const std::string& line, bool complete)>;
    // Called on the reader thread once the program's output has ended (after the last line).
    using EndHandler = std::function<void()>;

    ConsoleProcess(LineHandler onLine, EndHandler onEnd);
    // Stops the program.
    ~ConsoleProcess();
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Starts argv[0] (a path) with the arguments and exactly the given environment ("NAME=value"
    // entries). The program gets a session of its own, so it cannot reach our terminal. Raises
    // Error when it cannot be started. A program started earlier is stopped first.
    void Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    // Writes the text and a line end to the program's input; false when the program no longer
    // takes input (not started, stopped or ended).
    bool SendLine(const std::string& text);
    // Gives the program `grace` to end by itself (its input is closed first), then terminates
    // it, reaps it and returns once the reader has delivered the last output. Safe to call from
    // any thread but the reader's, more than once, and concurrently.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // True while the started program has not ended.
    bool Running() const;
    // The program's process id while it runs, else -1.
    pid_t Pid() const;

private:
    void ReadOutput(int outFd, int wakeFd);
    // Reaps the program if it ends within the time-out; stateMutex_ held.
    bool WaitExit(std::chrono::milliseconds timeout);

    LineHandler onLine_;
    EndHandler onEnd_;

    mutable std::mutex stateMutex_;  // start, stop and the process fields
    std::mutex sendMutex_;           // one line at a time
    pid_t pid_ = -1;
    mutable bool exited_ = false;  // reaped
    FileDescriptor input_;
    FileDescriptor wake_;  // tells the reader to drain what is left and end
    std::thread reader_;
};

// The environment of this process as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();

// The full path of an executable file called `name` in one of the directories of $PATH, or
// empty.
std::string FindOnPath(const std::string& name);

// An executable file called `name` in programDir (the install directory), else on $PATH; empty
// when neither has one. How the program finds the helpers it ships beside itself, such as psftp.
std::string FindProgram(const std::string& programDir, const std::string& name);

}  // namespace cobaltern
