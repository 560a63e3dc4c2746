// FTP uploads over a long link, against curl and lftp in the same run: a proxy of its own delays each
// direction of the control connection and of every passive data connection by half the round-trip
// time in front of a local vsftpd. Measures N small files and one large file through the proxy, and
// a large file on loopback without it (plain and TLS). Needs root (vsftpd runs with a system test
// account). Run through scripts/bench.sh, or alone:
//   latency_bench [--rtt MS] [--files N] [--size KIB] [--big MIB] [--loopback MIB] [--runs N]
//                 [--connections N] [--cli PATH] [--versus PATH] [--only small|big|loopback]
// --connections writes the "ParallelTransfers" setting for cobaltern-cli (left out: its default).
// --versus measures a second cobaltern-cli (an older build) in the same alternating runs.
#include "tests/support/CliProcess.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cobaltern::test;
using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------------------------------------
// The delaying proxy. It listens on 127.0.0.2 (the whole of 127/8 is loopback), on the control
// port and, as the server's EPSV/PASV replies name them, on each passive port, and forwards to
// the same port on 127.0.0.1 where vsftpd listens. Everything read is written out half a round
// trip later. A user-space proxy cannot delay the TCP handshake itself: connecting costs no round
// trip here, for every tool alike.

constexpr const char* kProxyHost = "127.0.0.2";
// Upper bound on the unsent bytes one Direction holds (8 << 20 is 8 MiB). Once queued reaches it,
// ReadSide stops reading and Loop drops POLLIN for that source, so the sender is held back by TCP
// instead of the proxy buffering a whole file. A single recv can overshoot the bound by at most
// one 256 KiB read.
constexpr size_t kMaxQueued = 8 << 20;  // bytes in flight per direction, like a receive window

