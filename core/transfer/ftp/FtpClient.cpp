#include "core/transfer/ftp/FtpClient.h"

#include "core/i18n/Translation.h"
#include "core/platform/FileDescriptor.h"
#include "core/transfer/ftp/FtpControlConnection.h"
#include "core/transfer/ftp/FtpDataConnection.h"
#include "core/transfer/ftp/FtpSocket.h"
#include "core/transfer/ftp/FtpTls.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cobaltern {

namespace {

// Writes of this size keep the pipe full, and the buffer stays in the processor's cache between
// reading the file and sending it. On loopback against vsftpd, plain writes were faster than
// sendfile() in chunks of megabytes; over TLS 128 KiB beat 1 MiB slightly.
constexpr size_t kTransferBuffer = 128 << 10;
// A directory listing: a million entries fit; a server that never ends one cannot fill the memory.
constexpr size_t kMaxListingBytes = 128 * 1024 * 1024;
constexpr auto kQuitTimeout = std::chrono::seconds(2);

// Writing to a socket the peer has closed raises SIGPIPE, which would end the program. While an
// operation runs, the signal is blocked in this thread and a pending one is taken back afterwards.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
            timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{}, old_{};
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The client: the protocol sequence of a session over the control connection, one operation at
// a time.

struct FtpClient::Impl {
    FtpClient& self;
    explicit Impl(FtpClient& s) : self(s) {}

    FtpSocket::Registry sockets;
    FtpConnectOptions options;
    FtpTls tls{sockets, self.OnUntrustedCertificate};
    FtpControlConnection control{sockets, self.OnTrace};
    FtpDataSettings dataSettings;

    std::optional<bool> restart;
    std::vector<std::string> features;
    bool featuresKnown = false;  // FEAT was asked on this connection
    std::vector<char> buffer;

    std::mutex opMutex;
    std::atomic<std::thread::id> busyThread{};

    // ---- connect and login

    void Connect(const FtpConnectOptions& o)
    {
        if (control.Connected()) return;
        sockets.Reset();
        options = o;
        control.Reset(o.Timeout);
        dataSettings = FtpDataSettings{o.Passive};
        restart.reset();
        features.clear();
        featuresKnown = false;

        bool viaProxy = o.ProxyType != FtpProxyType::None && o.ProxyType != FtpProxyType::Transparent &&
                        !o.ProxyHost.empty();
        const std::string host = viaProxy ? o.ProxyHost : o.Host;
        tls.Reset(host);
        try {
            control.Open(host, viaProxy ? (o.ProxyPort > 0 ? o.ProxyPort : 21) : o.Port);
            if (o.Tls == FtpTlsMode::Implicit) StartControlTls();
            // "120 ready in a minute" may come before the greeting, but not for ever.
            FtpControlConnection::ReplyBudget budget{control.Deadline()};
            FtpReply greeting = control.ReadReply(budget);
            while (greeting.Code >= 100 && greeting.Code < 200) greeting = control.ReadReply(budget);
            if (greeting.Code != 220) FtpControlConnection::Refused(greeting);
            if (o.Tls == FtpTlsMode::Require || o.Tls == FtpTlsMode::Explicit) {
                FtpReply auth = control.Command("AUTH TLS");
                if (auth.Code != 234) {
                    FtpReply ssl = control.Command("AUTH SSL");
                    if (ssl.Code == 234 || ssl.Code == 334) auth = ssl;
                }
                if (auth.Code == 234 || auth.Code == 334)
                    StartControlTls();
                else if (o.Tls == FtpTlsMode::Require)
                    throw FtpReplyError(auth.Code, Format(Tr("The server does not support TLS: %s"), {auth.Lines.back()}));
            }
            control.MarkConnected();
        } catch (...) {
            control.Close();
            throw;
        }
    }

    void StartControlTls()
    {
        const sockaddr_storage& peer = control.Peer();
        tls.StartControl(control.Socket(),
                         ntohs(peer.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(peer).sin_port
                                                         : reinterpret_cast<const sockaddr_in6&>(peer).sin6_port));
    }

