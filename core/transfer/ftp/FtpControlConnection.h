#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <sys/socket.h>

#include "core/transfer/ftp/FtpClient.h"
#include "core/transfer/ftp/FtpReplies.h"
#include "core/transfer/ftp/FtpSocket.h"

namespace cobaltern {

// The control connection of an FTP client: commands out and replies in, some of them pipelined,
// and the transfer type the server is in. Every wait on the network is bounded by the time-out.
// A broken connection raises FtpSocketError and is closed.
class FtpControlConnection {
public:
    // A reply (with the preliminary replies before it) larger than this is no honest reply: an
    // endless one would otherwise fill the memory.
    static constexpr size_t kMaxReplyLines = 1000;
    static constexpr size_t kMaxReplyBytes = 256 * 1024;

    // What one reply may still take: the time-out counts for the whole reply, so that a server
    // sending a line now and then cannot keep a command waiting for ever.
    struct ReplyBudget {
        FtpSocket::Clock::time_point deadline;
        size_t lines = kMaxReplyLines;
        size_t bytes = kMaxReplyBytes;
    };

    // onTrace receives each command sent and each reply line received.
    FtpControlConnection(FtpSocket::Registry& sockets, const std::function<void(const std::string&)>& onTrace);

    // A new connection: the time-out of its waits, and nothing known of the server's state.
    void Reset(std::chrono::milliseconds timeout);
    // Connects to the host, trying each of its addresses in turn.
    void Open(const std::string& host, int port);
    void Close();
    // The greeting (and TLS) went through: commands may be sent.
    void MarkConnected() { connected_ = true; }
    bool Connected() const { return connected_; }
    void EnsureConnected() const;

    FtpSocket& Socket() { return socket_; }
    const FtpSocket& Socket() const { return socket_; }
    const sockaddr_storage& Peer() const { return peer_; }
    const sockaddr_storage& Local() const { return local_; }
    std::chrono::milliseconds Timeout() const { return timeout_; }
    // For the waits from now on; the socket's own time-outs are set apart.
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    FtpSocket::Clock::time_point Deadline() const { return FtpSocket::Clock::now() + timeout_; }

    // Raises Error when the command's argument contains a line break or a null character.
    static void CheckArgument(const std::string& command);
    void Send(const std::string& command);
    FtpReply ReadReply(ReplyBudget& budget);
    // The next command's reply, after those left unread.
    FtpReply ReadReply();
    // Reads the replies left unread.
    void ReadUnreadReplies();
    // A command was sent whose answer does not matter: it is read before the next reply.
    void LeaveReplyUnread() { ++unreadReplies_; }
    FtpReply Command(const std::string& command);
    // The command's reply, which must have one of the codes; else FtpReplyError.
    FtpReply Expect(const std::string& command, std::initializer_list<int> codes);
    [[noreturn]] static void Refused(const FtpReply& reply);

    // A new login resets the server's transfer type.
    void ForgetTransferType() { type_.reset(); }
    void EnsureBinary();
    // The type for the next transfer, sent with the command that prepares its data connection.
    void SetNextTransferType(FtpTransferType type) { nextType_ = type; }
    // The type the next transfer is made in.
    std::optional<FtpTransferType> TransferType() const { return nextType_ ? nextType_ : type_; }
    FtpReply PrepareData(const std::string& command);

private:
    std::string ReadLine(ReplyBudget& budget);
    void Trace(const std::string& line);

    FtpSocket::Registry& sockets_;
    const std::function<void(const std::string&)>& onTrace_;
    FtpSocket socket_;
    std::chrono::milliseconds timeout_{60000};
    std::string readBuffer_;
    std::atomic<bool> connected_{false};
    sockaddr_storage peer_{};
    sockaddr_storage local_{};
    std::optional<FtpTransferType> type_;      // the server's
    std::optional<FtpTransferType> nextType_;  // the next transfer's, when the server still has another
    size_t unreadReplies_ = 0;  // of commands whose answer does not matter, read before the next reply
};

}  // namespace cobaltern