// Returns a nonblocking listening socket, or -1 when bind or listen fails. The constructor turns
// that -1 into an exception for the control port, while OpenDataListener just skips the passive
// port. SO_REUSEADDR lets a port be bound again while an earlier connection on it still lingers in
// TIME_WAIT.
int Listen(const char* host, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The connect itself blocks, so the returned socket is already established; only then is it
// switched to nonblocking for the poll loop. Returns -1 when the connection is refused.
// TCP_NODELAY stops the kernel from holding back small control writes, so the proxy's queue is the
// only added delay.
int ConnectBlocking(const char* host, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// All proxying happens on one background thread running Loop. listeners_ and pipes_ are touched
// only by that thread until the destructor has joined it, which is why stop_ is the only atomic
// member.
class DelayProxy {
public:
    // oneWay is half the round trip: main passes rttMs * 500 microseconds, so 50 ms gives 25000 µs
    // each way. The control listener exists before the thread starts, so the first poll already
    // watches it.
    DelayProxy(int serverPort, std::chrono::microseconds oneWay) : serverPort_(serverPort), delay_(oneWay)
    {
        int fd = Listen(kProxyHost, serverPort);
        if (fd < 0) throw std::runtime_error("cannot listen on 127.0.0.2");
        listeners_.push_back({fd, serverPort, true});
        thread_ = std::thread([this] { Loop(); });
    }
    ~DelayProxy()
    {
        // Loop checks stop_ once per pass, and poll waits at most 50 ms, so the join returns
        // within about one pass. Sockets are closed only after the join, so the thread never
        // touches a closed descriptor.
        stop_ = true;
        thread_.join();
        for (auto& l : listeners_) ::close(l.fd);
        for (auto& p : pipes_) {
            if (p->a >= 0) ::close(p->a);
            if (p->b >= 0) ::close(p->b);
        }
    }
    // Copying is deleted because the thread captures this.
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

private:
    // One recv's worth of bytes, released together once due. done counts the bytes already sent,
    // so a partial send resumes at the right offset.
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the end of the stream
        size_t done = 0;
    };
    // queued is the total of unsent bytes across the queue. readEnded stops both recv and POLLIN
    // for the source. shutDown is set once the EOF marker has been passed on. Loop closes a pipe
    // when both of its directions have shutDown.
    struct Direction {
        std::deque<Chunk> queue;
        size_t queued = 0;
        bool readEnded = false;  // EOF read from the source
        bool shutDown = false;   // EOF passed on
        std::string line;        // control replies: an incomplete line
    };
    // Each Pipe pairs an accepted client socket with its own connection to vsftpd. up carries
    // client bytes to the server, and down carries server bytes back.
    struct Pipe {
        int a = -1, b = -1;  // client side, server side
        bool control = false;
        Direction up, down;  // a -> b, b -> a
    };
    // control is true only for the listener made in the constructor. Data listeners are closed
    // after their first accept.
    struct Listener {
        int fd;
        int port;
        bool control;
    };

    // Does nothing when a listener for the port already exists, so a reply naming that port again
    // does not bind twice. A failed bind is dropped without notice.
    void OpenDataListener(int port)
    {
        for (auto& l : listeners_)
            if (l.port == port) return;
        int fd = Listen(kProxyHost, port);
        if (fd >= 0) listeners_.push_back({fd, port, false});
    }

    // The server's replies are read line by line: a passive port gets its listener before the
    // client can see the reply, and PASV's address is replaced with the proxy's.
    std::string ControlReplies(Direction& d, const char* data, size_t size)
    {
        // Bytes wait in d.line until a newline arrives, so a reply split across several recv calls
        // is still parsed whole. An unfinished tail stays in d.line and yields an empty string,
        // which ReadSide skips.
        d.line.append(data, size);
        std::string out;
        size_t nl;
        while ((nl = d.line.find('\n')) != std::string::npos) {
            std::string line = d.line.substr(0, nl + 1);
            d.line.erase(0, nl + 1);
            // EPSV reply: the port follows the four characters "(|||", and atoi stops at the next
            // '|'. The reply carries no address, so it is passed on unchanged and the client
            // reuses the control host, which is the proxy.
            if (line.rfind("229", 0) == 0) {
                auto open = line.find("(|||");
                if (open != std::string::npos) OpenDataListener(std::atoi(line.c_str() + open + 4));
            } else if (line.rfind("227", 0) == 0) {
                auto open = line.find('(');
                int h[6];
                if (open != std::string::npos &&
                    std::sscanf(line.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) == 6) {
                    OpenDataListener(h[4] * 256 + h[5]);
                    line = line.substr(0, open) + "(127,0,0,2," + std::to_string(h[4]) + "," + std::to_string(h[5]) + ")\r\n";
                }
            }
            out += line;
        }
        return out;
    }

    // Reads what the source has; false when the pipe must close.
    bool ReadSide(Pipe& p, int from, Direction& d, bool fromServer)
    {
        char buf[256 * 1024];
        for (;;) {
            if (d.queued >= kMaxQueued || d.readEnded) return true;
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            auto due = Clock::now() + delay_;
            if (n == 0) {
                d.readEnded = true;
                d.queue.push_back({due, {}, 0});
                return true;
            }
            std::string bytes = p.control && fromServer ? ControlReplies(d, buf, static_cast<size_t>(n))
                                                        : std::string(buf, static_cast<size_t>(n));
            // The result is empty while a control reply is still incomplete. Queueing it would
            // create an empty chunk, which WriteSide takes as end of stream.
            if (bytes.empty()) continue;
            d.queued += bytes.size();
            d.queue.push_back({due, std::move(bytes), 0});
        }
    }

    // Writes what is due; false when the pipe must close.
    bool WriteSide(int to, Direction& d)
    {
        auto now = Clock::now();
        while (!d.queue.empty() && d.queue.front().due <= now) {
            Chunk& c = d.queue.front();
            // Half-closes only the writing side, so the destination sees EOF while bytes in the
            // other direction, such as the server's final control reply, keep flowing.
            if (c.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                d.shutDown = true;
                d.queue.pop_front();
                continue;
            }
            ssize_t n = ::send(to, c.bytes.data() + c.done, c.bytes.size() - c.done, MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.done += static_cast<size_t>(n);
            d.queued -= static_cast<size_t>(n);
            if (c.done < c.bytes.size()) return true;
            d.queue.pop_front();
        }
        return true;
    }

    // Every pass calls ReadSide and WriteSide on every pipe, whatever poll reported: the sockets
    // are nonblocking, so idle calls just hit EAGAIN, and poll serves only to sleep. The sleep
    // lasts until input arrives or the earliest due chunk comes up, capped at 50 ms.
    void Loop()
    {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (auto& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
            auto now = Clock::now();
            auto wake = now + std::chrono::milliseconds(50);
            for (auto& p : pipes_) {
                // in is the Direction read from this socket, and out is the one written to it. For
                // p->a that is up and down, and for p->b it is the reverse.
                auto events = [&](Direction& in, Direction& out) {
                    short e = 0;
                    if (!in.readEnded && in.queued < kMaxQueued) e |= POLLIN;
                    if (!out.queue.empty()) {
                        if (out.queue.front().due <= now)
                            e |= POLLOUT;
                        else
                            wake = std::min(wake, out.queue.front().due);
                    }
                    return e;
                };
                fds.push_back({p->a, events(p->up, p->down), 0});
                fds.push_back({p->b, events(p->down, p->up), 0});
            }
            int ms = static_cast<int>(
                std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()));
            // The millisecond cast truncates, so a chunk due 0.4 ms ahead gives 0. A zero timeout
            // would spin poll, so it is raised to 1.
            if (ms == 0 && wake > now) ms = 1;
            ::poll(fds.data(), fds.size(), ms);
            // k walks fds in step with listeners_. ControlReplies adds listeners only later in the
            // pass, after this indexing is done.
            size_t k = 0;
            std::vector<Listener> used;
            for (auto& l : listeners_) {
                if (fds[k++].revents & POLLIN) {
                    int client = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0) continue;
                    int one = 1;
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    // Each accepted client gets its own connection to the same port on 127.0.0.1.
                    // If that connection fails, the client is dropped.
                    int server = ConnectBlocking("127.0.0.1", l.port);
                    if (server < 0) {
                        ::close(client);
                        continue;
                    }
                    auto p = std::make_unique<Pipe>();
                    p->a = client;
                    p->b = server;
                    p->control = l.control;
                    pipes_.push_back(std::move(p));
                    // Data listeners are removed after the loop, since erasing inside the
                    // range-for would break the iteration. A passive reply opens its port again if
                    // it is named later.
                    if (!l.control) used.push_back(l);
                }
            }
            for (auto& u : used) {
                ::close(u.fd);
                listeners_.erase(std::find_if(listeners_.begin(), listeners_.end(),
                                              [&](const Listener& l) { return l.fd == u.fd; }));
            }
            for (auto it = pipes_.begin(); it != pipes_.end();) {
                Pipe& p = **it;
                // Both sides are read before either is written, so data read in this pass is
                // queued first. && short-circuits: a failure skips the remaining calls, and the
                // pipe closes with whatever is still queued.
                bool ok = ReadSide(p, p.a, p.up, false) && ReadSide(p, p.b, p.down, true) && WriteSide(p.b, p.up) &&
                          WriteSide(p.a, p.down);
                bool finished = p.up.shutDown && p.down.shutDown;
                if (!ok || finished) {
                    ::close(p.a);
                    ::close(p.b);
                    it = pipes_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    int serverPort_;
    std::chrono::microseconds delay_;
    std::vector<Listener> listeners_;
    std::vector<std::unique_ptr<Pipe>> pipes_;
    // Written by the destructor's thread and read by Loop's thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// The runs

struct Options {
    int rttMs = 50;
    int files = 200;
    int sizeKiB = 4;
    int bigMiB = 64;
    int loopbackMiB = 512;
    int runs = 3;
    // Zero leaves ParallelTransfers out of the config entirely.
    int connections = 0;  // 0: the program's default
    std::string cli = COBALTERN_CLI_PATH;
    std::string versus;
    std::string only;
};

// Takes a copy, so the caller's order of seconds is kept. With an even count it picks the upper
// middle: {1,2,3,4} gives 3. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Where the last program's error output goes, to be shown when it failed.
std::string errorFile = "/dev/null";

// Runs a program to its end with its output discarded; false when it failed.
bool Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    // Flushes stdout before fork, so text printed so far is not left in the child's copy of the
    // buffer.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args, vars;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
        vars.push_back(nullptr);
        // stdin and stdout go to /dev/null. stderr goes to errorFile, truncated for every run so
        // it holds only the last program's messages, or to /dev/null when errorFile cannot be
        // opened.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(err >= 0 ? err : null, 2);
        // With no env the child keeps the bench's environment; otherwise env replaces the
        // environment entirely.
        if (env.empty())
            execv(args[0], args.data());
        else
            execve(args[0], args.data(), vars.data());
        // Reached only when exec fails, so Run returns false.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal also counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall time including fork and exec. A failure prints the saved error output and exits the whole
// bench with 1, so one failing tool ends every comparison.
double Timed(const std::function<bool()>& action, const std::string& what)
{
    auto start = Clock::now();
    if (!action()) {
        std::fprintf(stderr, "latency_bench: %s failed:\n%s\n", what.c_str(), ReadFile(errorFile).c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Tool {
    std::string name;
    std::function<bool()> run;
    std::vector<double> seconds;
};

// Each run starts with an empty server directory; the order of the tools turns from run to run.
void Compare(const char* title, std::vector<Tool>& tools, int runs, VsftpdServer& ftp, double reference)
{
    // Rotation of the tool order: with three tools, run 0 goes 0,1,2, run 1 goes 1,2,0, and run 2
    // goes 2,0,1. Each tool goes first once in every tools.size() runs.
    for (int run = 0; run < runs; ++run)
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool& t = tools[(k + static_cast<size_t>(run)) % tools.size()];
            // Clearing the root makes every tool create its directories and files afresh. sync
            // flushes the last run's dirty pages so that writing them back is not charged to the
            // next tool.
            for (const auto& e : std::filesystem::directory_iterator(ftp.Root())) std::filesystem::remove_all(e);
            sync();
            t.seconds.push_back(Timed(t.run, t.name));
        }
    std::printf("%s (median of %d)\n", title, runs);
    // tools[0] is always ours. s / first above 1 means the other tool was slower: 4.0 s against
    // 2.0 s prints 2.00x. The MB/s figure is decimal: 67108864 bytes in 2 s gives 33.6.
    double first = Median(tools[0].seconds);
    for (const auto& t : tools) {
        double s = Median(t.seconds);
        std::printf("  %-44s %8.2f s", t.name.c_str(), s);
        if (reference > 0) std::printf("  %8.1f MB/s", reference / 1e6 / s);
        if (&t != &tools[0]) std::printf("   cobaltern is %.2fx as fast", s / first);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the following argument as the value. A missing value exits with 2, the same
        // code as other setup problems, while a failed transfer exits with 1.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "latency_bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--rtt") o.rttMs = std::stoi(next());
        else if (a == "--files") o.files = std::stoi(next());
        else if (a == "--size") o.sizeKiB = std::stoi(next());
        else if (a == "--big") o.bigMiB = std::stoi(next());
        else if (a == "--loopback") o.loopbackMiB = std::stoi(next());
        else if (a == "--runs") o.runs = std::stoi(next());
        else if (a == "--connections") o.connections = std::stoi(next());
        else if (a == "--cli") o.cli = next();
        else if (a == "--versus") o.versus = next();
        else if (a == "--only") o.only = next();
        else {
            std::fprintf(stderr, "latency_bench: unknown option %s (see the head of bench/latency_bench.cpp)\n", a.c_str());
            return 2;
        }
    }
    if (auto reason = VsftpdSkipReason(); !reason.empty()) {
        std::fprintf(stderr, "latency_bench: %s\n", reason.c_str());
        return 2;
    }
    std::string curl = FindProgram("curl"), lftp = FindProgram("lftp");
    if (curl.empty() || lftp.empty()) {
        std::fprintf(stderr, "latency_bench: curl and lftp are needed (scripts/setup.sh installs them)\n");
        return 2;
    }
    TempDir work;
    errorFile = work / "stderr.txt";
    // When empty, the setting is left out of the config, so the program's default applies.
    const std::string connections =
        o.connections > 0 ? "<ParallelTransfers>" + std::to_string(o.connections) + "</ParallelTransfers>" : "";
    const std::string ours = "cobaltern-cli upload" + (o.connections > 0 ? " (" + std::to_string(o.connections) + " connections)"
                                                                          : std::string(" (default settings)"));

    // One server and its tools, reached at host:port; tls: explicit TLS, the test CA trusted.
    struct Target {
        VsftpdServer& ftp;
        std::string host;
        bool tls;
    };
    CliEnvironment env;
    // Rewrites both the config and the netrc for one target. Tools read these when Compare runs
    // them, so every comparison has to finish before configure is called for the next target.
    auto configure = [&](const Target& t) {
        env.WriteConfig("<Overwrite>1</Overwrite><DirectoryCreation>1</DirectoryCreation>" + connections,
                        "    <Server Protocol=\"0\" Description=\"Bench\" Hostname=\"" + t.host + "\" Port=\"" +
                            std::to_string(t.ftp.Port()) + "\" UseTLS=\"" + (t.tls ? "2" : "0") +
                            "\" UsePassiveMode=\"True\" URLMask=\"https://$host$dir$file\" Username=\"" + t.ftp.User() +
                            "\" Password=\"" + t.ftp.Password() + "\"/>\n");
        // Logins go through files, not command lines that every local user can read.
        WriteFile(work / "netrc", "machine " + t.host + " login " + t.ftp.User() + " password " + t.ftp.Password() + "\n");
    };
    // Must come before the next line, which captures the variables once for every later run.
    env.SetVariable("SSL_CERT_FILE", Certificates().CaFile);
    const std::vector<std::string> cliEnv = env.Variables();
    // Uploads paths into dir on the server named Bench in the current config. cli picks which
    // build runs, so the same lambda serves --versus.
    auto cobaltern = [&](const std::vector<std::string>& paths, const std::string& dir, const std::string& cli) {
        std::vector<std::string> args = {cli,  "--config-dir", env.ConfigDir(), "upload", "--server", "Bench",
                                         "--dir", dir, "--if-exists", "overwrite", "--create-dirs", "yes",
                                         "--thumbnails", "no", "--transfer", "binary"};
        args.insert(args.end(), paths.begin(), paths.end());
        return Run(args, cliEnv);
    };
    auto url = [](const Target& t, const std::string& path) {
        return "ftp://" + t.host + ":" + std::to_string(t.ftp.Port()) + "/" + path;
    };
    // curl reads the login from the netrc written by configure. TLS runs require TLS and trust the
    // test CA.
    auto curlArgs = [&](const Target& t) {
        std::vector<std::string> a = {curl, "-s", "--ftp-create-dirs", "--netrc-file", work / "netrc"};
        if (t.tls) a.insert(a.end(), {"--ssl-reqd", "--cacert", Certificates().CaFile});
        return a;
    };
    // Writes the script anew on every call, so it follows the current target. net:max-retries 1
    // makes a broken connection fail the run instead of retrying.
    auto lftpScript = [&](const Target& t, const std::string& name, const std::string& command) {
        WriteFile(work / name, std::string("set ftp:passive-mode on\nset ftp:prefer-epsv yes\nset net:max-retries 1\n") +
                                   (t.tls ? "set ftp:ssl-force yes\nset ssl:ca-file " + Certificates().CaFile + "\n"
                                          : "set ftp:ssl-allow no\n") +
                                   "open -u " + t.ftp.User() + "," + t.ftp.Password() + " -p " +
                                   std::to_string(t.ftp.Port()) + " " + t.host + "\n" + command + "\n");
        return work / name;
    };
    // One 1 MiB random block written mib times. An existing file is reused, so an equal size asked
    // for twice costs one write.
    auto bigFile = [&](int mib) {
        std::string path = work / ("big" + std::to_string(mib) + ".bin");
        if (!std::filesystem::exists(path)) {
            std::string block = RandomData(1 << 20, 7);
            FILE* f = std::fopen(path.c_str(), "wb");
            for (int i = 0; i < mib; ++i) std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        return path;
    };
    // The second build of ours, when asked for, comes last.
    auto versus = [&](std::vector<Tool> tools, const std::function<bool()>& run) {
        if (!o.versus.empty()) tools.push_back({"cobaltern-cli " + o.versus, run, {}});
        return tools;
    };
    // t and big are copied into each lambda because Compare runs them after this call returns.
    auto bigTools = [&](const Target& t, const std::string& big) {
        return versus(std::vector<Tool>{
            {ours, [&, t, big] { return cobaltern({big}, "/ours", o.cli); }, {}},
            {"curl -T", [&, t, big] {
                 auto a = curlArgs(t);
                 a.insert(a.end(), {"-T", big, url(t, "curl/big.bin")});
                 return Run(a);
             }, {}},
            {"lftp put", [&, t, big] {
                 // mkdir succeeds every run because Compare empties the server root first.
                 return Run({lftp, "-f", lftpScript(t, "put.lftp", "mkdir lftp\nput " + big + " -o lftp/big.bin")});
             }, {}}}, [&, big] { return cobaltern({big}, "/versus", o.versus); });
    };

    VsftpdServer plain;
    if (o.only.empty() || o.only == "small" || o.only == "big") {
        DelayProxy proxy(plain.Port(), std::chrono::microseconds(o.rttMs * 500));
        Target t{plain, kProxyHost, false};
        configure(t);
        if (o.only.empty() || o.only == "small") {
            std::filesystem::create_directories(work / "small");
            std::vector<std::string> paths;
            std::string glob;
            for (int i = 0; i < o.files; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "f%04d.dat", i);
                paths.push_back(work / ("small/" + std::string(name)));
                // Seeding with the index makes each file's contents different.
                WriteFile(paths.back(), RandomData(static_cast<size_t>(o.sizeKiB) * 1024, static_cast<unsigned>(i)));
                // curl expands "{a,b,c}" into one upload per file over a single connection. The
                // URL ends in '/', so each file keeps its own name.
                glob += (glob.empty() ? "" : ",") + paths.back();
            }
            std::vector<Tool> tools = versus({
                {ours, [&] { return cobaltern(paths, "/ours", o.cli); }, {}},
                {"curl -T, one connection", [&] {
                     auto a = curlArgs(t);
                     a.insert(a.end(), {"-T", "{" + glob + "}", url(t, "curl/")});
                     return Run(a);
                 }, {}},
                {"lftp mirror -R", [&] {
                     return Run({lftp, "-f", lftpScript(t, "m1.lftp", "mirror -R " + (work / "small") + " lftp")});
                 }, {}},
                {"lftp mirror -R --parallel=2", [&] {
                     return Run({lftp, "-f", lftpScript(t, "m2.lftp", "mirror -R --parallel=2 " + (work / "small") + " lftp")});
                 }, {}}}, [&] { return cobaltern(paths, "/versus", o.versus); });
            char title[160];
            std::snprintf(title, sizeof title, "%d files of %d KiB at %d ms round-trip time", o.files, o.sizeKiB, o.rttMs);
            // Reference 0 leaves the MB/s column out, since many small files have no single size.
            Compare(title, tools, o.runs, plain, 0);
        }
        if (o.only.empty() || o.only == "big") {
            std::string big = bigFile(o.bigMiB);
            auto tools = bigTools(t, big);
            char title[160];
            std::snprintf(title, sizeof title, "one file of %d MiB at %d ms round-trip time", o.bigMiB, o.rttMs);
            // MiB converted to bytes for the MB/s column.
            Compare(title, tools, o.runs, plain, double(o.bigMiB) * (1 << 20));
        }
    }
    if (o.only.empty() || o.only == "loopback") {
        std::string big = bigFile(o.loopbackMiB);
        {
            Target t{plain, "127.0.0.1", false};
            configure(t);
            auto tools = bigTools(t, big);
            char title[160];
            std::snprintf(title, sizeof title, "one file of %d MiB on loopback, plain", o.loopbackMiB);
            Compare(title, tools, o.runs, plain, double(o.loopbackMiB) * (1 << 20));
        }
        {
            VsftpdOptions tlsOptions;
            tlsOptions.Tls = VsftpdTls::Explicit;
            // The TLS server exists only for this block, and its Root is the one cleared between
            // runs.
            VsftpdServer tls(tlsOptions);
            Target t{tls, "127.0.0.1", true};
            configure(t);
            auto tools = bigTools(t, big);
            char title[160];
            std::snprintf(title, sizeof title, "one file of %d MiB on loopback, explicit TLS", o.loopbackMiB);
            Compare(title, tools, o.runs, tls, double(o.loopbackMiB) * (1 << 20));
        }
    }
    return 0;
}
