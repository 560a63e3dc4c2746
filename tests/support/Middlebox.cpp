#include "tests/support/Middlebox.h"

#include "core/platform/FileDescriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace cobaltern::test {

namespace {

// Past this size Read stops and Run no longer polls for input, so a slow receiver pushes back on
// its sender.
constexpr size_t kMaxHeld = 1 << 20;  // bytes held per direction before reading stops

// Disables Nagle's algorithm so that small pieces such as command lines go on at once.
void NoDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Listens on an ephemeral port of 127.0.0.1.
FileDescriptor Listen(int& port)
{
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Port 0 lets the kernel choose, and getsockname then reads the chosen port back.
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.Get(), 16) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("the middlebox cannot listen on 127.0.0.1");
    port = ntohs(a.sin_port);
    return fd;
}

FileDescriptor ConnectToServer(int port)
{
    // The connect blocks, and the socket becomes non-blocking only afterwards. A failed connect
    // returns an empty descriptor, and Accept then drops the client.
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = Loopback(port);
    if (!fd || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    NoDelay(fd.Get());
    return fd;
}

}  // namespace

// Everything the relay thread works on. After construction only Run touches listeners and pipes.
struct Middlebox::Loop {
    using Clock = std::chrono::steady_clock;
    struct Direction {
        std::string held;       // read from one side, not yet written to the other
        int64_t forwarded = 0;  // bytes written to the other side
        Clock::time_point holdUntil{};  // nothing is written before
    };
    struct Pipe {
        FileDescriptor client, server;
        // Set for pipes from the control listener: their replies are rewritten and their transfer
        // commands may be held.
        bool control = false;
        bool closing = false;  // a side half-closed: what is held goes on, then both close
        // Set on a socket error or a cut. The pipe is dropped on this turn without flushing what
        // it holds.
        bool dead = false;
        Direction up, down;    // client to server, server to client
        std::string line;      // control: an incomplete reply line
        std::string command;   // control: an incomplete command line
    };
    struct Listener {
        FileDescriptor fd;
        int serverPort;
        bool control;
    };

    Middlebox& owner;
    MiddleboxOptions options;
    std::vector<Listener> listeners;
    std::vector<std::unique_ptr<Pipe>> pipes;

    Loop(Middlebox& o, const MiddleboxOptions& opts) : owner(o), options(opts) {}

    // A listener of our own for a passive port the server named; returns its port.
    int OpenDataListener(int port)
    {
        int own = 0;
        listeners.push_back({Listen(own), port, false});
        return own;
    }

    // Replies naming a passive port are rewritten to name a port of the middlebox, which gets its
    // listener before the client can see the reply.
    std::string ControlReplies(Pipe& p, const char* data, size_t size)
    {
        // A reply line split across reads waits in p.line until its newline arrives, so each line
        // is rewritten whole and the lines keep their order.
        p.line.append(data, size);
        std::string out;
        size_t nl;
        while ((nl = p.line.find('\n')) != std::string::npos) {
            std::string line = p.line.substr(0, nl + 1);
            p.line.erase(0, nl + 1);
            // For EPSV, in "229 ... (|||50000|)" the number after "(|||" is the server's port. It
            // is replaced with the relay's port, and the text from "|)" on is kept.
            if (line.rfind("229 ", 0) == 0) {
                const auto open = line.find("(|||");
                const auto close = line.find("|)", open);
                if (open != std::string::npos && close != std::string::npos) {
                    const int own = OpenDataListener(std::atoi(line.c_str() + open + 4));
                    line = line.substr(0, open + 4) + std::to_string(own) + line.substr(close);
                }
            } else if (line.rfind("227 ", 0) == 0) {
                // For PASV there are six numbers, and the last two are the port's high and low
                // byte: (127,0,0,1,195,80) names 195 * 256 + 80 = 50000. A relay port of 50001 is
                // written as 195,81 after the loopback address, and the text after the parenthesis
                // becomes CRLF.
                const auto open = line.find('(');
                int h[6];
                if (open != std::string::npos &&
                    std::sscanf(line.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) == 6) {
                    const int own = OpenDataListener(h[4] * 256 + h[5]);
                    line = line.substr(0, open) + "(127,0,0,1," + std::to_string(own / 256) + "," +
                           std::to_string(own % 256) + ")\r\n";
                }
            }
            out += line;
        }
        return out;
    }

    void HoldTransferCommands(Pipe& p, const char* data, size_t size)
    {
        // A zero hold switches this off without buffering any commands.
        if (options.HoldTransferCommands.count() == 0) return;
        p.command.append(data, size);
        size_t nl;
        while ((nl = p.command.find('\n')) != std::string::npos) {
            // Only the first five bytes are compared, without regard to case. Read has already
            // appended the command to up.held, so the hold covers it and everything after it. Each
            // later STOR or APPE moves the deadline on.
            std::string verb = p.command.substr(0, 5);
            for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (verb == "STOR " || verb == "APPE ") p.up.holdUntil = Clock::now() + options.HoldTransferCommands;
            p.command.erase(0, nl + 1);
        }
    }

