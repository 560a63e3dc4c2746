#include "core/transfer/ftp/FtpTls.h"

#include "core/transfer/ftp/FtpClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>

namespace cobaltern {

namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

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

X509Ptr PeerCertificate(SSL* ssl)
{
    X509Ptr cert(SSL_get1_peer_certificate(ssl));
    if (!cert) throw FtpTlsError(Tr("The server sent no certificate."));
    return cert;
}

}  // namespace

void FtpTls::CtxFree::operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
void FtpTls::SessionFree::operator()(SSL_SESSION* p) const { SSL_SESSION_free(p); }

FtpTls::FtpTls(FtpSocket::Registry& sockets, const std::function<bool(const FtpCertificate&)>& acceptUntrusted)
    : sockets_(sockets), acceptUntrusted_(acceptUntrusted)
{
}

FtpTls::~FtpTls() = default;

void FtpTls::Reset(std::string host)
{
    host_ = std::move(host);
    sessions_.clear();
    controlFingerprint_.clear();
}

int FtpTls::ExIndex()
{
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Every session the server hands out (at the end of a TLS 1.2 handshake, or in TLS 1.3 tickets
// that arrive later on any connection) is kept for the next data connection.
int FtpTls::NewSession(SSL* ssl, SSL_SESSION* session)
{
    auto* tls = static_cast<FtpTls*>(SSL_get_ex_data(ssl, ExIndex()));
    if (!tls) return 0;
    tls->sessions_.emplace_back(session);
    while (tls->sessions_.size() > 8) tls->sessions_.pop_front();
    return 1;
}

SSL_CTX* FtpTls::Context()
{
    if (ctx_) return ctx_.get();
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) throw FtpTlsError(Format(Tr("Could not set up TLS: %s"), {OpenSslErrors()}));
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx_.get());
    // Verification runs during the handshake; its result is judged afterwards, so that the
    // user can be asked about a certificate that fails it.
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(ctx_.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx_.get(), &FtpTls::NewSession);
    SSL_CTX_set_mode(ctx_.get(), SSL_MODE_AUTO_RETRY);
    // Servers often end a listing without close_notify; the final reply tells whether it is whole.
    SSL_CTX_set_options(ctx_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    return ctx_.get();
}

// A session for a data connection. TLS 1.3 tickets are single-use, so one is taken away;
// a TLS 1.2 session may be resumed again and again.
SSL_SESSION* FtpTls::TakeSession(SessionPtr& holder)
{
    while (!sessions_.empty()) {
        SSL_SESSION* s = sessions_.back().get();
        if (!SSL_SESSION_is_resumable(s)) {
            sessions_.pop_back();
            continue;
        }
        if (SSL_SESSION_get_protocol_version(s) == TLS1_3_VERSION) {
            holder = std::move(sessions_.back());
            sessions_.pop_back();
            return holder.get();
        }
        return s;
    }
    return nullptr;
}

SslPtr FtpTls::Handshake(FtpSocket& socket, SSL_SESSION* session)
{
    SslPtr ssl(SSL_new(Context()));
    if (!ssl) throw FtpTlsError(Format(Tr("Could not set up TLS: %s"), {OpenSslErrors()}));
    SSL_set_ex_data(ssl.get(), ExIndex(), this);
    SSL_set_fd(ssl.get(), socket.Fd());
    if (IsIpAddress(host_)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host_.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host_.c_str());
        SSL_set1_host(ssl.get(), host_.c_str());
    }
    if (session) SSL_set_session(ssl.get(), session);
    ERR_clear_error();
    errno = 0;
    int r = SSL_connect(ssl.get());
    if (r != 1) {
        int err = SSL_get_error(ssl.get(), r);
        if (sockets_.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
        if (err == SSL_ERROR_SYSCALL && errno != 0) sockets_.ThrowErrno(TrNoop("setting up TLS"));
        std::string detail = OpenSslErrors();
        throw FtpTlsError(detail.empty() ? Tr("The TLS handshake failed.") : Format(Tr("The TLS handshake failed: %s"), {detail}));
    }
    return ssl;
}

void FtpTls::StartControl(FtpSocket& socket, int port)
{
    SslPtr ssl = Handshake(socket, nullptr);
    X509Ptr cert = PeerCertificate(ssl.get());
    std::string fingerprint = Fingerprint(cert.get());
    long verify = SSL_get_verify_result(ssl.get());
    if (verify != X509_V_OK) {
        FtpCertificate info;
        info.Host = host_;
        info.Port = port;
        info.Fingerprint = fingerprint;
        info.Subject = NameText(X509_get_subject_name(cert.get()));
        info.Issuer = NameText(X509_get_issuer_name(cert.get()));
        info.Problem = X509_verify_cert_error_string(verify);
        if (!acceptUntrusted_ || !acceptUntrusted_(info))
            throw FtpTlsError(Format(Tr("The server's certificate was not accepted (%s)."), {info.Problem}));
    }
    controlFingerprint_ = fingerprint;
    socket.AttachTls(std::move(ssl));
}

void FtpTls::StartData(FtpSocket& socket)
{
    SessionPtr used;
    SslPtr ssl = Handshake(socket, TakeSession(used));
    X509Ptr cert = PeerCertificate(ssl.get());
    // A data connection that did not resume the control connection's session must at least
    // come from the server whose certificate was checked.
    if (!SSL_session_reused(ssl.get()) && Fingerprint(cert.get()) != controlFingerprint_)
        throw FtpTlsError(Tr("The data connection presented a different certificate than the server."));
    socket.AttachTls(std::move(ssl));
}

}  // namespace cobaltern
