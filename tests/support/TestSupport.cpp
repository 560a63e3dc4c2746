/*
 * Implements the shared test helpers: temporary directories removed on destruction, whole-file
 * reads and writes, and seeded random bytes. It also runs child processes in their own process
 * group with output to a log, picks loopback ports, and starts server scripts that report their
 * port through a file. Percent decoding and program lookup round it out. WaitFor is the single
 * polling loop, and WaitForPort and StartServerScript build on it.
 */
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace cobaltern::test {

TempDir::TempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place and
    // creates the directory.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/cobaltern-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& data)
{
    // Parent directories are created, so callers can write "a/b/c.txt" below a fresh TempDir
    // directly.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string RandomData(size_t size, unsigned seed)
{
    // The same seed and size always give the same bytes; each byte is the low byte of one 32-bit
    // engine output.
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(gen());
    return data;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string; StartServerScript and EnsureTestUser
    // rely on that to mean "not written yet".
    s << in.rdbuf();
    return s.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
                           const std::vector<std::string>& extraEnv, const std::string& stdinFile)
{
    // Arguments and environment are prepared before fork, so the child only redirects descriptors
    // and calls execve; extraEnv entries follow the inherited ones.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& e : extraEnv) env.push_back(e);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A process group of its own lets Stop signal the child together with anything it spawns.
        setpgid(0, 0);
        int in = open(stdinFile.c_str(), O_RDONLY);
        // The log is opened for appending and takes both stdout and stderr; a failed exec exits
        // with 127.
        int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

bool ChildProcess::Running()
{
    if (pid_ <= 0) return false;
    int status = 0;
    // Reaping the child sets pid_ to -1, so later calls return false and Stop has nothing to do.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::Stop()
{
    if (pid_ <= 0) return;
    // The group is signalled through -pid_, and the pid itself too, in case the child is signalled
    // before its setpgid ran.
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    // Polls 300 times at 10 ms, about three seconds, before escalating to SIGKILL and a blocking
    // wait.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ChildProcess::~ChildProcess() { Stop(); }

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // Port 0 makes the kernel choose a free port, which getsockname reads back; the socket is then
    // closed, so another process may take the port before the caller binds it.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout)
{
    return WaitFor(
        [port] {
            // Each attempt uses a new socket; success means something accepted the connection, and
            // the socket is closed at once.
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
            return ok;
        },
        timeout);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the deadline is checked, so it gets at least one try even with
    // a zero time-out.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int StartServerScript(std::unique_ptr<ChildProcess>& process, const std::vector<std::string>& argv,
                      const std::string& portFile, const std::string& logFile, const std::string& what, bool probe)
{
    process = std::make_unique<ChildProcess>(argv, logFile);
    int port = 0;
    // Waits until the port file has content or the process has ended; an ended process leaves the
    // file empty, atoi gives 0, and the exception carries the log.
    if (!WaitFor([&] { return !ReadFile(portFile).empty() || !process->Running(); }) ||
        (port = std::atoi(ReadFile(portFile).c_str())) <= 0 || (probe && !WaitForPort(port)))
        throw std::runtime_error(what + " did not start: " + ReadFile(logFile));
    return port;
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a%20b" becomes "a b" because strtol reads "20" as hex 32; a '%' too near the end for
        // two more characters is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FindProgram(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system directories are searched after PATH, so a program in /usr/sbin is found even when
    // PATH lacks it; empty entries are skipped and the first executable match wins.
    path += ":/usr/sbin:/usr/bin:/sbin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// COBALTERN_TESTS_DIR comes from a compile-time definition.
std::string TestsDir() { return COBALTERN_TESTS_DIR; }

}  // namespace cobaltern::test
