/*
 * Carries the FTP control connection over an FtpSocket: it resolves and connects to the host,
 * writes each command ending in CRLF and reads replies line by line into FtpReply objects,
 * multi-line replies included. Reading goes through one shared buffer and a per-reply budget of
 * lines, bytes and deadline. A socket error while sending or reading closes the connection before
 * it is rethrown, so Connected() turns false. Replies of commands marked as unread are drained
 * before the next reply is read, and PrepareData pipelines a TYPE change with the data-connection
 * command so that both are answered in one round trip.
 */
#include "core/transfer/ftp/FtpControlConnection.h"

#include "core/i18n/Translation.h"
#include "core/transfer/TransferErrors.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>

namespace cobaltern {

namespace {

// Limits a single line while no newline has arrived yet, apart from the whole-reply budget.
constexpr size_t kMaxReplyLine = 64 * 1024;

// Replaces CR, LF and NUL with '?' so that a host name or argument quoted in an error message
// stays on one line.
std::string Printable(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = '?';
    return out;
}

}  // namespace

FtpControlConnection::FtpControlConnection(FtpSocket::Registry& sockets,
                                           const std::function<void(const std::string&)>& onTrace)
    : sockets_(sockets), onTrace_(onTrace), socket_(sockets, FtpSocket::ControlSlot)
{
}

void FtpControlConnection::Reset(std::chrono::milliseconds timeout)
{
    // Buffered text and the known transfer types are dropped, so that nothing left from an earlier
    // connection is taken for the new server's greeting or state.
    timeout_ = timeout;
    type_.reset();
    nextType_.reset();
    readBuffer_.clear();
}

void FtpControlConnection::Open(const std::string& host, int port)
{
    addrinfo hints{};
    // AF_UNSPEC returns IPv4 and IPv6 addresses alike; they are tried in the order getaddrinfo
    // gives.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0)
        throw FtpSocketError(Format(Tr("Could not find the server \"%s\": %s"), {Printable(host), gai_strerror(gai)}));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, freeaddrinfo);
    int lastError = 0;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (socket_.ConnectTo(ai->ai_addr, ai->ai_addrlen, timeout_)) {
            // The peer address is later the target of passive data connections, and the local
            // address is the one an active data connection listens on.
            socklen_t len = sizeof peer_;
            getpeername(socket_.Fd(), reinterpret_cast<sockaddr*>(&peer_), &len);
            len = sizeof local_;
            getsockname(socket_.Fd(), reinterpret_cast<sockaddr*>(&local_), &len);
            return;
        }
        // errno is read right after the failed attempt; only the last address's error reaches the
        // message.
        lastError = errno;
        socket_.Close();
        // Once the socket registry is aborted, the remaining addresses are not tried.
        if (sockets_.Aborted()) throw FtpSocketError(Tr("The connection was closed."));
    }
    throw FtpSocketError(Format(Tr("Could not connect to %s:%s: %s"), {Printable(host), service, std::strerror(lastError)}));
}

void FtpControlConnection::Close()
{
    connected_ = false;
    socket_.Close();
    readBuffer_.clear();
    // Unread replies can no longer arrive on a closed connection, so their count is cleared with
    // the buffer.
    unreadReplies_ = 0;
}

void FtpControlConnection::EnsureConnected() const
{
    if (!connected_) throw FtpSocketError(Tr(UploadErrors::ConnectionLost));
}

void FtpControlConnection::Trace(const std::string& line)
{
    if (onTrace_) onTrace_(line);
}