    // With askFeatures, FEAT goes out with USER: servers answer it alike before the login, and so
    // it costs no round trip of its own. One that wants a login first is asked again after it.
    void UserPass(const std::string& user, const std::string& password, bool askFeatures = false)
    {
        FtpReply reply;
        if (askFeatures && !featuresKnown) {
            FtpControlConnection::CheckArgument("USER " + user);
            control.Send("USER " + user);
            control.Send("FEAT");
            reply = control.ReadReply();
            if (reply.Code == 230 || reply.Code == 331 || reply.Code == 332) {
                FtpReply feat = control.ReadReply();
                if (feat.Code == 211) {
                    features = ParseFeatures(feat);
                    featuresKnown = true;
                }
            } else {
                // The refusal is reported now; FEAT's answer is read only if the connection is used on.
                control.LeaveReplyUnread();
            }
        } else {
            reply = control.Command("USER " + user);
        }
        if (reply.Code == 230) return;
        if (reply.Code != 331 && reply.Code != 332) FtpControlConnection::Refused(reply);
        control.Expect("PASS " + password, {230, 202});
    }

    void Login()
    {
        const auto& o = options;
        control.ForgetTransferType();  // a new login resets the server's transfer type
        std::string host = o.Host + (o.Port != 21 ? ":" + std::to_string(o.Port) : std::string());
        auto proxyLogin = [&] {
            if (!o.ProxyUsername.empty()) UserPass(o.ProxyUsername, o.ProxyPassword);
        };
        switch (o.ProxyType) {
        // Only a direct connection asks the server itself for its features before the login.
        case FtpProxyType::None: UserPass(o.Username, o.Password, true); break;
        case FtpProxyType::UserSite:
            proxyLogin();
            UserPass(o.Username + "@" + host, o.Password);
            break;
        case FtpProxyType::Site:
            proxyLogin();
            control.Expect("SITE " + host, {200, 220, 230, 250});
            UserPass(o.Username, o.Password);
            break;
        case FtpProxyType::Open:
            proxyLogin();
            control.Expect("OPEN " + host, {200, 220, 230, 250});
            UserPass(o.Username, o.Password);
            break;
        case FtpProxyType::UserPass:
            UserPass(o.Username + "@" + o.ProxyUsername + "@" + host,
                     o.ProxyPassword.empty() ? o.Password : o.Password + "@" + o.ProxyPassword);
            break;
        case FtpProxyType::Transparent:
            proxyLogin();
            UserPass(o.Username, o.Password);
            break;
        }
        if (control.Socket().Ssl()) {
            // Sent together; both replies are read before either is judged.
            control.Send("PBSZ 0");
            control.Send("PROT P");
            FtpReply pbsz = control.ReadReply();
            FtpReply prot = control.ReadReply();
            if (pbsz.Code != 200) FtpControlConnection::Refused(pbsz);
            if (prot.Code != 200) FtpControlConnection::Refused(prot);
            dataSettings.Protected = true;
        }
        // Its answer changes nothing: it is read with the next command's.
        if (HasFeature("UTF8")) {
            control.Send("OPTS UTF8 ON");
            control.LeaveReplyUnread();
        }
    }

    bool HasFeature(const std::string& name)
    {
        if (!featuresKnown) {
            features = ParseFeatures(control.Command("FEAT"));
            featuresKnown = true;
        }
        return std::find(features.begin(), features.end(), name) != features.end();
    }

    // ---- transfers

    // Sends size bytes of the file from offset; returns when all were written.
    void SendFile(FtpSocket& channel, int file, int64_t offset, int64_t size, bool ascii)
    {
        int64_t sent = 0;
        auto progress = [&] {
            if (self.OnProgress) self.OnProgress(sent);
        };
        if (buffer.size() < kTransferBuffer) buffer.resize(kTransferBuffer);
        std::string converted;
        bool lastWasCr = false;
        off_t pos = offset;
        if (!ascii && !channel.Ssl()) {
            // Plain binary data goes from the page cache to the socket without a copy of ours.
            while (sent < size) {
                ssize_t n = ::sendfile(channel.Fd(), file, &pos,
                                       static_cast<size_t>(std::min<int64_t>(size - sent, kTransferBuffer)));
                if (n < 0) {
                    if (errno == EINTR) continue;
                    // A file system sendfile cannot read from: the loop below copies.
                    if ((errno == EINVAL || errno == ENOSYS) && sent == 0) break;
                    if (errno == EIO) throw Error(Format(Tr("Could not read the local file: %s"), {std::strerror(errno)}));
                    sockets.ThrowErrno(FtpSocket::Sending);
                }
                if (n == 0) throw Error(Tr("The local file became shorter while it was being uploaded."));
                sent += n;
                progress();
            }
        }
        while (sent < size) {
            size_t want = static_cast<size_t>(std::min<int64_t>(size - sent, ascii ? kTransferBuffer / 2 : kTransferBuffer));
            ssize_t n = ::pread(file, buffer.data(), want, pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error(Format(Tr("Could not read the local file: %s"), {std::strerror(errno)}));
            }
            if (n == 0) throw Error(Tr("The local file became shorter while it was being uploaded."));
            pos += n;
            if (ascii) {
                // Text files go out with CRLF line ends; a CRLF already there stays as it is.
                converted.clear();
                for (ssize_t i = 0; i < n; ++i) {
                    char c = buffer[static_cast<size_t>(i)];
                    if (c == '\n' && !lastWasCr) converted += '\r';
                    converted += c;
                    lastWasCr = c == '\r';
                }
                channel.Write(converted.data(), converted.size());
            } else {
                channel.Write(buffer.data(), static_cast<size_t>(n));
            }
            sent += n;
            progress();
        }
    }

