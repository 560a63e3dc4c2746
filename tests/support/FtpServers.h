#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

// Real FTP servers on 127.0.0.1 for tests and benchmarks, each started by its constructor and
// stopped by its destructor.
namespace cobaltern::test {

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it, made
// with the openssl program once per process.
struct TestCertificates {
    std::string CaFile;      // point SSL_CERT_FILE here to make the server certificate trusted
    std::string CertFile;
    std::string KeyFile;
    std::string Fingerprint; // SHA-256 of the server certificate, "AB:CD:..."
};
const TestCertificates& Certificates();

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// vsftpd needs root (a system account, PAM, chroot). Empty when it can run, else why not.
std::string VsftpdSkipReason();

enum class VsftpdTls { None, Explicit, Implicit };

struct VsftpdOptions {
    VsftpdTls Tls = VsftpdTls::None;
    // "TLSv1.2" or "TLSv1.3": the only protocol version the server speaks; empty for its default.
    std::string TlsVersion;
    // Listings show names beginning with "." (vsftpd hides them by default).
    bool ShowDotFiles = false;
};

// vsftpd with a system test account whose files land in Root(). TLS modes use Certificates()
// and require data connections to resume the control connection's TLS session.
class VsftpdServer {
public:
    explicit VsftpdServer(const VsftpdOptions& options = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The account's FTP root as a local directory.
    const std::string& Root() const { return root_; }
    std::string Log() const;

private:
    TempDir dir_;
    std::string user_, password_, root_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// pyftpdlib (unprivileged, virtual user) with the faults of tests/servers/pyftpd_server.py.
struct PyFtpOptions {
    std::vector<std::string> Faults;  // no-size, no-rest, no-epsv, no-eprt, refuse-mkd, refuse-rename, drop-stor,
                                      // drop-list, ...
    long long DropAfter = 65536;      // drop-stor: bytes received before the connections are cut
    std::string SlowCommand;          // this command is answered only after SlowSeconds
    double SlowSeconds = 0;
    std::string Masquerade;           // the address the PASV reply announces
};

class PyFtpServer {
public:
    explicit PyFtpServer(const PyFtpOptions& options = {});
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Root() const { return root_; }
    // Every command line received so far, in order.
    std::vector<std::string> Commands() const;

private:
    TempDir dir_;
    std::string user_, password_, root_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Which of the two real servers a case runs against, and the one running.
enum class FtpPeer { Vsftpd, Pyftpdlib };
struct AnyFtpServer {
    explicit AnyFtpServer(FtpPeer peer, const PyFtpOptions& options = {})
    {
        if (peer == FtpPeer::Vsftpd) vsftpd = std::make_unique<VsftpdServer>();
        else pyftpd = std::make_unique<PyFtpServer>(options);
    }
    std::unique_ptr<VsftpdServer> vsftpd;
    std::unique_ptr<PyFtpServer> pyftpd;
    std::string Root() const { return vsftpd ? vsftpd->Root() : pyftpd->Root(); }
    int Port() const { return vsftpd ? vsftpd->Port() : pyftpd->Port(); }
    std::string User() const { return vsftpd ? vsftpd->User() : pyftpd->User(); }
    std::string Password() const { return vsftpd ? vsftpd->Password() : pyftpd->Password(); }
};

// Accepts any login and records every command line; each connection starts with "CONNECT".
// Stands in for an FTP proxy, or for a server behind a transparent one.
class FtpRecorder {
public:
    FtpRecorder();
    ~FtpRecorder();
    FtpRecorder(const FtpRecorder&) = delete;
    FtpRecorder& operator=(const FtpRecorder&) = delete;

    int Port() const { return port_; }
    std::vector<std::string> Commands() const;
    // The commands of the last connection, once it has said QUIT (empty after the time-out).
    std::vector<std::string> LastSession() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace cobaltern::test
