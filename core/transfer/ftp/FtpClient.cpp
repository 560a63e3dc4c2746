#include "core/transfer/ftp/FtpClient.h"

#include "core/i18n/Translation.h"
#include "core/platform/FileDescriptor.h"
#include "core/transfer/TransferErrors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cobaltern {

namespace {

// What a connection was doing when it failed, as the error texts name it.
// TRANSLATORS: completes "Connection error while %s" and "Timed out %s data".
constexpr const char* Sending = TrNoop("sending");
// TRANSLATORS: completes "Connection error while %s" and "Timed out %s data".
constexpr const char* Receiving = TrNoop("receiving");

// Writes of this size keep the pipe full, and the buffer stays in the processor's cache between
// reading the file and sending it. On loopback against vsftpd, plain writes were faster than
// sendfile() in chunks of megabytes; over TLS 128 KiB beat 1 MiB slightly.
constexpr size_t kTransferBuffer = 128 << 10;
constexpr size_t kMaxReplyLine = 64 * 1024;
// A reply (with the preliminary replies before it) larger than this is no honest reply: an endless
// one would otherwise fill the memory.
constexpr size_t kMaxReplyLines = 1000;
constexpr size_t kMaxReplyBytes = 256 * 1024;
// A directory listing: a million entries fit; a server that never ends one cannot fill the memory.
constexpr size_t kMaxListingBytes = 128 * 1024 * 1024;
constexpr auto kQuitTimeout = std::chrono::seconds(2);
constexpr auto kPollSlice = std::chrono::milliseconds(100);

struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
struct SessionFree {
    void operator()(SSL_SESSION* p) const { SSL_SESSION_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

std::string OpenSslErrors()
{
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

// Writing to a socket the peer has closed raises SIGPIPE, which would end the program. While an
// operation runs, the signal is blocked in this thread and a pending one is taken back afterwards.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
            timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{}, old_{};
};

std::string Printable(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = '?';
    return out;
}

std::string AddressText(const sockaddr_storage& addr)
{
    char buf[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, buf, sizeof buf);
    else if (addr.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, buf, sizeof buf);
    return buf;
}

void SetPort(sockaddr_storage& addr, int port)
{
    if (addr.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(static_cast<uint16_t>(port));
}

bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

bool IsIpAddress(const std::string& host)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string Fingerprint(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        if (i) out += ':';
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string NameText(X509_NAME* name)
{
    if (!name) return {};
    char buf[512];
    X509_NAME_oneline(name, buf, sizeof buf);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The client

struct FtpClient::Impl {
    FtpClient& self;
    explicit Impl(FtpClient& s) : self(s) {}

    // Sockets another thread may shut down to end a blocked operation.
    enum Slot { ControlSlot, DataSlot, ListenSlot, SlotCount };
    struct AbortableSockets {
        std::mutex mutex;
        int fds[SlotCount] = {-1, -1, -1};
        bool aborted = false;
        void Set(Slot slot, int fd)
        {
            std::lock_guard lock(mutex);
            if (aborted && fd >= 0) ::shutdown(fd, SHUT_RDWR);
            fds[slot] = fd;
        }
        void Abort()
        {
            std::lock_guard lock(mutex);
            aborted = true;
            for (int fd : fds)
                if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        bool Aborted()
        {
            std::lock_guard lock(mutex);
            return aborted;
        }
        void Reset()
        {
            std::lock_guard lock(mutex);
            aborted = false;
        }
    } sockets;

    // A socket, plain or with TLS, registered in its slot while open.
    class Channel {
    public:
        Channel(Impl& owner, Slot slot) : owner_(owner), slot_(slot) {}
        ~Channel() { Close(); }
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        void Attach(FileDescriptor fd)
        {
            Close();
            fd_ = std::move(fd);
            owner_.sockets.Set(slot_, fd_.Get());
        }
        void Close()
        {
            if (!fd_) return;
            owner_.sockets.Set(slot_, -1);
            ssl.reset();
            fd_.Close();
        }
        int Fd() const { return fd_.Get(); }
        bool Open() const { return static_cast<bool>(fd_); }

        void Write(const char* data, size_t size)
        {
            while (size > 0) {
                if (ssl) {
                    ERR_clear_error();
                    errno = 0;  // OpenSSL leaves it alone unless a system call failed
                    size_t n = 0;
                    int r = SSL_write_ex(ssl.get(), data, size, &n);
                    if (r <= 0) owner_.ThrowIo(ssl.get(), r, Sending);
                    data += n;
                    size -= n;
                } else {
                    ssize_t n = ::send(fd_.Get(), data, size, MSG_NOSIGNAL);
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        owner_.ThrowErrno(Sending);
                    }
                    data += n;
                    size -= static_cast<size_t>(n);
                }
            }
        }
        // 0 at the end of the stream.
        size_t Read(char* data, size_t size)
        {
            for (;;) {
                if (ssl) {
                    ERR_clear_error();
                    errno = 0;  // OpenSSL leaves it alone unless a system call failed
                    size_t n = 0;
                    int r = SSL_read_ex(ssl.get(), data, size, &n);
                    if (r > 0) return n;
                    int err = SSL_get_error(ssl.get(), r);
                    if (err == SSL_ERROR_ZERO_RETURN) return 0;
                    if (err == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_error() == 0) return 0;
                    owner_.ThrowIo(ssl.get(), r, Receiving);
                }
                ssize_t n = ::recv(fd_.Get(), data, size, 0);
                if (n >= 0) return static_cast<size_t>(n);
                if (errno == EINTR) continue;
                owner_.ThrowErrno(Receiving);
            }
        }
        // Ends TLS with close_notify, then reads until the peer has closed before the socket is
        // closed: closing with unread data in the receive buffer (TLS 1.3 session tickets) would
        // send a reset, and the server could lose the end of what it had not yet read. Returns
        // ECONNRESET when the peer, or a box on the way, reset the connection instead of closing
        // it: what it had not yet read is lost, else 0.
        int Finish()
        {
            if (!fd_) return 0;
            bool peerClosed = false;
            int reset = 0;
            if (ssl) {
                ERR_clear_error();
                int r = SSL_shutdown(ssl.get());
                if (r == 1) {
                    peerClosed = true;
                } else if (r == 0) {
                    char buf[4096];
                    for (;;) {
                        size_t n = 0;
                        ERR_clear_error();
                        errno = 0;
                        int rr = SSL_read_ex(ssl.get(), buf, sizeof buf, &n);
                        if (rr > 0) continue;
                        int err = SSL_get_error(ssl.get(), rr);
                        peerClosed = err == SSL_ERROR_ZERO_RETURN;
                        if (err == SSL_ERROR_SYSCALL && errno == ECONNRESET) reset = ECONNRESET;
                        break;
                    }
                }
                ERR_clear_error();
            }
            if (!peerClosed) {
                ::shutdown(fd_.Get(), SHUT_WR);
                char buf[4096];
                ssize_t n;
                while ((n = ::recv(fd_.Get(), buf, sizeof buf, 0)) > 0) {
                }
                if (n < 0 && errno == ECONNRESET) reset = ECONNRESET;
            }
            Close();
            return reset;
        }

        // Ends TLS with close_notify and the stream with FIN, and closes without waiting for the peer's
        // end: for a connection where nothing is left to read.
        void Leave()
        {
            if (!fd_) return;
            if (ssl) {
                ERR_clear_error();
                SSL_shutdown(ssl.get());
                ERR_clear_error();
            }
            ::shutdown(fd_.Get(), SHUT_WR);
            Close();
        }

        SslPtr ssl;

    private:
        Impl& owner_;
        Slot slot_;
        FileDescriptor fd_;
    };

    FtpConnectOptions options;
    Channel control{*this, ControlSlot};
    std::string readBuffer;
    std::atomic<bool> connected{false};
    sockaddr_storage peer{};
    sockaddr_storage local{};
    std::string tlsHost;  // the host the control connection went to

    SslCtxPtr ctx;
    std::deque<SessionPtr> sessions;  // newest at the back
    std::string controlFingerprint;
    bool protectedData = false;

    std::optional<FtpTransferType> type;      // the server's
    std::optional<FtpTransferType> nextType;  // the next transfer's, when the server still has another
    std::optional<bool> restart;
    bool epsvWorks = true;
    bool eprtWorks = true;
    std::vector<std::string> features;
    bool featuresKnown = false;  // FEAT was asked on this connection
    size_t unreadReplies = 0;    // of commands whose answer does not matter, read before the next reply
    std::vector<char> buffer;

    std::mutex opMutex;
    std::atomic<std::thread::id> busyThread{};

    // ---- errors

    [[noreturn]] void ThrowErrno(const char* what)
    {
        int e = errno;
        if (sockets.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
        if (e == EAGAIN || e == EWOULDBLOCK)
            throw FtpSocketError(Format(Tr("Timed out %s data: the server did not respond."), {Tr(what)}));
        throw FtpSocketError(Format(Tr("Connection error while %s: %s"), {Tr(what), std::strerror(e)}));
    }
    [[noreturn]] void ThrowIo(SSL* ssl, int r, const char* what)
    {
        int err = SSL_get_error(ssl, r);
        if (err == SSL_ERROR_SYSCALL && errno != 0) ThrowErrno(what);
        if (sockets.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
        std::string detail = OpenSslErrors();
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
            throw FtpSocketError(Format(Tr("Timed out %s data: the server did not respond."), {Tr(what)}));
        throw FtpSocketError(Format(Tr("Connection error while %s (TLS): %s"),
                                    {Tr(what), detail.empty() ? Tr("the connection was closed.") : detail}));
    }

    void Trace(const std::string& line)
    {
        if (self.OnTrace) self.OnTrace(line);
    }

    // ---- sockets

    void SetTimeouts(int fd)
    {
        timeval tv{};
        auto ms = options.Timeout.count();
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }

    using Clock = std::chrono::steady_clock;
    Clock::time_point Deadline() const { return Clock::now() + options.Timeout; }

    // Waits in short slices so that an abort from another thread is seen even where shutdown()
    // does not wake the wait (a connect in progress).
    bool WaitFor(int fd, short events, Clock::time_point deadline)
    {
        for (;;) {
            if (sockets.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) return false;
            pollfd p{fd, events, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kPollSlice)).count()));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }
    bool WaitFor(int fd, short events) { return WaitFor(fd, events, Deadline()); }

    // Connects the channel to one address; false with errno set on failure.
    bool ConnectTo(Channel& channel, const sockaddr* addr, socklen_t len)
    {
        bool pending = false;
        return BeginConnect(channel, addr, len, pending) && (!pending || EndConnect(channel));
    }

    // Starts connecting the channel; pending when the connection is still being made (EndConnect
    // waits for it). False with errno set on failure.
    bool BeginConnect(Channel& channel, const sockaddr* addr, socklen_t len, bool& pending)
    {
        pending = false;
        FileDescriptor fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return false;
        channel.Attach(std::move(fd));
        if (::connect(channel.Fd(), addr, len) != 0) {
            if (errno != EINPROGRESS) return false;
            pending = true;
            return true;
        }
        Connected(channel.Fd());
        return true;
    }

    bool EndConnect(Channel& channel)
    {
        int s = channel.Fd();
        if (!WaitFor(s, POLLOUT)) {
            errno = ETIMEDOUT;
            return false;
        }
        int err = 0;
        socklen_t errLen = sizeof err;
        getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLen);
        if (err != 0) {
            errno = err;
            return false;
        }
        Connected(s);
        return true;
    }

    // Socket buffers are left to the kernel's autotuning, which grows them as a long link needs.
    void Connected(int s)
    {
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
        SetTimeouts(s);
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void ConnectControl(const std::string& host, int port)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::string service = std::to_string(port);
        int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (gai != 0)
            throw FtpSocketError(Format(Tr("Could not find the server \"%s\": %s"), {Printable(host), gai_strerror(gai)}));
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, freeaddrinfo);
        int lastError = 0;
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            if (ConnectTo(control, ai->ai_addr, ai->ai_addrlen)) {
                socklen_t len = sizeof peer;
                getpeername(control.Fd(), reinterpret_cast<sockaddr*>(&peer), &len);
                len = sizeof local;
                getsockname(control.Fd(), reinterpret_cast<sockaddr*>(&local), &len);
                return;
            }
            lastError = errno;
            control.Close();
            if (sockets.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
        }
        throw FtpSocketError(Format(Tr("Could not connect to %s:%s: %s"), {Printable(host), service, std::strerror(lastError)}));
    }

    // ---- TLS

    static int ExIndex()
    {
        static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return index;
    }

    // Every session the server hands out (at the end of a TLS 1.2 handshake, or in TLS 1.3 tickets
    // that arrive later on any connection) is kept for the next data connection.
    static int NewSession(SSL* ssl, SSL_SESSION* session)
    {
        auto* impl = static_cast<Impl*>(SSL_get_ex_data(ssl, ExIndex()));
        if (!impl) return 0;
        impl->sessions.emplace_back(session);
        while (impl->sessions.size() > 8) impl->sessions.pop_front();
        return 1;
    }

    SSL_CTX* Context()
    {
        if (ctx) return ctx.get();
        ctx.reset(SSL_CTX_new(TLS_client_method()));
        if (!ctx) throw FtpTlsError(Format(Tr("Could not set up TLS: %s"), {OpenSslErrors()}));
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(ctx.get());
        // Verification runs during the handshake; its result is judged afterwards, so that the
        // user can be asked about a certificate that fails it.
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(ctx.get(), &Impl::NewSession);
        SSL_CTX_set_mode(ctx.get(), SSL_MODE_AUTO_RETRY);
        // Servers often end a listing without close_notify; the final reply tells whether it is whole.
        SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        return ctx.get();
    }

    // A session for a data connection. TLS 1.3 tickets are single-use, so one is taken away;
    // a TLS 1.2 session may be resumed again and again.
    SSL_SESSION* TakeSession(SessionPtr& holder)
    {
        while (!sessions.empty()) {
            SSL_SESSION* s = sessions.back().get();
            if (!SSL_SESSION_is_resumable(s)) {
                sessions.pop_back();
                continue;
            }
            if (SSL_SESSION_get_protocol_version(s) == TLS1_3_VERSION) {
                holder = std::move(sessions.back());
                sessions.pop_back();
                return holder.get();
            }
            return s;
        }
        return nullptr;
    }

    void StartTls(Channel& channel, bool isControl)
    {
        SslPtr ssl(SSL_new(Context()));
        if (!ssl) throw FtpTlsError(Format(Tr("Could not set up TLS: %s"), {OpenSslErrors()}));
        SSL_set_ex_data(ssl.get(), ExIndex(), this);
        SSL_set_fd(ssl.get(), channel.Fd());
        if (IsIpAddress(tlsHost)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), tlsHost.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl.get(), tlsHost.c_str());
            SSL_set1_host(ssl.get(), tlsHost.c_str());
        }
        SessionPtr used;
        if (!isControl)
            if (SSL_SESSION* s = TakeSession(used)) SSL_set_session(ssl.get(), s);
        ERR_clear_error();
        errno = 0;
        int r = SSL_connect(ssl.get());
        if (r != 1) {
            int err = SSL_get_error(ssl.get(), r);
            if (sockets.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
            if (err == SSL_ERROR_SYSCALL && errno != 0) ThrowErrno(TrNoop("setting up TLS"));
            std::string detail = OpenSslErrors();
            throw FtpTlsError(detail.empty() ? Tr("The TLS handshake failed.") : Format(Tr("The TLS handshake failed: %s"), {detail}));
        }
        X509Ptr cert(SSL_get1_peer_certificate(ssl.get()));
        if (!cert) throw FtpTlsError(Tr("The server sent no certificate."));
        std::string fingerprint = Fingerprint(cert.get());
        if (isControl) {
            long verify = SSL_get_verify_result(ssl.get());
            if (verify != X509_V_OK) {
                FtpCertificate info;
                info.Host = tlsHost;
                info.Port = ntohs(peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(peer).sin_port
                                                            : reinterpret_cast<sockaddr_in6&>(peer).sin6_port);
                info.Fingerprint = fingerprint;
                info.Subject = NameText(X509_get_subject_name(cert.get()));
                info.Issuer = NameText(X509_get_issuer_name(cert.get()));
                info.Problem = X509_verify_cert_error_string(verify);
                if (!self.OnUntrustedCertificate || !self.OnUntrustedCertificate(info))
                    throw FtpTlsError(Format(Tr("The server's certificate was not accepted (%s)."), {info.Problem}));
            }
            controlFingerprint = fingerprint;
        } else if (!SSL_session_reused(ssl.get()) && fingerprint != controlFingerprint) {
            // A data connection that did not resume the control connection's session must at least
            // come from the server whose certificate was checked.
            throw FtpTlsError(Tr("The data connection presented a different certificate than the server."));
        }
        channel.ssl = std::move(ssl);
    }

    // ---- control connection

    void CloseControl()
    {
        connected = false;
        control.Close();
        readBuffer.clear();
        unreadReplies = 0;
    }

    void EnsureConnected()
    {
        if (!connected) throw FtpSocketError(Tr(UploadErrors::ConnectionLost));
    }

    void CheckArgument(const std::string& command)
    {
        if (command.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return;
        std::string verb = command.substr(0, command.find(' '));
        if (verb == "PASS") throw Error(Tr("The password contains a line break and cannot be sent to the server."));
        if (verb == "USER")
            throw Error(Tr("The user name or host name contains a line break and cannot be sent to the server."));
        throw Error(Format(Tr("The name \"%s\" contains a line break or a null character and cannot be sent to the server."),
                           {Printable(command.substr(std::min(command.size(), verb.size() + 1)))}));
    }

    void Send(const std::string& command)
    {
        CheckArgument(command);
        Trace("> " + (command.rfind("PASS ", 0) == 0 ? std::string("PASS ***") : command));
        std::string line = command + "\r\n";
        try {
            control.Write(line.data(), line.size());
        } catch (const FtpSocketError&) {
            CloseControl();
            throw;
        }
    }

    // What one reply may still take: the time-out counts for the whole reply, so that a server
    // sending a line now and then cannot keep a command waiting for ever.
    struct ReplyBudget {
        Clock::time_point deadline;
        size_t lines = kMaxReplyLines;
        size_t bytes = kMaxReplyBytes;
    };

    std::string ReadLine(ReplyBudget& budget)
    {
        for (;;) {
            auto nl = readBuffer.find('\n');
            if (nl != std::string::npos) {
                if (budget.lines == 0 || nl + 1 > budget.bytes)
                    throw FtpSocketError(Format(Tr("The server's reply is too long (more than %d lines or %d KiB)."),
                                                {std::to_string(kMaxReplyLines), std::to_string(kMaxReplyBytes / 1024)}));
                --budget.lines;
                budget.bytes -= nl + 1;
                std::string line = readBuffer.substr(0, nl);
                readBuffer.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (readBuffer.size() > kMaxReplyLine)
                throw FtpSocketError(Format(Tr("The server's reply line is too long (more than %d KiB)."),
                                            {std::to_string(kMaxReplyLine / 1024)}));
            // Text TLS has already decrypted is not seen by poll().
            if (!(control.ssl && SSL_pending(control.ssl.get()) > 0) &&
                !WaitFor(control.Fd(), POLLIN, budget.deadline))
                throw FtpSocketError(Format(Tr("Timed out %s data: the server did not respond."), {Tr(Receiving)}));
            char buf[4096];
            size_t n = control.Read(buf, sizeof buf);
            if (n == 0) throw FtpSocketError(Tr(UploadErrors::ConnectionLost));
            readBuffer.append(buf, n);
        }
    }

    FtpReply ReadReply(ReplyBudget& budget)
    {
        try {
            FtpReply reply;
            std::string line = ReadLine(budget);
            Trace("< " + line);
            reply.Lines.push_back(line);
            auto code = ReplyCode(line);
            if (!code) throw FtpSocketError(Tr(UploadErrors::UnexpectedReply));
            reply.Code = *code;
            if (line.size() > 3 && line[3] == '-') {
                std::string end = line.substr(0, 3) + " ";
                do {
                    line = ReadLine(budget);
                    Trace("< " + line);
                    reply.Lines.push_back(line);
                } while (line.compare(0, 4, end) != 0 && line != end.substr(0, 3));
            }
            return reply;
        } catch (const FtpSocketError&) {
            CloseControl();
            throw;
        }
    }
    void ReadUnreadReplies()
    {
        for (; unreadReplies > 0; --unreadReplies) {
            ReplyBudget budget{Deadline()};
            ReadReply(budget);
        }
    }
    FtpReply ReadReply()
    {
        ReadUnreadReplies();
        ReplyBudget budget{Deadline()};
        return ReadReply(budget);
    }

    FtpReply Command(const std::string& command)
    {
        Send(command);
        return ReadReply();
    }

    [[noreturn]] static void Refused(const FtpReply& reply)
    {
        throw FtpReplyError(reply.Code, reply.Lines.empty() ? Tr(UploadErrors::UnexpectedReply)
                                                            : reply.Lines.back());
    }

    FtpReply Expect(const std::string& command, std::initializer_list<int> codes)
    {
        FtpReply reply = Command(command);
        if (std::find(codes.begin(), codes.end(), reply.Code) == codes.end()) Refused(reply);
        return reply;
    }

    // Sizes and restart markers count octets only in binary mode: in ASCII mode some servers refuse
    // SIZE and REST, others count converted line ends. A resume offset must be an octet count.
    void EnsureBinary()
    {
        if (type == FtpTransferType::Binary) return;
        Expect("TYPE I", {200});
        type = FtpTransferType::Binary;
    }

    // The type the next transfer is made in.
    std::optional<FtpTransferType> TransferType() const { return nextType ? nextType : type; }

    // Sends a command that prepares a data connection (EPSV, PASV, EPRT, PORT), with the transfer
    // type in front of it when that is to change: one round trip for both. Both replies are read
    // whatever the first says, so that the next reply read is the next command's.
    FtpReply PrepareData(const std::string& command)
    {
        const std::optional<FtpTransferType> wanted = nextType;
        nextType.reset();
        if (!wanted || wanted == type) return Command(command);
        CheckArgument(command);
        Send(wanted == FtpTransferType::Ascii ? "TYPE A" : "TYPE I");
        Send(command);
        FtpReply typeReply = ReadReply();
        FtpReply reply = ReadReply();
        if (typeReply.Code != 200) Refused(typeReply);
        type = wanted;
        return reply;
    }

    // ---- connect and login

    void Connect(const FtpConnectOptions& o)
    {
        if (connected) return;
        sockets.Reset();
        options = o;
        sessions.clear();
        controlFingerprint.clear();
        protectedData = false;
        type.reset();
        nextType.reset();
        restart.reset();
        epsvWorks = eprtWorks = true;
        features.clear();
        featuresKnown = false;
        readBuffer.clear();

        bool viaProxy = o.ProxyType != FtpProxyType::None && o.ProxyType != FtpProxyType::Transparent &&
                        !o.ProxyHost.empty();
        tlsHost = viaProxy ? o.ProxyHost : o.Host;
        try {
            ConnectControl(tlsHost, viaProxy ? (o.ProxyPort > 0 ? o.ProxyPort : 21) : o.Port);
            if (o.Tls == FtpTlsMode::Implicit) StartTls(control, true);
            // "120 ready in a minute" may come before the greeting, but not for ever.
            ReplyBudget budget{Deadline()};
            FtpReply greeting = ReadReply(budget);
            while (greeting.Code >= 100 && greeting.Code < 200) greeting = ReadReply(budget);
            if (greeting.Code != 220) Refused(greeting);
            if (o.Tls == FtpTlsMode::Require || o.Tls == FtpTlsMode::Explicit) {
                FtpReply auth = Command("AUTH TLS");
                if (auth.Code != 234) {
                    FtpReply ssl = Command("AUTH SSL");
                    if (ssl.Code == 234 || ssl.Code == 334) auth = ssl;
                }
                if (auth.Code == 234 || auth.Code == 334)
                    StartTls(control, true);
                else if (o.Tls == FtpTlsMode::Require)
                    throw FtpReplyError(auth.Code, Format(Tr("The server does not support TLS: %s"), {auth.Lines.back()}));
            }
            connected = true;
        } catch (...) {
            CloseControl();
            throw;
        }
    }

    // With askFeatures, FEAT goes out with USER: servers answer it alike before the login, and so
    // it costs no round trip of its own. One that wants a login first is asked again after it.
    void UserPass(const std::string& user, const std::string& password, bool askFeatures = false)
    {
        FtpReply reply;
        if (askFeatures && !featuresKnown) {
            CheckArgument("USER " + user);
            Send("USER " + user);
            Send("FEAT");
            reply = ReadReply();
            if (reply.Code == 230 || reply.Code == 331 || reply.Code == 332) {
                FtpReply feat = ReadReply();
                if (feat.Code == 211) {
                    features = ParseFeatures(feat);
                    featuresKnown = true;
                }
            } else {
                // The refusal is reported now; FEAT's answer is read only if the connection is used on.
                ++unreadReplies;
            }
        } else {
            reply = Command("USER " + user);
        }
        if (reply.Code == 230) return;
        if (reply.Code != 331 && reply.Code != 332) Refused(reply);
        Expect("PASS " + password, {230, 202});
    }

    void Login()
    {
        const auto& o = options;
        type.reset();  // a new login resets the server's transfer type
        std::string host = o.Host + (o.Port != 21 ? ":" + std::to_string(o.Port) : std::string());
        auto proxyLogin = [&] {
            if (!o.ProxyUsername.empty()) UserPass(o.ProxyUsername, o.ProxyPassword);
        };
        switch (o.ProxyType) {
        // Only a direct connection asks the server itself for its features before the login.
        case FtpProxyType::None: UserPass(o.Username, o.Password, true); break;
        case FtpProxyType::UserSite:
            proxyLogin();
            UserPass(o.Username + "@" + host, o.Password);
            break;
        case FtpProxyType::Site:
            proxyLogin();
            Expect("SITE " + host, {200, 220, 230, 250});
            UserPass(o.Username, o.Password);
            break;
        case FtpProxyType::Open:
            proxyLogin();
            Expect("OPEN " + host, {200, 220, 230, 250});
            UserPass(o.Username, o.Password);
            break;
        case FtpProxyType::UserPass:
            UserPass(o.Username + "@" + o.ProxyUsername + "@" + host,
                     o.ProxyPassword.empty() ? o.Password : o.Password + "@" + o.ProxyPassword);
            break;
        case FtpProxyType::Transparent:
            proxyLogin();
            UserPass(o.Username, o.Password);
            break;
        }
        if (control.ssl) {
            // Sent together; both replies are read before either is judged.
            Send("PBSZ 0");
            Send("PROT P");
            FtpReply pbsz = ReadReply();
            FtpReply prot = ReadReply();
            if (pbsz.Code != 200) Refused(pbsz);
            if (prot.Code != 200) Refused(prot);
            protectedData = true;
        }
        // Its answer changes nothing: it is read with the next command's.
        if (HasFeature("UTF8")) {
            Send("OPTS UTF8 ON");
            ++unreadReplies;
        }
    }

    bool HasFeature(const std::string& name)
    {
        if (!featuresKnown) {
            features = ParseFeatures(Command("FEAT"));
            featuresKnown = true;
        }
        return std::find(features.begin(), features.end(), name) != features.end();
    }

    // ---- data connections

    struct DataChannel {
        explicit DataChannel(Impl& owner) : channel(owner, DataSlot), listener(owner, ListenSlot) {}
        Channel channel;
        Channel listener;  // active mode: waits for the server's connection
    };

    // The server's address for a passive data connection (EPSV, else PASV).
    sockaddr_storage PassiveAddress()
    {
        sockaddr_storage target = peer;
        int port = -1;
        if (epsvWorks) {
            FtpReply reply = PrepareData("EPSV");
            if (reply.Code == 229) {
                auto epsv = ParseEpsvReply(reply.Lines.back());
                if (!epsv) throw FtpReplyError(reply.Code, Tr(UploadErrors::UnexpectedReply));
                port = *epsv;
            } else if (reply.Code >= 500) {
                epsvWorks = false;
            } else {
                Refused(reply);
            }
        }
        if (port < 0) {
            FtpReply reply = PrepareData("PASV");
            if (reply.Code != 227) Refused(reply);
            auto pasv = ParsePasvReply(reply.Lines.back());
            if (!pasv) throw FtpReplyError(reply.Code, Tr(UploadErrors::UnexpectedReply));
            // The data connection goes to the server the control connection reached, whatever
            // address the reply names: a hostile server could otherwise have the file sent to a
            // third host, and one behind NAT names an address that cannot be reached.
            port = *pasv;
        }
        SetPort(target, port);
        return target;
    }

    [[noreturn]] void DataConnectionFailed(DataChannel& data, const sockaddr_storage& target, int error)
    {
        data.channel.Close();
        if (sockets.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
        int port = ntohs(target.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(target).sin_port
                                                     : reinterpret_cast<const sockaddr_in6&>(target).sin6_port);
        throw FtpSocketError(Format(Tr("Could not open the data connection to %s:%d: %s"),
                                    {AddressText(target), std::to_string(port), std::strerror(error)}));
    }

    void OpenActive(DataChannel& data)
    {
        sockaddr_storage addr = local;
        SetPort(addr, 0);
        socklen_t len = addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        FileDescriptor fd(::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd.Get(), 1) != 0)
            ThrowErrno(TrNoop("opening a port for the data connection"));
        data.listener.Attach(std::move(fd));
        getsockname(data.listener.Fd(), reinterpret_cast<sockaddr*>(&addr), &len);
        int port = ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(addr).sin_port
                                                   : reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
        std::string ip = AddressText(addr);
        if (eprtWorks) {
            FtpReply reply = PrepareData("EPRT |" + std::string(addr.ss_family == AF_INET ? "1" : "2") + "|" + ip +
                                         "|" + std::to_string(port) + "|");
            if (reply.Code == 200) return;
            if (reply.Code < 500 || addr.ss_family != AF_INET) Refused(reply);
            eprtWorks = false;
        }
        std::string hp = ip;
        std::replace(hp.begin(), hp.end(), '.', ',');
        FtpReply reply = PrepareData("PORT " + hp + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
        if (reply.Code != 200) Refused(reply);
    }

    // Opens the data connection and sends the transfer command; CompleteDataConnection then
    // accepts the server's connection in active mode and sets up TLS once the server has agreed.
    void StartTransfer(DataChannel& data, const std::string& command)
    {
        if (options.Passive) {
            sockaddr_storage target = PassiveAddress();
            socklen_t len = target.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            bool pending = false;
            if (!BeginConnect(data.channel, reinterpret_cast<sockaddr*>(&target), len, pending))
                DataConnectionFailed(data, target, errno);
            // The command goes out while the connection is being made: both take one round trip
            // together instead of one each.
            Send(command);
            if (pending && !EndConnect(data.channel)) {
                int e = errno;
                // The server now waits for a data connection that will not come and answers only
                // when it gives up: this control connection is of no more use.
                CloseControl();
                DataConnectionFailed(data, target, e);
            }
        } else {
            OpenActive(data);
            Send(command);
        }
        FtpReply reply = ReadReply();
        if (reply.Code != 125 && reply.Code != 150) Refused(reply);
    }

    void CompleteDataConnection(DataChannel& data)
    {
        if (!options.Passive) {
            if (!WaitFor(data.listener.Fd(), POLLIN))
                throw FtpSocketError(Tr("The server did not open the data connection."));
            sockaddr_storage from{};
            socklen_t len = sizeof from;
            FileDescriptor fd(::accept4(data.listener.Fd(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC));
            if (!fd) ThrowErrno(TrNoop("accepting the data connection"));
            // Only the server may connect: anyone else who found the port could feed or take our data.
            if (!SameHost(from, peer))
                throw FtpSocketError(Format(Tr("A data connection came from %s instead of the server."), {AddressText(from)}));
            SetTimeouts(fd.Get());
            data.channel.Attach(std::move(fd));
            data.listener.Close();
        }
        if (protectedData) StartTls(data.channel, false);
    }

    // After a failed data transfer: the server's reply on the control connection usually says why.
    [[noreturn]] void FailTransfer(DataChannel& data, const std::exception_ptr& error)
    {
        data.channel.Close();
        data.listener.Close();
        if (connected && !sockets.Aborted()) {
            try {
                FtpReply reply = ReadReply();
                if (reply.Code >= 400) Refused(reply);
            } catch (const FtpReplyError&) {
                throw;
            } catch (const std::exception&) {
            }
        }
        std::rethrow_exception(error);
    }

    // Sends size bytes of the file from offset; returns when all were written.
    void SendFile(Channel& channel, int file, int64_t offset, int64_t size, bool ascii)
    {
        int64_t sent = 0;
        auto progress = [&] {
            if (self.OnProgress) self.OnProgress(sent);
        };
        if (buffer.size() < kTransferBuffer) buffer.resize(kTransferBuffer);
        std::string converted;
        bool lastWasCr = false;
        off_t pos = offset;
        if (!ascii && !channel.ssl) {
            // Plain binary data goes from the page cache to the socket without a copy of ours.
            while (sent < size) {
                ssize_t n = ::sendfile(channel.Fd(), file, &pos,
                                       static_cast<size_t>(std::min<int64_t>(size - sent, kTransferBuffer)));
                if (n < 0) {
                    if (errno == EINTR) continue;
                    // A file system sendfile cannot read from: the loop below copies.
                    if ((errno == EINVAL || errno == ENOSYS) && sent == 0) break;
                    if (errno == EIO) throw Error(Format(Tr("Could not read the local file: %s"), {std::strerror(errno)}));
                    ThrowErrno(Sending);
                }
                if (n == 0) throw Error(Tr("The local file became shorter while it was being uploaded."));
                sent += n;
                progress();
            }
        }
        while (sent < size) {
            size_t want = static_cast<size_t>(std::min<int64_t>(size - sent, ascii ? kTransferBuffer / 2 : kTransferBuffer));
            ssize_t n = ::pread(file, buffer.data(), want, pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error(Format(Tr("Could not read the local file: %s"), {std::strerror(errno)}));
            }
            if (n == 0) throw Error(Tr("The local file became shorter while it was being uploaded."));
            pos += n;
            if (ascii) {
                // Text files go out with CRLF line ends; a CRLF already there stays as it is.
                converted.clear();
                for (ssize_t i = 0; i < n; ++i) {
                    char c = buffer[static_cast<size_t>(i)];
                    if (c == '\n' && !lastWasCr) converted += '\r';
                    converted += c;
                    lastWasCr = c == '\r';
                }
                channel.Write(converted.data(), converted.size());
            } else {
                channel.Write(buffer.data(), static_cast<size_t>(n));
            }
            sent += n;
            progress();
        }
    }

    int64_t Store(const std::string& localPath, int64_t offset, const std::string& remoteName, bool append)
    {
        EnsureConnected();
        std::string command = (append ? "APPE " : "STOR ") + remoteName;
        CheckArgument(command);
        FileDescriptor file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) throw Error(Format(Tr("Could not open \"%s\": %s"), {localPath, std::strerror(errno)}));
        struct stat st{};
        if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw Error(Format(Tr("\"%s\" is not a readable file."), {localPath}));
        int64_t size = st.st_size;
        if (offset < 0 || offset > size)
            throw Error(Format(Tr("Cannot resume \"%s\" at byte %d: the local file is only %d bytes long."),
                               {localPath, std::to_string(offset), std::to_string(size)}));
        DataChannel data(*this);
        const bool ascii = TransferType() == FtpTransferType::Ascii;
        // Not a byte goes out before the server has answered the command: a server that takes the
        // passive connection at once reads data or an end arriving before the command as the
        // client gone away, and then waits for another connection. TCP keeps no order between
        // two connections, and boxes on the way or a resent segment let the data come first.
        StartTransfer(data, command);
        try {
            CompleteDataConnection(data);
            SendFile(data.channel, file.Get(), offset, size - offset, ascii);
            // The server's reply may still confirm the short file it got.
            if (int e = data.channel.Finish()) {
                errno = e;
                ThrowErrno(Sending);
            }
        } catch (...) {
            FailTransfer(data, std::current_exception());
        }
        FtpReply done = ReadReply();
        if (done.Code != 226 && done.Code != 250) Refused(done);
        return size;
    }

    std::vector<std::string> List(const std::string& command)
    {
        EnsureConnected();
        CheckArgument(command);
        DataChannel data(*this);
        StartTransfer(data, command);
        std::string text;
        try {
            CompleteDataConnection(data);
            char buf[16384];
            while (size_t n = data.channel.Read(buf, sizeof buf)) {
                if (text.size() + n > kMaxListingBytes)
                    throw FtpSocketError("The directory listing is too long (more than " +
                                         std::to_string(kMaxListingBytes / (1024 * 1024)) + " MiB).");
                text.append(buf, n);
            }
            data.channel.Finish();
        } catch (...) {
            FailTransfer(data, std::current_exception());
        }
        FtpReply done = ReadReply();
        if (done.Code != 226 && done.Code != 250) Refused(done);
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

    void Quit()
    {
        if (!connected) return;
        options.Timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kQuitTimeout);
        SetTimeouts(control.Fd());
        std::exception_ptr error;
        try {
            // Data left unread at the close would reset the connection, perhaps before the server
            // has read QUIT.
            ReadUnreadReplies();
            Send("QUIT");
        } catch (...) {
            error = std::current_exception();
        }
        // The goodbye is not waited for: every command before was answered, and waiting would add
        // a round trip (and the server's time to finish writing the last file) to every session.
        if (control.Open()) control.Leave();
        CloseControl();
        if (error) std::rethrow_exception(error);
    }

    // One operation at a time, and Disconnect knows when one runs.
    class Operation {
    public:
        explicit Operation(Impl& impl) : impl_(impl), lock_(impl.opMutex)
        {
            impl_.busyThread = std::this_thread::get_id();
        }
        ~Operation()
        {
            // After an abort the control connection is unusable: later operations report it lost.
            if (impl_.sockets.Aborted()) impl_.CloseControl();
            impl_.busyThread = std::thread::id();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Impl& impl_;
        std::lock_guard<std::mutex> lock_;
        SigpipeBlock sigpipe_;
    };

};

FtpClient::FtpClient() : impl_(std::make_unique<Impl>(*this)) {}

FtpClient::~FtpClient()
{
    try {
        Disconnect();
    } catch (const std::exception&) {
    }
}

void FtpClient::Connect(const FtpConnectOptions& options)
{
    Impl::Operation op(*impl_);
    impl_->Connect(options);
}

void FtpClient::Login()
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    impl_->Login();
}

bool FtpClient::Connected() const { return impl_->connected; }

bool FtpClient::TlsActive() const { return impl_->connected && impl_->control.ssl != nullptr; }

std::string FtpClient::TlsVersion() const
{
    return TlsActive() ? SSL_get_version(impl_->control.ssl.get()) : std::string();
}

void FtpClient::Disconnect()
{
    if (impl_->busyThread.load() == std::this_thread::get_id()) {
        impl_->sockets.Abort();
        return;
    }
    std::unique_lock lock(impl_->opMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // An operation is running on the client's thread: make it fail now.
        impl_->sockets.Abort();
        return;
    }
    SigpipeBlock sigpipe;
    impl_->Quit();
}

FtpReply FtpClient::SendCommand(const std::string& command)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    return impl_->Command(command);
}

void FtpClient::ChangeDir(const std::string& path)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    impl_->Expect("CWD " + path, {200, 250});
}

FtpReply FtpClient::ChangeDirAndAsk(const std::string& path)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    impl_->CheckArgument("CWD " + path);
    // Both replies are read whatever the first says, so that the next reply read is the next
    // command's.
    impl_->Send("CWD " + path);
    impl_->Send("PWD");
    FtpReply cwd = impl_->ReadReply();
    FtpReply pwd = impl_->ReadReply();
    if (cwd.Code != 200 && cwd.Code != 250) Impl::Refused(cwd);
    return pwd;
}

void FtpClient::MakeDir(const std::string& name)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    impl_->Expect("MKD " + name, {257});
}

void FtpClient::Rename(const std::string& from, const std::string& to)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    impl_->CheckArgument("RNTO " + to);  // both names are checked before the first is sent
    impl_->Expect("RNFR " + from, {350});
    impl_->Expect("RNTO " + to, {250});
}

int64_t FtpClient::Size(const std::string& name, int* replyCode)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    impl_->CheckArgument("SIZE " + name);
    impl_->EnsureBinary();
    FtpReply reply = impl_->Command("SIZE " + name);
    if (replyCode) *replyCode = reply.Code;
    return ParseSizeReply(reply).value_or(-1);
}

bool FtpClient::SupportsRestart()
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    if (!impl_->restart) {
        impl_->EnsureBinary();
        bool ok = impl_->Command("REST 1").Code == 350;
        if (ok) impl_->Command("REST 0");
        impl_->restart = ok;
    }
    return *impl_->restart;
}

void FtpClient::SetTransferType(FtpTransferType type)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    // Sent with the command that prepares the transfer's data connection.
    impl_->nextType = type;
}

int64_t FtpClient::Store(const std::string& localPath, int64_t offset, const std::string& remoteName, bool append)
{
    Impl::Operation op(*impl_);
    return impl_->Store(localPath, offset, remoteName, append);
}

std::vector<std::string> FtpClient::List(const std::string& command)
{
    Impl::Operation op(*impl_);
    return impl_->List(command);
}

bool FtpClient::HasFeature(const std::string& name)
{
    Impl::Operation op(*impl_);
    impl_->EnsureConnected();
    return impl_->HasFeature(name);
}

}  // namespace cobaltern