    int64_t Store(const std::string& localPath, int64_t offset, const std::string& remoteName, bool append)
    {
        control.EnsureConnected();
        std::string command = (append ? "APPE " : "STOR ") + remoteName;
        FtpControlConnection::CheckArgument(command);
        FileDescriptor file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) throw Error(Format(Tr("Could not open \"%s\": %s"), {localPath, std::strerror(errno)}));
        struct stat st{};
        if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw Error(Format(Tr("\"%s\" is not a readable file."), {localPath}));
        int64_t size = st.st_size;
        if (offset < 0 || offset > size)
            throw Error(Format(Tr("Cannot resume \"%s\" at byte %d: the local file is only %d bytes long."),
                               {localPath, std::to_string(offset), std::to_string(size)}));
        FtpDataConnection data(control, tls, sockets, dataSettings);
        const bool ascii = control.TransferType() == FtpTransferType::Ascii;
        // Not a byte goes out before the server has answered the command: a server that takes the
        // passive connection at once reads data or an end arriving before the command as the
        // client gone away, and then waits for another connection. TCP keeps no order between
        // two connections, and boxes on the way or a resent segment let the data come first.
        data.Start(command);
        try {
            data.Complete();
            SendFile(data.Socket(), file.Get(), offset, size - offset, ascii);
            // The server's reply may still confirm the short file it got.
            if (int e = data.Socket().Finish()) {
                errno = e;
                sockets.ThrowErrno(FtpSocket::Sending);
            }
        } catch (...) {
            data.Fail(std::current_exception());
        }
        FtpReply done = control.ReadReply();
        if (done.Code != 226 && done.Code != 250) FtpControlConnection::Refused(done);
        return size;
    }

    std::vector<std::string> List(const std::string& command)
    {
        control.EnsureConnected();
        FtpControlConnection::CheckArgument(command);
        FtpDataConnection data(control, tls, sockets, dataSettings);
        data.Start(command);
        std::string text;
        try {
            data.Complete();
            char buf[16384];
            while (size_t n = data.Socket().Read(buf, sizeof buf)) {
                if (text.size() + n > kMaxListingBytes)
                    throw FtpSocketError("The directory listing is too long (more than " +
                                         std::to_string(kMaxListingBytes / (1024 * 1024)) + " MiB).");
                text.append(buf, n);
            }
            data.Socket().Finish();
        } catch (...) {
            data.Fail(std::current_exception());
        }
        FtpReply done = control.ReadReply();
        if (done.Code != 226 && done.Code != 250) FtpControlConnection::Refused(done);
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

    void Quit()
    {
        if (!control.Connected()) return;
        control.SetTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(kQuitTimeout));
        FtpSocket::SetTimeouts(control.Socket().Fd(), control.Timeout());
        std::exception_ptr error;
        try {
            // Data left unread at the close would reset the connection, perhaps before the server
            // has read QUIT.
            control.ReadUnreadReplies();
            control.Send("QUIT");
        } catch (...) {
            error = std::current_exception();
        }
        // The goodbye is not waited for: every command before was answered, and waiting would add
        // a round trip (and the server's time to finish writing the last file) to every session.
        if (control.Socket().Open()) control.Socket().Leave();
        control.Close();
        if (error) std::rethrow_exception(error);
    }