void FtpControlConnection::CheckArgument(const std::string& command)
{
    // The explicit length of 3 keeps the null character in the set; a plain literal would end
    // before it.
    if (command.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return;
    std::string verb = command.substr(0, command.find(' '));
    if (verb == "PASS") throw Error(Tr("The password contains a line break and cannot be sent to the server."));
    if (verb == "USER")
        throw Error(Tr("The user name or host name contains a line break and cannot be sent to the server."));
    // For any other verb the text after the verb is quoted, e.g. "CWD a\nb" shows "a?b"; the min
    // keeps substr in range when the command has no space.
    throw Error(Format(Tr("The name \"%s\" contains a line break or a null character and cannot be sent to the server."),
                       {Printable(command.substr(std::min(command.size(), verb.size() + 1)))}));
}

void FtpControlConnection::Send(const std::string& command)
{
    CheckArgument(command);
    Trace("> " + (command.rfind("PASS ", 0) == 0 ? std::string("PASS ***") : command));
    std::string line = command + "\r\n";
    try {
        // A failed write leaves the server's state unknown, so the connection is closed before the
        // error goes on.
        socket_.Write(line.data(), line.size());
    } catch (const FtpSocketError&) {
        Close();
        throw;
    }
}

std::string FtpControlConnection::ReadLine(ReplyBudget& budget)
{
    for (;;) {
        auto nl = readBuffer_.find('\n');
        if (nl != std::string::npos) {
            // The budget is checked before the line is taken, counting its newline: with 1000
            // lines, the 1001st line of one reply fails.
            if (budget.lines == 0 || nl + 1 > budget.bytes)
                throw FtpSocketError(Format(Tr("The server's reply is too long (more than %d lines or %d KiB)."),
                                            {std::to_string(kMaxReplyLines), std::to_string(kMaxReplyBytes / 1024)}));
            --budget.lines;
            budget.bytes -= nl + 1;
            std::string line = readBuffer_.substr(0, nl);
            readBuffer_.erase(0, nl + 1);
            // A bare LF also ends a line; only a trailing CR is removed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Checked only while no newline is buffered, so the buffer may pass 64 KiB by at most one
        // read of 4096 bytes.
        if (readBuffer_.size() > kMaxReplyLine)
            throw FtpSocketError(Format(Tr("The server's reply line is too long (more than %d KiB)."),
                                        {std::to_string(kMaxReplyLine / 1024)}));
        // Text TLS has already decrypted is not seen by poll().
        if (!(socket_.Ssl() && SSL_pending(socket_.Ssl()) > 0) && !socket_.WaitFor(POLLIN, budget.deadline))
            throw FtpSocketError(Format(Tr("Timed out %s data: the server did not respond."), {Tr(FtpSocket::Receiving)}));
        char buf[4096];
        size_t n = socket_.Read(buf, sizeof buf);
        // A read of 0 bytes means the server closed the connection.
        if (n == 0) throw FtpSocketError(Tr(UploadErrors::ConnectionLost));
        readBuffer_.append(buf, n);
    }
}

FtpReply FtpControlConnection::ReadReply(ReplyBudget& budget)
{
    try {
        FtpReply reply;
        std::string line = ReadLine(budget);
        Trace("< " + line);
        reply.Lines.push_back(line);
        auto code = ReplyCode(line);
        if (!code) throw FtpSocketError(Tr(UploadErrors::UnexpectedReply));
        reply.Code = *code;
        // A line like "211-Features" opens a multi-line reply, which ends at a line starting "211
        // " or one that is just "211".
        if (line.size() > 3 && line[3] == '-') {
            std::string end = line.substr(0, 3) + " ";
            do {
                line = ReadLine(budget);
                Trace("< " + line);
                reply.Lines.push_back(line);
            } while (line.compare(0, 4, end) != 0 && line != end.substr(0, 3));
        }
        return reply;
    } catch (const FtpSocketError&) {
        // After a broken or malformed reply the stream is out of step with the commands, so the
        // connection is closed.
        Close();
        throw;
    }
}

void FtpControlConnection::ReadUnreadReplies()
{
    // Each unread reply gets its own budget and deadline; its code, even an error, is discarded.
    for (; unreadReplies_ > 0; --unreadReplies_) {
        ReplyBudget budget{Deadline()};
        ReadReply(budget);
    }
}

FtpReply FtpControlConnection::ReadReply()
{
    // Draining first keeps each reply matched to its own command.
    ReadUnreadReplies();
    ReplyBudget budget{Deadline()};
    return ReadReply(budget);
}

FtpReply FtpControlConnection::Command(const std::string& command)
{
    Send(command);
    return ReadReply();
}

void FtpControlConnection::Refused(const FtpReply& reply)
{
    // The reply's last line becomes the error message.
    throw FtpReplyError(reply.Code, reply.Lines.empty() ? Tr(UploadErrors::UnexpectedReply) : reply.Lines.back());
}

FtpReply FtpControlConnection::Expect(const std::string& command, std::initializer_list<int> codes)
{
    FtpReply reply = Command(command);
    if (std::find(codes.begin(), codes.end(), reply.Code) == codes.end()) Refused(reply);
    return reply;
}

// Sizes and restart markers count octets only in binary mode: in ASCII mode some servers refuse
// SIZE and REST, others count converted line ends. A resume offset must be an octet count.
void FtpControlConnection::EnsureBinary()
{
    // An unknown type (empty optional) also gets TYPE I.
    if (type_ == FtpTransferType::Binary) return;
    Expect("TYPE I", {200});
    type_ = FtpTransferType::Binary;
}

// Sends a command that prepares a data connection (EPSV, PASV, EPRT, PORT), with the transfer
// type in front of it when that is to change: one round trip for both. Both replies are read
// whatever the first says, so that the next reply read is the next command's.
FtpReply FtpControlConnection::PrepareData(const std::string& command)
{
    // The pending type is cleared before anything is sent, so it goes with one preparation only.
    const std::optional<FtpTransferType> wanted = nextType_;
    nextType_.reset();
    if (!wanted || wanted == type_) return Command(command);
    // The argument is checked before TYPE goes out, so a bad name raises before anything is sent
    // rather than between the two commands.
    CheckArgument(command);
    Send(wanted == FtpTransferType::Ascii ? "TYPE A" : "TYPE I");
    Send(command);
    FtpReply typeReply = ReadReply();
    FtpReply reply = ReadReply();
    // The type reply is checked only after both replies are read; a refused TYPE leaves type_
    // unchanged.
    if (typeReply.Code != 200) Refused(typeReply);
    type_ = wanted;
    return reply;
}

}  // namespace cobaltern
