/*
 * Opens the data connection for one transfer command and checks it, passively or actively as
 * FtpDataSettings says. In passive mode Start asks for a port (EPSV, falling back to PASV), begins
 * connecting to the control connection's peer and sends the command meanwhile. In active mode it
 * listens on the control connection's local address and announces that with EPRT, falling back to
 * PORT. Either way it expects 125 or 150. Complete then accepts the server's connection in active
 * mode and starts TLS when data is protected. Fail closes both sockets and reads the transfer's
 * reply so that the control connection stays in step. A 5xx reply to EPSV or EPRT turns that
 * command off in the shared settings, so later transfers skip it.
 */
#include "core/transfer/ftp/FtpDataConnection.h"

#include "core/i18n/Translation.h"
#include "core/platform/FileDescriptor.h"
#include "core/transfer/TransferErrors.h"
#include "core/transfer/ftp/FtpClient.h"
#include "core/transfer/ftp/FtpControlConnection.h"
#include "core/transfer/ftp/FtpReplies.h"
#include "core/transfer/ftp/FtpTls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>

namespace cobaltern {

namespace {

std::string AddressText(const sockaddr_storage& addr)
{
    // Any family other than IPv4 or IPv6 yields an empty string.
    char buf[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, buf, sizeof buf);
    else if (addr.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, buf, sizeof buf);
    return buf;
}

void SetPort(sockaddr_storage& addr, int port)
{
    // Every family other than AF_INET is written as IPv6; the port is given in host order and
    // stored in network order.
    if (addr.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(static_cast<uint16_t>(port));
}

// Compares addresses only; ports are ignored.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

}  // namespace

FtpDataConnection::FtpDataConnection(FtpControlConnection& control, FtpTls& tls, FtpSocket::Registry& sockets,
                                     FtpDataSettings& settings)
    : control_(control),
      tls_(tls),
      sockets_(sockets),
      settings_(settings),
      channel_(sockets, FtpSocket::DataSlot),
      listener_(sockets, FtpSocket::ListenSlot)
{
}

// The server's address for a passive data connection (EPSV, else PASV).
sockaddr_storage FtpDataConnection::PassiveAddress()
{
    // Only the port of the control connection's peer address is replaced.
    sockaddr_storage target = control_.Peer();
    int port = -1;
    if (settings_.EpsvWorks) {
        FtpReply reply = control_.PrepareData("EPSV");
        if (reply.Code == 229) {
            auto epsv = ParseEpsvReply(reply.Lines.back());
            if (!epsv) throw FtpReplyError(reply.Code, Tr(UploadErrors::UnexpectedReply));
            port = *epsv;
        } else if (reply.Code >= 500) {
            settings_.EpsvWorks = false;
        } else {
            FtpControlConnection::Refused(reply);
        }
    }
    if (port < 0) {
        FtpReply reply = control_.PrepareData("PASV");
        if (reply.Code != 227) FtpControlConnection::Refused(reply);
        auto pasv = ParsePasvReply(reply.Lines.back());
        if (!pasv) throw FtpReplyError(reply.Code, Tr(UploadErrors::UnexpectedReply));
        // The data connection goes to the server the control connection reached, whatever
        // address the reply names: a hostile server could otherwise have the file sent to a
        // third host, and one behind NAT names an address that cannot be reached.
        port = *pasv;
    }
    SetPort(target, port);
    return target;
}

void FtpDataConnection::ConnectionFailed(const sockaddr_storage& target, int error)
{
    channel_.Close();
    if (sockets_.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
    int port = ntohs(target.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(target).sin_port
                                                 : reinterpret_cast<const sockaddr_in6&>(target).sin6_port);
    throw FtpSocketError(Format(Tr("Could not open the data connection to %s:%d: %s"),
                                {AddressText(target), std::to_string(port), std::strerror(error)}));
}

void FtpDataConnection::OpenActive()
{
    sockaddr_storage addr = control_.Local();
    // Port 0 lets the system choose a free port, which getsockname then reads back.
    SetPort(addr, 0);
    // bind takes the exact structure size of the family, not that of sockaddr_storage.
    socklen_t len = addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    FileDescriptor fd(::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd.Get(), 1) != 0)
        sockets_.ThrowErrno(TrNoop("opening a port for the data connection"));
    listener_.Attach(std::move(fd));
    getsockname(listener_.Fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(addr).sin_port
                                               : reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
    std::string ip = AddressText(addr);
    if (settings_.EprtWorks) {
        FtpReply reply = control_.PrepareData("EPRT |" + std::string(addr.ss_family == AF_INET ? "1" : "2") + "|" +
                                              ip + "|" + std::to_string(port) + "|");
        if (reply.Code == 200) return;
        // PORT carries only IPv4 addresses, so an IPv6 refusal raises instead of falling back; a
        // 4xx reply is a failure, not a missing command.
        if (reply.Code < 500 || addr.ss_family != AF_INET) FtpControlConnection::Refused(reply);
        settings_.EprtWorks = false;
    }
    std::string hp = ip;
    std::replace(hp.begin(), hp.end(), '.', ',');
    FtpReply reply =
        control_.PrepareData("PORT " + hp + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
    if (reply.Code != 200) FtpControlConnection::Refused(reply);
}

void FtpDataConnection::Start(const std::string& command)
{
    if (settings_.Passive) {
        sockaddr_storage target = PassiveAddress();
        socklen_t len = target.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        bool pending = false;
        // pending reports a connection still under way; it is finished only after the command has
        // gone out.
        if (!channel_.BeginConnect(reinterpret_cast<sockaddr*>(&target), len, control_.Timeout(), pending))
            ConnectionFailed(target, errno);
        // The command goes out while the connection is being made: both take one round trip
        // together instead of one each.
        control_.Send(command);
        if (pending && !channel_.EndConnect(control_.Timeout())) {
            // errno is saved before Close can change it.
            int e = errno;
            // The server now waits for a data connection that will not come and answers only
            // when it gives up: this control connection is of no more use.
            control_.Close();
            ConnectionFailed(target, e);
        }
    } else {
        OpenActive();
        control_.Send(command);
    }
    FtpReply reply = control_.ReadReply();
    // Only 125 or 150 mean the transfer can begin; in active mode the server connects only after
    // this reply.
    if (reply.Code != 125 && reply.Code != 150) FtpControlConnection::Refused(reply);
}

void FtpDataConnection::Complete()
{
    if (!settings_.Passive) {
        // The server gets a full time-out to connect to the listener.
        if (!listener_.WaitFor(POLLIN, control_.Deadline()))
            throw FtpSocketError(Tr("The server did not open the data connection."));
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        FileDescriptor fd(::accept4(listener_.Fd(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC));
        if (!fd) sockets_.ThrowErrno(TrNoop("accepting the data connection"));
        // Only the server may connect: anyone else who found the port could feed or take our data.
        if (!SameHost(from, control_.Peer()))
            throw FtpSocketError(Format(Tr("A data connection came from %s instead of the server."), {AddressText(from)}));
        // The accepted socket gets the same time-out as the control connection.
        FtpSocket::SetTimeouts(fd.Get(), control_.Timeout());
        channel_.Attach(std::move(fd));
        // The listener has served its one connection and is closed.
        listener_.Close();
    }
    // TLS on the data channel begins only once its TCP connection exists, in both modes.
    if (settings_.Protected) tls_.StartData(channel_);
}

void FtpDataConnection::Fail(const std::exception_ptr& error)
{
    channel_.Close();
    listener_.Close();
    // No reply can come when the control connection is closed or the registry aborted, so reading
    // is skipped then.
    if (control_.Connected() && !sockets_.Aborted()) {
        try {
            FtpReply reply = control_.ReadReply();
            // An error reply from the server replaces the original error; any other failure while
            // reading is dropped so that the original error is rethrown.
            if (reply.Code >= 400) FtpControlConnection::Refused(reply);
        } catch (const FtpReplyError&) {
            throw;
        } catch (const std::exception&) {
        }
    }
    std::rethrow_exception(error);
}

}  // namespace cobaltern
