#pragma once
#include <memory>
#include <string>

#include "tests/support/TestSupport.h"

namespace cobaltern::test {

// An OpenSSH server on 127.0.0.1 for psftp to talk to: its own configuration, host key and
// remote directory in a temporary directory, and a system test user with a password (created
// once, which needs root). While the server exists, PUTTYDIR points psftp's host-key cache at a
// fresh directory of its own, so the first connection always meets an unknown key.
class SshServer {
public:
    enum class HostKey { Ed25519, RsaOnly };

    // Why no server can run here (not root, sshd or psftp missing), or empty.
    static std::string SkipReason();

    explicit SshServer(HostKey key = HostKey::Ed25519);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    int Port() const { return port_; }
    static std::string User();
    const std::string& Password() const { return password_; }
    // The remote start directory: an absolute path, owned by the test user, readable by the test.
    std::string Home() const { return dir_ / "home"; }
    std::string PuttyDir() const { return dir_ / "putty"; }
    // "SHA256:..." of the current host key, as psftp shows it.
    std::string Fingerprint() const;
    // Restarts on the same port with a new host key: the next connection meets a changed key.
    void ChangeHostKey();

private:
    void MakeHostKey();
    void Start();

    HostKey keyType_;
    TempDir dir_;
    int port_ = 0;
    std::string password_;
    std::string oldPuttyDir_;
    bool hadPuttyDir_ = false;
    std::unique_ptr<ChildProcess> sshd_;
};

}  // namespace cobaltern::test
