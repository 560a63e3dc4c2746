#pragma once
#include <exception>
#include <string>

#include <sys/socket.h>

#include "core/transfer/ftp/FtpSocket.h"

namespace cobaltern {

class FtpControlConnection;
class FtpTls;

// How the data connections of one login are made. A command the server did not understand once
// is not tried again.
struct FtpDataSettings {
    bool Passive = true;
    bool Protected = false;  // PROT P: data connections use TLS
    bool EpsvWorks = true;
    bool EprtWorks = true;
};

// The data connection of one transfer: passive (EPSV, else PASV) or active (EPRT, else PORT),
// with TLS when the data is protected. Its sockets are closed when it goes.
class FtpDataConnection {
public:
    FtpDataConnection(FtpControlConnection& control, FtpTls& tls, FtpSocket::Registry& sockets,
                      FtpDataSettings& settings);
    FtpDataConnection(const FtpDataConnection&) = delete;
    FtpDataConnection& operator=(const FtpDataConnection&) = delete;

    // Opens the data connection and sends the transfer command; Complete then accepts the server's
    // connection in active mode and sets up TLS once the server has agreed.
    void Start(const std::string& command);
    void Complete();
    // After a failed data transfer: the server's reply on the control connection usually says why,
    // and is raised instead of the error when it refuses.
    [[noreturn]] void Fail(const std::exception_ptr& error);

    FtpSocket& Socket() { return channel_; }

private:
    sockaddr_storage PassiveAddress();
    void OpenActive();
    [[noreturn]] void ConnectionFailed(const sockaddr_storage& target, int error);

    FtpControlConnection& control_;
    FtpTls& tls_;
    FtpSocket::Registry& sockets_;
    FtpDataSettings& settings_;
    FtpSocket channel_;
    FtpSocket listener_;  // active mode: waits for the server's connection
};

}  // namespace cobaltern
