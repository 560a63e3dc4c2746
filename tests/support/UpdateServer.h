#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace cobaltern::test {

// The HTTPS update server (tests/servers/update_server.py) on 127.0.0.1, with a certificate of
// the test authority (Certificates()); started by the constructor, stopped by the destructor.
class UpdateServer {
public:
    UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // "https://127.0.0.1:PORT"
    std::string Address() const;
    // The PEM file of the authority that signed the server's certificate.
    static std::string AuthorityFile();
    // The answer to the next check requests.
    void SetAnswer(const std::string& text) const;
    // Offers a file for download; returns its address, with "?mode=..." when a mode is given.
    std::string PutFile(const std::string& name, const std::string& data, const std::string& mode = {}) const;
    // The path and query of every request so far, in order.
    std::vector<std::string> Requests() const;
    // Waits until a download reached the point named by what ("stalled", "dropped").
    bool WaitForEvent(const std::string& what, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The SHA-256 of the data as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& data);

}  // namespace cobaltern::test
