/*
 * Wraps one socket of the FTP client, plain or with TLS, and the registry through which another
 * thread ends its blocked calls. Attach records the descriptor in the socket's slot and Close
 * clears it. Registry::Abort marks the registry and shuts down every recorded descriptor, so
 * blocked reads, writes and waits fail with "The connection was closed.". A connect is made
 * non-blocking so it can be waited for in poll slices; the socket then turns blocking, with send
 * and receive time-outs. Finish and Leave are the two orderly ends, with and without draining the
 * peer.
 */
#include "core/transfer/ftp/FtpSocket.h"

#include "core/transfer/ftp/FtpClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace cobaltern {

namespace {

// The longest single poll, so an abort is seen within about 100 ms even where shutdown does not
// wake the wait.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

// Socket buffers are left to the kernel's autotuning, which grows them as a long link needs.
void Connected(int s, std::chrono::milliseconds timeout)
{
    // Back to blocking: the time-outs now bound each send and recv, and an expired one shows up as
    // EAGAIN, which ThrowErrno reports as a time-out. TCP_NODELAY keeps short commands from being
    // held back.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    FtpSocket::SetTimeouts(s, timeout);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

std::string OpenSslErrors()
{
    std::string text;
    // ERR_get_error takes each error off the queue, so the queue is empty afterwards.
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

void SslFree::operator()(SSL* p) const { SSL_free(p); }

// ---- the registry

void FtpSocket::Registry::Set(Slot slot, int fd)
{
    std::lock_guard lock(mutex_);
    // A socket attached after an abort is shut down at once, so an abort that raced with its
    // opening still ends it.
    if (aborted_ && fd >= 0) ::shutdown(fd, SHUT_RDWR);
    fds_[slot] = fd;
}

void FtpSocket::Registry::Abort()
{
    std::lock_guard lock(mutex_);
    aborted_ = true;
    for (int fd : fds_)
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool FtpSocket::Registry::Aborted()
{
    std::lock_guard lock(mutex_);
    return aborted_;
}

void FtpSocket::Registry::Reset()
{
    std::lock_guard lock(mutex_);
    // Only the flag is cleared; the slots keep their descriptors.
    aborted_ = false;
}

void FtpSocket::Registry::ThrowErrno(const char* what)
{
    // errno is saved first, since the locking in Aborted() may change it.
    int e = errno;
    if (Aborted()) throw FtpSocketError(Tr("The connection was closed."));
    if (e == EAGAIN || e == EWOULDBLOCK)
        throw FtpSocketError(Format(Tr("Timed out %s data: the server did not respond."), {Tr(what)}));
    throw FtpSocketError(Format(Tr("Connection error while %s: %s"), {Tr(what), std::strerror(e)}));
}

void FtpSocket::Registry::ThrowIo(SSL* ssl, int r, const char* what)
{
    int err = SSL_get_error(ssl, r);
    // Write and Read zero errno before each TLS call, so a nonzero value here came from that call
    // and is reported like a plain socket error.
    if (err == SSL_ERROR_SYSCALL && errno != 0) ThrowErrno(what);
    if (Aborted()) throw FtpSocketError(Tr("The connection was closed."));
    std::string detail = OpenSslErrors();
    // On these blocking sockets this is what an expired receive or send time-out turns into.
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
        throw FtpSocketError(Format(Tr("Timed out %s data: the server did not respond."), {Tr(what)}));
    throw FtpSocketError(Format(Tr("Connection error while %s (TLS): %s"),
                                {Tr(what), detail.empty() ? Tr("the connection was closed.") : detail}));
}

// ---- the socket

void FtpSocket::Attach(FileDescriptor fd)
{
    // Any descriptor held before is closed first, with its TLS layer, so a socket holds at most
    // one.
    Close();
    fd_ = std::move(fd);
    registry_.Set(slot_, fd_.Get());
}

void FtpSocket::Close()
{
    if (!fd_) return;
    // The slot is cleared before the descriptor is closed, so Abort never shuts down a number the
    // system could already have handed to another file.
    registry_.Set(slot_, -1);
    // The TLS layer is freed before the descriptor under it is closed.
    ssl_.reset();
    fd_.Close();
}

void FtpSocket::Write(const char* data, size_t size)
{
    while (size > 0) {
        if (ssl_) {
            ERR_clear_error();
            errno = 0;  // OpenSSL leaves it alone unless a system call failed
            size_t n = 0;
            int r = SSL_write_ex(ssl_.get(), data, size, &n);
            if (r <= 0) registry_.ThrowIo(ssl_.get(), r, Sending);
            data += n;
            size -= n;
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
            // SIGPIPE.
            ssize_t n = ::send(fd_.Get(), data, size, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                registry_.ThrowErrno(Sending);
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
}

size_t FtpSocket::Read(char* data, size_t size)
{
    for (;;) {
        if (ssl_) {
            ERR_clear_error();
            errno = 0;  // OpenSSL leaves it alone unless a system call failed
            size_t n = 0;
            int r = SSL_read_ex(ssl_.get(), data, size, &n);
            if (r > 0) return n;
            int err = SSL_get_error(ssl_.get(), r);
            // The peer's close_notify is the end of the stream.
            if (err == SSL_ERROR_ZERO_RETURN) return 0;
            // A TCP end without close_notify and with no queued error also counts as the end of
            // the stream.
            if (err == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_error() == 0) return 0;
            registry_.ThrowIo(ssl_.get(), r, Receiving);
        }
        // Reached only without TLS: the TLS branch returns or throws.
        ssize_t n = ::recv(fd_.Get(), data, size, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        registry_.ThrowErrno(Receiving);
    }
}

int FtpSocket::Finish()
{
    if (!fd_) return 0;
    bool peerClosed = false;
    int reset = 0;
    if (ssl_) {
        ERR_clear_error();
        // A result of 1 means both close_notify alerts are done; 0 means ours is sent and the
        // peer's must still be read.
        int r = SSL_shutdown(ssl_.get());
        if (r == 1) {
            peerClosed = true;
        } else if (r == 0) {
            char buf[4096];
            for (;;) {
                size_t n = 0;
                ERR_clear_error();
                errno = 0;
                int rr = SSL_read_ex(ssl_.get(), buf, sizeof buf, &n);
                // Data still arriving before the peer's close_notify is read and dropped.
                if (rr > 0) continue;
                int err = SSL_get_error(ssl_.get(), rr);
                peerClosed = err == SSL_ERROR_ZERO_RETURN;
                if (err == SSL_ERROR_SYSCALL && errno == ECONNRESET) reset = ECONNRESET;
                break;
            }
        }
        ERR_clear_error();
    }
    // Without TLS, or when the peer's close_notify did not come, a FIN is sent and input is
    // drained up to the peer's FIN; the drain is bounded by the receive time-out.
    if (!peerClosed) {
        ::shutdown(fd_.Get(), SHUT_WR);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd_.Get(), buf, sizeof buf, 0)) > 0) {
        }
        // A time-out or other error while draining counts as 0; only a reset is reported.
        if (n < 0 && errno == ECONNRESET) reset = ECONNRESET;
    }
    Close();
    return reset;
}

void FtpSocket::Leave()
{
    if (!fd_) return;
    if (ssl_) {
        ERR_clear_error();
        // One SSL_shutdown call sends our close_notify without waiting for the peer's.
        SSL_shutdown(ssl_.get());
        ERR_clear_error();
    }
    ::shutdown(fd_.Get(), SHUT_WR);
    Close();
}

bool FtpSocket::WaitFor(short events, Clock::time_point deadline)
{
    for (;;) {
        if (registry_.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return false;
        pollfd p{fd_.Get(), events, 0};
        // Each poll waits for the slice or the time left, whichever is shorter.
        int r = ::poll(&p, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kPollSlice)).count()));
        if (r > 0) return true;
        // A poll failure other than an interrupting signal is treated like a passed deadline.
        if (r < 0 && errno != EINTR) return false;
    }
}

bool FtpSocket::ConnectTo(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout)
{
    bool pending = false;
    return BeginConnect(addr, len, timeout, pending) && (!pending || EndConnect(timeout));
}

bool FtpSocket::BeginConnect(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout, bool& pending)
{
    pending = false;
    // Non-blocking from the start, so connect returns EINPROGRESS instead of blocking.
    FileDescriptor fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return false;
    // Registered before connecting, so an abort during the connect is seen by the wait.
    Attach(std::move(fd));
    if (::connect(Fd(), addr, len) != 0) {
        if (errno != EINPROGRESS) return false;
        pending = true;
        return true;
    }
    Connected(Fd(), timeout);
    return true;
}

bool FtpSocket::EndConnect(std::chrono::milliseconds timeout)
{
    int s = Fd();
    if (!WaitFor(POLLOUT, Clock::now() + timeout)) {
        errno = ETIMEDOUT;
        return false;
    }
    int err = 0;
    socklen_t errLen = sizeof err;
    // POLLOUT alone only says the attempt ended; SO_ERROR tells whether it succeeded.
    getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLen);
    if (err != 0) {
        errno = err;
        return false;
    }
    Connected(s, timeout);
    return true;
}

void FtpSocket::SetTimeouts(int fd, std::chrono::milliseconds timeout)
{
    timeval tv{};
    auto ms = timeout.count();
    // 30500 ms gives 30 s and 500000 us; a time-out of 0 gives a zero timeval, which sets no
    // time-out.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace cobaltern
