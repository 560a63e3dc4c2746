#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/types.h>
#include <sys/socket.h>

#include "core/i18n/Translation.h"
#include "core/platform/FileDescriptor.h"

namespace cobaltern {

// The errors OpenSSL has queued for this thread, as one text ("" when there are none).
std::string OpenSslErrors();

struct SslFree {
    void operator()(SSL* p) const;
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// One socket of an FTP client, plain or with TLS, registered in its slot while open so that
// another thread can end a blocked operation on it. Failures raise FtpSocketError.
class FtpSocket {
public:
    using Clock = std::chrono::steady_clock;
    enum Slot { ControlSlot, DataSlot, ListenSlot, SlotCount };

    // What a connection was doing when it failed, as the error texts name it.
    // TRANSLATORS: completes "Connection error while %s" and "Timed out %s data".
    static constexpr const char* Sending = TrNoop("sending");
    // TRANSLATORS: completes "Connection error while %s" and "Timed out %s data".
    static constexpr const char* Receiving = TrNoop("receiving");

    // The sockets of one client, by slot, which another thread may shut down to end a blocked
    // operation; and the error a failure on them raises, which after such an abort says so.
    class Registry {
    public:
        void Set(Slot slot, int fd);
        void Abort();
        bool Aborted();
        void Reset();

        // A failed system call (errno), or a failed TLS call with its result r, while doing what.
        [[noreturn]] void ThrowErrno(const char* what);
        [[noreturn]] void ThrowIo(SSL* ssl, int r, const char* what);

    private:
        std::mutex mutex_;
        int fds_[SlotCount] = {-1, -1, -1};
        bool aborted_ = false;
    };

    FtpSocket(Registry& registry, Slot slot) : registry_(registry), slot_(slot) {}
    ~FtpSocket() { Close(); }
    FtpSocket(const FtpSocket&) = delete;
    FtpSocket& operator=(const FtpSocket&) = delete;

    void Attach(FileDescriptor fd);
    void Close();
    int Fd() const { return fd_.Get(); }
    bool Open() const { return static_cast<bool>(fd_); }
    // The TLS layer once the handshake has been made on this socket, else null.
    SSL* Ssl() const { return ssl_.get(); }
    void AttachTls(SslPtr ssl) { ssl_ = std::move(ssl); }

    void Write(const char* data, size_t size);
    // 0 at the end of the stream.
    size_t Read(char* data, size_t size);
    // Ends TLS with close_notify, then reads until the peer has closed before the socket is
    // closed: closing with unread data in the receive buffer (TLS 1.3 session tickets) would
    // send a reset, and the server could lose the end of what it had not yet read. Returns
    // ECONNRESET when the peer, or a box on the way, reset the connection instead of closing
    // it: what it had not yet read is lost, else 0.
    int Finish();
    // Ends TLS with close_notify and the stream with FIN, and closes without waiting for the peer's
    // end: for a connection where nothing is left to read.
    void Leave();

    // Waits in short slices so that an abort from another thread is seen even where shutdown()
    // does not wake the wait (a connect in progress). False when the deadline passed.
    bool WaitFor(short events, Clock::time_point deadline);

    // Connects to one address; false with errno set on failure.
    bool ConnectTo(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout);
    // Starts connecting; pending when the connection is still being made (EndConnect waits for
    // it). False with errno set on failure.
    bool BeginConnect(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout, bool& pending);
    bool EndConnect(std::chrono::milliseconds timeout);

    // The time-out of every blocked read and write on the socket.
    static void SetTimeouts(int fd, std::chrono::milliseconds timeout);

private:
    Registry& registry_;
    Slot slot_;
    FileDescriptor fd_;
    SslPtr ssl_;
};

}  // namespace cobaltern
