#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/Error.h"
#include "core/transfer/ftp/FtpReplies.h"

namespace cobaltern {

// The connection could not be made, was refused or broke off (also a time-out).
class FtpSocketError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "ESocketError"; }
};

// The server answered a command with an error reply (or one the command does not allow).
class FtpReplyError : public Error {
public:
    FtpReplyError(int code, const std::string& message) : Error(message), code_(code) {}
    const char* ClassName() const noexcept override { return "EFtpReplyError"; }
    int Code() const { return code_; }

private:
    int code_;
};

// TLS could not be set up, or the server's certificate was not accepted.
class FtpTlsError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "ETlsError"; }
};

enum class FtpTlsMode : uint8_t { None = 0, Implicit = 1, Require = 2, Explicit = 3 };
enum class FtpProxyType : uint8_t { None = 0, UserSite = 1, Site = 2, Open = 3, UserPass = 4, Transparent = 5 };
enum class FtpTransferType : uint8_t { Ascii = 0, Binary = 1 };

struct FtpConnectOptions {
    std::string Host;
    int Port = 21;
    std::string Username;
    std::string Password;
    FtpTlsMode Tls = FtpTlsMode::None;
    bool Passive = true;
    FtpProxyType ProxyType = FtpProxyType::None;
    std::string ProxyHost;
    int ProxyPort = 21;
    std::string ProxyUsername;
    std::string ProxyPassword;
    // For every wait on the network: connecting, a reply, a data connection, a blocked write.
    std::chrono::milliseconds Timeout{60000};
};

// A server certificate that failed verification, for the user to decide on.
struct FtpCertificate {
    std::string Host;
    int Port = 0;
    std::string Fingerprint;  // SHA-256 of the DER form, "AB:CD:..."
    std::string Subject;
    std::string Issuer;
    std::string Problem;      // why verification failed
};

// A blocking FTP/FTPS client for one control connection, used from one thread. Only Disconnect
// may be called from another thread: it then makes a blocked operation fail promptly.
class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Bytes of the local file sent so far in the current upload.
    std::function<void(int64_t bytesSent)> OnProgress;
    // Each command sent ("> USER x", PASS arguments as ***) and each reply line received ("< 230 ...").
    std::function<void(const std::string& line)> OnTrace;
    // Asked when the server's certificate fails verification; true accepts it for this connection.
    // Without it such a certificate is refused.
    std::function<bool(const FtpCertificate&)> OnUntrustedCertificate;

    // Connects (to the proxy for the proxy types that use one), reads the greeting and sets up TLS
    // as the mode asks. Raises FtpSocketError, FtpReplyError, FtpTlsError.
    void Connect(const FtpConnectOptions& options);
    // The login of the options' proxy type, then PBSZ 0 / PROT P on a TLS connection and
    // OPTS UTF8 ON when FEAT offers it.
    void Login();
    bool Connected() const;
    // The control connection is encrypted; its protocol version ("TLSv1.3") or empty.
    bool TlsActive() const;
    std::string TlsVersion() const;
    // Safe from any thread and when not connected. On the client's own thread, or while it is idle,
    // it says QUIT and closes; while another thread is blocked in an operation, it shuts the
    // sockets down so that the operation fails at once.
    void Disconnect();

    // A command and its reply, for commands without a data connection. Raises FtpSocketError.
    FtpReply SendCommand(const std::string& command);
    void ChangeDir(const std::string& path);
    // CWD and, right behind it without waiting, PWD: the reply to PWD (the new directory's name),
    // one round trip sooner. Raises FtpReplyError when CWD was refused.
    FtpReply ChangeDirAndAsk(const std::string& path);
    void MakeDir(const std::string& name);
    void Rename(const std::string& from, const std::string& to);
    // SIZE in binary mode (TYPE I first when needed): the size the 213 reply gives, or -1 for any
    // other reply or a text that is no number. replyCode, when given, receives the reply's code.
    int64_t Size(const std::string& name, int* replyCode = nullptr);
    // Whether the server accepts restart markers (in binary mode: REST 1 answered by 350, then REST 0).
    bool SupportsRestart();
    // Sends TYPE only when the type changes.
    void SetTransferType(FtpTransferType type);
    // Uploads the local file from the offset (STOR, or APPE when appending). Raises an error unless
    // every byte was sent, the data connection was closed cleanly and the server confirmed it.
    // Returns the local file's size: the remote file's size after a binary transfer.
    int64_t Store(const std::string& localPath, int64_t offset, const std::string& remoteName, bool append);
    // The listing of the working directory that the command asks for ("LIST", "MLSD"), one line
    // each, empty lines left out.
    std::vector<std::string> List(const std::string& command = "LIST");
    // Whether FEAT names the feature (upper case, without parameters); FEAT is asked once per
    // connection, at the login or when first needed.
    bool HasFeature(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cobaltern
