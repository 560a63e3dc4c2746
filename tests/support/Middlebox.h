#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

// A relay on 127.0.0.1 in front of an FTP server, for its control connection and every passive
// data connection, that ends a connection the way many NAT boxes, firewalls and load balancers
// do: once either side half-closes, what the relay holds goes on and then both directions are
// closed. The server's EPSV and PASV replies are rewritten to name a port of the relay.
namespace cobaltern::test {

struct MiddleboxOptions {
    // A data connection is closed in both directions once this many bytes from the client have
    // gone on to the server (-1: never), as a box that drops a connection in the middle.
    int64_t CutDataAfter = -1;
    int Cuts = 1;  // how many data connections are cut; later ones go through
    // A STOR or APPE from the client goes on to the server only this much later, as on a network
    // that lets a data connection's first packets overtake the command (a lost and resent segment,
    // a box relaying each connection on its own).
    std::chrono::milliseconds HoldTransferCommands{0};
};

class Middlebox {
public:
    explicit Middlebox(int serverPort, const MiddleboxOptions& options = {});
    ~Middlebox();
    Middlebox(const Middlebox&) = delete;
    Middlebox& operator=(const Middlebox&) = delete;

    int Port() const { return port_; }
    // Data connections relayed, and those of them cut after CutDataAfter bytes.
    int DataConnections() const { return dataConnections_; }
    int CutConnections() const { return cutConnections_; }

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
    int port_ = 0;
    std::atomic<int> dataConnections_{0};
    std::atomic<int> cutConnections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace cobaltern::test
