#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

// Helpers shared by the tests: temporary directories, child processes (real servers) and
// waiting for a condition without fixed sleeps.
namespace cobaltern::test {

// A fresh directory below $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& data);
// Reproducible bytes of any value, so a transfer that changes or loses one shows in a comparison.
std::string RandomData(size_t size, unsigned seed);
std::string ReadFile(const std::string& path);

// A child process started with an argument vector (no shell) in its own process group; it is
// stopped (SIGTERM, then SIGKILL) and reaped on destruction. Output goes to the log file.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
                 const std::vector<std::string>& extraEnv = {}, const std::string& stdinFile = "/dev/null");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t Pid() const { return pid_; }
    bool Running();
    void Stop();

private:
    pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// True once something accepts connections on 127.0.0.1:port, false after the time-out.
bool WaitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(15));
// Polls the condition every few milliseconds until it holds or the time-out passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Starts one of the server scripts of tests/servers, which writes the port it listens on to
// portFile, and returns that port; with probe, only once the port takes connections (a server
// whose first connection must be the test's own is not probed). Raises with the server's log
// (logFile) when it does not start.
int StartServerScript(std::unique_ptr<ChildProcess>& process, const std::vector<std::string>& argv,
                      const std::string& portFile, const std::string& logFile, const std::string& what,
                      bool probe = true);

// "%XX" escapes of a log line's values turned back into their bytes.
std::string PercentDecode(const std::string& text);

// Full path of a program on PATH or in the usual system directories, or empty.
std::string FindProgram(const std::string& name);
// The source tree's tests/ directory (for fixtures and server scripts).
std::string TestsDir();

}  // namespace cobaltern::test