    // One operation at a time, and Disconnect knows when one runs.
    class Operation {
    public:
        explicit Operation(Impl& impl) : impl_(impl), lock_(impl.opMutex)
        {
            impl_.busyThread = std::this_thread::get_id();
        }
        ~Operation()
        {
            // After an abort the control connection is unusable: later operations report it lost.
            if (impl_.sockets.Aborted()) impl_.control.Close();
            impl_.busyThread = std::thread::id();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Impl& impl_;
        std::lock_guard<std::mutex> lock_;
        SigpipeBlock sigpipe_;
    };
};

FtpClient::FtpClient() : impl_(std::make_unique<Impl>(*this)) {}

FtpClient::~FtpClient()
{
    try {
        Disconnect();
    } catch (const std::exception&) {
    }
}

void FtpClient::Connect(const FtpConnectOptions& options)
{
    Impl::Operation op(*impl_);
    impl_->Connect(options);
}

void FtpClient::Login()
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    impl_->Login();
}

bool FtpClient::Connected() const { return impl_->control.Connected(); }

bool FtpClient::TlsActive() const { return impl_->control.Connected() && impl_->control.Socket().Ssl() != nullptr; }

std::string FtpClient::TlsVersion() const
{
    return TlsActive() ? SSL_get_version(impl_->control.Socket().Ssl()) : std::string();
}

void FtpClient::Disconnect()
{
    if (impl_->busyThread.load() == std::this_thread::get_id()) {
        impl_->sockets.Abort();
        return;
    }
    std::unique_lock lock(impl_->opMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // An operation is running on the client's thread: make it fail now.
        impl_->sockets.Abort();
        return;
    }
    SigpipeBlock sigpipe;
    impl_->Quit();
}

FtpReply FtpClient::SendCommand(const std::string& command)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    return impl_->control.Command(command);
}

void FtpClient::ChangeDir(const std::string& path)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    impl_->control.Expect("CWD " + path, {200, 250});
}

FtpReply FtpClient::ChangeDirAndAsk(const std::string& path)
{
    Impl::Operation op(*impl_);
    FtpControlConnection& control = impl_->control;
    control.EnsureConnected();
    FtpControlConnection::CheckArgument("CWD " + path);
    // Both replies are read whatever the first says, so that the next reply read is the next
    // command's.
    control.Send("CWD " + path);
    control.Send("PWD");
    FtpReply cwd = control.ReadReply();
    FtpReply pwd = control.ReadReply();
    if (cwd.Code != 200 && cwd.Code != 250) FtpControlConnection::Refused(cwd);
    return pwd;
}

void FtpClient::MakeDir(const std::string& name)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    impl_->control.Expect("MKD " + name, {257});
}

void FtpClient::Rename(const std::string& from, const std::string& to)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    FtpControlConnection::CheckArgument("RNTO " + to);  // both names are checked before the first is sent
    impl_->control.Expect("RNFR " + from, {350});
    impl_->control.Expect("RNTO " + to, {250});
}

int64_t FtpClient::Size(const std::string& name, int* replyCode)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    FtpControlConnection::CheckArgument("SIZE " + name);
    impl_->control.EnsureBinary();
    FtpReply reply = impl_->control.Command("SIZE " + name);
    if (replyCode) *replyCode = reply.Code;
    return ParseSizeReply(reply).value_or(-1);
}

bool FtpClient::SupportsRestart()
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    if (!impl_->restart) {
        impl_->control.EnsureBinary();
        bool ok = impl_->control.Command("REST 1").Code == 350;
        if (ok) impl_->control.Command("REST 0");
        impl_->restart = ok;
    }
    return *impl_->restart;
}

void FtpClient::SetTransferType(FtpTransferType type)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    // Sent with the command that prepares the transfer's data connection.
    impl_->control.SetNextTransferType(type);
}

int64_t FtpClient::Store(const std::string& localPath, int64_t offset, const std::string& remoteName, bool append)
{
    Impl::Operation op(*impl_);
    return impl_->Store(localPath, offset, remoteName, append);
}

std::vector<std::string> FtpClient::List(const std::string& command)
{
    Impl::Operation op(*impl_);
    return impl_->List(command);
}

bool FtpClient::HasFeature(const std::string& name)
{
    Impl::Operation op(*impl_);
    impl_->control.EnsureConnected();
    return impl_->HasFeature(name);
}

}  // namespace cobaltern
