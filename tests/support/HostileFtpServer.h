#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/TestSupport.h"

namespace cobaltern::test {

// The hostile FTP server (tests/servers/hostile_ftp_server.py) on 127.0.0.1: it misbehaves in the
// one way its mode names (see the script). Started by the constructor, stopped by the destructor.
class HostileFtpServer {
public:
    explicit HostileFtpServer(const std::string& mode);
    HostileFtpServer(const HostileFtpServer&) = delete;
    HostileFtpServer& operator=(const HostileFtpServer&) = delete;

    int Port() const { return port_; }
    // Waits until the server wrote this step into its events ("accepted", "command AUTH TLS").
    bool WaitForEvent(const std::string& what, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace cobaltern::test