    void Accept(Listener& l)
    {
        FileDescriptor client(::accept4(l.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client) return;
        NoDelay(client.Get());
        FileDescriptor server = ConnectToServer(l.serverPort);
        // Without a server connection the accepted client is not kept.
        if (!server) return;
        auto p = std::make_unique<Pipe>();
        p->client = std::move(client);
        p->server = std::move(server);
        p->control = l.control;
        // A data listener is counted and then closed after its one connection, and the closed
        // listener is removed at the end of the turn.
        if (!l.control) {
            ++owner.dataConnections_;
            l.fd.Close();  // a passive port takes one connection
        }
        pipes.push_back(std::move(p));
    }

    // The client's bytes on a data connection that is to be cut.
    bool Cutting(const Pipe& p, bool toServer) const
    {
        // The cut count is shared by all connections: once cutConnections_ reaches Cuts, later
        // data connections pass whole. A negative CutDataAfter means no cuts.
        return toServer && !p.control && options.CutDataAfter >= 0 && owner.cutConnections_ < options.Cuts;
    }

    void Read(Pipe& p, int from, Direction& d, bool fromServer)
    {
        char buf[64 * 1024];
        while (!p.closing && !p.dead && d.held.size() < kMaxHeld) {
            size_t want = sizeof buf;
            // Bytes past the cut stay unread, so that closing resets the client's side, as a box
            // that drops a connection in the middle does.
            if (Cutting(p, !fromServer))
                want = static_cast<size_t>(std::clamp<int64_t>(
                    options.CutDataAfter - d.forwarded - static_cast<int64_t>(d.held.size()), 0, static_cast<int64_t>(want)));
            // Reading is capped at what is left before the cut: CutDataAfter 100, with 60
            // forwarded and 30 held, gives 10. At 0 the rest stays unread in the socket.
            if (want == 0) return;
            const ssize_t n = ::recv(from, buf, want, 0);
            if (n < 0) {
                // Would-block and interrupt only end this read, and any other error marks the pipe
                // dead.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) p.dead = true;
                return;
            }
            if (n == 0) {
                // End of stream on either side stops reading both ways, while what is held still
                // goes on.
                p.closing = true;
                return;
            }
            if (p.control && fromServer)
                d.held += ControlReplies(p, buf, static_cast<size_t>(n));
            else
                d.held.append(buf, static_cast<size_t>(n));
            if (p.control && !fromServer) HoldTransferCommands(p, buf, static_cast<size_t>(n));
        }
    }

    void Write(Pipe& p, int to, Direction& d, bool toServer)
    {
        // Nothing goes out while a hold lasts, not even bytes that came before the command.
        if (Clock::now() < d.holdUntil) return;
        const bool cutting = Cutting(p, toServer);  // Read took no more than goes on before the cut
        while (!d.held.empty() && !p.dead) {
            // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A
            // partial send leaves the rest held.
            const ssize_t n = ::send(to, d.held.data(), d.held.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) p.dead = true;
                break;
            }
            d.held.erase(0, static_cast<size_t>(n));
            d.forwarded += n;
        }
        // Once the bytes up to the cut are through, the pipe is dropped with the client's later
        // bytes unread, and this counts as one cut.
        if (cutting && d.forwarded >= options.CutDataAfter) {
            ++owner.cutConnections_;
            p.dead = true;
        }
    }

    void Run()
    {
        while (!owner.stop_) {
            std::vector<pollfd> fds;
            // The loop wakes at least every 50 ms so that stop_ is seen, and earlier when a hold
            // ends.
            auto wake = Clock::now() + std::chrono::milliseconds(50);
            for (auto& l : listeners) fds.push_back({l.fd.Get(), static_cast<short>(l.fd ? POLLIN : 0), 0});
            for (auto& p : pipes) {
                auto events = [&](const Direction& in, const Direction& out) {
                    short e = 0;
                    if (!p->closing && in.held.size() < kMaxHeld) e |= POLLIN;
                    if (!out.held.empty()) {
                        // A held direction is not polled for writing; instead the poll timeout is
                        // shortened to the hold's end.
                        if (out.holdUntil > Clock::now())
                            wake = std::min(wake, out.holdUntil);
                        else
                            e |= POLLOUT;
                    }
                    return e;
                };
                fds.push_back({p->client.Get(), events(p->up, p->down), 0});
                fds.push_back({p->server.Get(), events(p->down, p->up), 0});
            }
            // Rounding up keeps poll from waking just before a hold ends and spinning.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, left)));
            // Accepting adds listeners and pipes: the ones polled come first.
            const size_t listened = listeners.size();
            for (size_t i = 0; i < listened; ++i)
                if (fds[i].revents & POLLIN) Accept(listeners[i]);
            // Every pipe is read and written on each turn, whether or not poll flagged it. The
            // non-blocking sockets just report would-block when there is nothing to do.
            for (auto it = pipes.begin(); it != pipes.end();) {
                Pipe& p = **it;
                // Reading both sides before writing lets bytes go on in the same turn they arrive.
                // It also sets a STOR hold before its bytes could be sent.
                Read(p, p.client.Get(), p.up, false);
                Read(p, p.server.Get(), p.down, true);
                Write(p, p.server.Get(), p.up, true);
                Write(p, p.client.Get(), p.down, false);
                // Both sockets close fully, whichever side ended.
                if (p.dead || (p.closing && p.up.held.empty() && p.down.held.empty()))
                    it = pipes.erase(it);
                else
                    ++it;
            }
            std::erase_if(listeners, [](const Listener& l) { return !l.fd; });
        }
    }
};

Middlebox::Middlebox(int serverPort, const MiddleboxOptions& options)
    : loop_(std::make_unique<Loop>(*this, options))
{
    // The control listener is in place before the thread starts, and Listen fills port_ for
    // Port().
    loop_->listeners.push_back({Listen(port_), serverPort, true});
    thread_ = std::thread([this] { loop_->Run(); });
}

Middlebox::~Middlebox()
{
    // The loop checks stop_ at least every 50 ms, so join returns soon after this. The remaining
    // pipes and listeners are destroyed with loop_.
    stop_ = true;
    thread_.join();
}

}  // namespace cobaltern::test
