#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <openssl/types.h>

#include "core/transfer/ftp/FtpSocket.h"

typedef struct ssl_session_st SSL_SESSION;  // as <openssl/ssl.h> declares it

namespace cobaltern {

struct FtpCertificate;

// TLS for the connections of one FTP client: the context, the sessions the server hands out for
// the data connections to resume, and the checks of the server's certificate. Failures raise
// FtpTlsError, or FtpSocketError when the connection broke.
class FtpTls {
public:
    // acceptUntrusted is asked about a control connection's certificate that fails verification.
    FtpTls(FtpSocket::Registry& sockets, const std::function<bool(const FtpCertificate&)>& acceptUntrusted);
    ~FtpTls();
    FtpTls(const FtpTls&) = delete;
    FtpTls& operator=(const FtpTls&) = delete;

    // A new control connection to host: the last one's sessions and certificate are forgotten.
    void Reset(std::string host);
    // The handshake on the control connection to the port, and the judgement of its certificate.
    void StartControl(FtpSocket& socket, int port);
    // The handshake on a data connection, resuming a session of the server's where one is left.
    void StartData(FtpSocket& socket);

private:
    struct CtxFree {
        void operator()(SSL_CTX* p) const;
    };
    struct SessionFree {
        void operator()(SSL_SESSION* p) const;
    };
    using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;

    static int ExIndex();
    static int NewSession(SSL* ssl, SSL_SESSION* session);
    SSL_CTX* Context();
    SSL_SESSION* TakeSession(SessionPtr& holder);
    SslPtr Handshake(FtpSocket& socket, SSL_SESSION* session);

    FtpSocket::Registry& sockets_;
    const std::function<bool(const FtpCertificate&)>& acceptUntrusted_;
    std::string host_;  // the host the control connection went to
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    std::deque<SessionPtr> sessions_;  // newest at the back
    std::string controlFingerprint_;
};

}  // namespace cobaltern
