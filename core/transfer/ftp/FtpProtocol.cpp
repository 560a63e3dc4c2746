#include "core/transfer/ftp/FtpProtocol.h"

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/ftp/FtpClient.h"
#include "core/transfer/ftp/FtpListParser.h"
#include "core/transfer/ftp/FtpTrustStore.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace cobaltern {

namespace {

std::string TraceTimestamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03d",
                  static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    return buf;
}

// The path in a 257 reply: "/a ""quoted"" dir" is created -> /a "quoted" dir
std::string PathOfPwdReply(const FtpReply& reply)
{
    if (reply.Code != 257) return {};
    std::string text = reply.Text();
    auto open = text.find('"');
    if (open == std::string::npos) return {};
    std::string path;
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            path += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    return {};
}

// Lines of a listing that name no entry: "total 12" of LIST, the directory itself and its parent
// in MLSD.
bool ListingFrame(std::string_view line)
{
    std::string lower(line);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("total ", 0) == 0 || lower.find("type=cdir;") != std::string::npos ||
           lower.find("type=pdir;") != std::string::npos;
}

std::string PathIn(const std::string& directory, const std::string& name)
{
    if (!name.empty() && name[0] == '/') return name;
    return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

FtpProtocol::FtpProtocol(ProtocolHost& host) : Protocol(host), client_(std::make_unique<FtpClient>())
{
    client_->OnProgress = [this](int64_t sent) { Host.ReportProgress(sent); };
    client_->OnUntrustedCertificate = [this](const FtpCertificate& c) { return AcceptCertificate(c); };
}

FtpProtocol::~FtpProtocol()
{
    Host.Log("[TUploadFTP.Destroy]");
    Disconnect();
}

FtpConnectOptions FtpProtocol::Options() const
{
    auto* server = dynamic_cast<FtpServer*>(Host.Server());
    if (!server) throw Error(Tr("The server of this upload is no FTP server."));
    FtpConnectOptions o;
    o.Host = server->Hostname;
    o.Port = server->Port;
    o.Username = server->Username;
    o.Password = server->Password;
    o.Tls = static_cast<FtpTlsMode>(server->UseTLS <= 3 ? server->UseTLS : 0);
    o.Passive = server->UsePassiveMode;
    o.Timeout = Host.NetworkTimeout;
    o.ProxyType = static_cast<FtpProxyType>(server->ProxyType <= 5 ? server->ProxyType : 0);
    if (o.ProxyType != FtpProxyType::None) {
        o.ProxyHost = server->ProxyHost;
        o.ProxyPort = server->ProxyPort;
        o.ProxyUsername = server->ProxyUsername;
        o.ProxyPassword = server->ProxyPassword;
    }
    return o;
}

void FtpProtocol::Open()
{
    FtpConnectOptions o = Options();
    client_->Connect(o);
    if (!o.Username.empty() && !o.Password.empty()) client_->Login();
}

ConnectResult FtpProtocol::Connect()
{
    try {
        FtpConnectOptions o = Options();
        char line[512];
        std::snprintf(line, sizeof line, "Connecting to FTP server: %s@%s:%u -- Passive = %s; UseTLS = %u; ProxyType = %u",
                      o.Username.c_str(), o.Host.c_str(), static_cast<unsigned>(o.Port), o.Passive ? "True" : "False",
                      static_cast<unsigned>(o.Tls), static_cast<unsigned>(o.ProxyType));
        Host.Log(line);
        if (Host.Cancelled()) return ConnectResult::Failed;
        if (!client_->Connected()) {
            if (Host.Debug && !trace_) {
                std::string dir = Host.TempDir.empty() ? PrivateTempDir() : Host.TempDir;
                trace_ = FileDescriptor(
                    ::open((dir + "Cobaltern_FTP.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
                if (!trace_) Host.Log("Cannot write the FTP trace: " + std::string(std::strerror(errno)), 1);
            }
            client_->OnTrace = trace_ ? std::function<void(const std::string&)>([this](const std::string& l) { Trace(l); })
                                      : nullptr;
            client_->Connect(o);
            if (o.Tls == FtpTlsMode::Explicit && !client_->TlsActive())
                Host.Warn(Tr("The server refused TLS: the login and the files go unencrypted."));
            Host.Log(Host.Debug ? "True" : "False");
            if (!o.Username.empty() && !o.Password.empty())
                client_->Login();
            else
                CheckNoLoginNeeded();
            if (client_->TlsActive()) Host.Log("FTPS enabled!");
            workingDir_.clear();
            listing_.Enter(workingDir_);
            sizeAnswers_ = false;
            reconnect_ = true;
        }
        return ConnectResult::Connected;
    } catch (const FtpSocketError& e) {
        Host.LogException(e, "Connect");
        client_->Disconnect();
        return ConnectResult::Unreachable;
    } catch (const FtpReplyError& e) {
        Host.LogException(e, "Connect");
        client_->Disconnect();
        return ConnectResult::LoginRefused;
    } catch (const std::exception& e) {
        Host.LogException(e, "Connect");
        client_->Disconnect();
        return ConnectResult::Failed;
    }
}

// Without a user name and password no login is made; a server that wants one refuses the first
// command. That is a refused login, not a connection: otherwise the upload would go on and fail at
// the first directory as if it were missing.
void FtpProtocol::CheckNoLoginNeeded()
{
    FtpReply reply = client_->SendCommand("PWD");
    if (reply.Code == 530 || reply.Code == 331 || reply.Code == 332)
        throw FtpReplyError(reply.Code, Tr(UploadErrors::NoLogin) + " (" + reply.Lines.back() + ")");
}

void FtpProtocol::Disconnect()
{
    reconnect_ = false;
    try {
        if (client_->Connected()) Host.Log("Closing FTP connection...");
        // Also while connecting: the connect, the greeting, AUTH and the TLS handshake end at once.
        client_->Disconnect();
    } catch (const std::exception& e) {
        Host.LogException(e, "Disconnect");
    }
}

void FtpProtocol::EnsureConnected()
{
    if (client_->Connected()) return;
    if (!reconnect_ || Host.Cancelled()) throw Error(Tr(UploadErrors::ConnectionLost));
    Host.Log("Connection lost - reconnecting...", 1);
    try {
        Open();
        if (!workingDir_.empty()) client_->ChangeDir(workingDir_);
    } catch (const std::exception& e) {
        Host.LogException(e, "Connect");
        client_->Disconnect();
        throw Error(Tr(UploadErrors::ConnectionLost));
    }
}

bool FtpProtocol::CanResume()
{
    EnsureConnected();
    return client_->SupportsRestart();
}

bool FtpProtocol::ChangeDir(const std::string& path)
{
    EnsureConnected();
    FtpReply pwd;
    try {
        pwd = client_->ChangeDirAndAsk(path);
    } catch (const FtpReplyError& e) {
        Host.LogException(e, "Ordner");
        return false;
    }
    // Without a known directory a new connection could not return to it: it must not reconnect.
    workingDir_ = PathOfPwdReply(pwd);
    if (workingDir_.empty()) reconnect_ = false;
    if (workingDir_.empty())
        listing_.EnterUnknown();
    else
        listing_.Enter(workingDir_);
    return true;
}

void FtpProtocol::ListDirectories(std::vector<std::string>& names)
{
    names.clear();
    EnsureConnected();
    bool complete = true;
    for (const FtpListItem& item : ListWorkingDirectory(complete, false)) {
        // A name with "/" is no name of a sub-directory: changing into it would lead elsewhere.
        if (item.IsDirectory && !item.IsLink && !item.Name.empty() && item.Name[0] != '.' &&
            item.Name.find('/') == std::string::npos)
            names.push_back(item.Name);
    }
}

std::vector<FtpListItem> FtpProtocol::ListWorkingDirectory(bool& complete, bool quiet)
{
    std::vector<FtpListItem> items;
    complete = true;
    auto take = [&](const std::vector<std::string>& lines, auto parse) {
        for (const auto& line : lines) {
            if (auto item = parse(line))
                items.push_back(std::move(*item));
            else if (!ListingFrame(line))
                complete = false;
        }
    };
    // MLSD's facts are exact; LIST lines can only be read as well as their form allows.
    if (client_->HasFeature("MLST") || client_->HasFeature("MLSD")) {
        try {
            take(client_->List("MLSD"), ParseMlsdLine);
            return items;
        } catch (const FtpReplyError& e) {
            // A server that names the feature but does not know the command still has LIST.
            if (e.Code() != 500 && e.Code() != 501 && e.Code() != 502 && e.Code() != 504) throw;
            if (!quiet) Host.LogException(e, "Ordner");
        }
    }
    take(client_->List("LIST"), ParseListLine);
    return items;
}

void FtpProtocol::ListForCache()
{
    try {
        bool complete = true;
        std::vector<FtpListItem> items = ListWorkingDirectory(complete, true);
        listing_.Listed(items, complete);
    } catch (const std::exception&) {
        // Some servers refuse to list an empty directory, or the data connection fails: SIZE still
        // answers, as it would have without a listing.
        listing_.ListingFailed();
    }
}

int64_t FtpProtocol::FileSize(const std::string& remoteName)
{
    EnsureConnected();
    int64_t size = listing_.Lookup(remoteName);
    if (size != FtpListingCache::Unknown) return size;
    if (sizeAnswers_ && listing_.WantsListing(remoteName)) {
        ListForCache();
        size = listing_.Lookup(remoteName);
        if (size != FtpListingCache::Unknown) return size;
        EnsureConnected();  // a listing whose data connection broke may have taken the control connection along
    }
    int code = 0;
    size = client_->Size(remoteName, &code);
    // Only a server whose SIZE tells files from missing names can be asked by listing instead.
    if (code == 213 || code == 550) {
        if (!sizeAnswers_) sizeAnswers_ = client_->HasFeature("SIZE");
        listing_.Answered(remoteName, size);
    }
    return size;
}

void FtpProtocol::NoteRemoteFile(const std::string& directory, const std::string& name, int64_t size)
{
    listing_.Note(directory, name, size);
}

void FtpProtocol::StoredElsewhere(const Protocol& by, const std::string& name, int64_t size)
{
    // by's own directory, read on by's thread, as its server named it.
    if (const auto* other = dynamic_cast<const FtpProtocol*>(&by))
        NoteRemoteFile(other->WorkingDirectory(), name, size < 0 ? RemoteSizeUnknown : size);
}

bool FtpProtocol::FileExists(const std::string& remoteName) { return FileSize(remoteName) > 0; }

bool FtpProtocol::MakeDir(const std::string& name)
{
    EnsureConnected();
    try {
        client_->MakeDir(name);
        listing_.Note(workingDir_, name, FtpListingCache::Missing);
        if (!workingDir_.empty() || (!name.empty() && name[0] == '/')) listing_.Created(PathIn(workingDir_, name));
        return true;
    } catch (const FtpReplyError& e) {
        Host.LogException(e, "Ordner");
        return false;
    }
}

bool FtpProtocol::Rename(const std::string& oldName, const std::string& newName)
{
    EnsureConnected();
    try {
        client_->Rename(oldName, newName);
        listing_.Renamed(workingDir_, oldName, newName);
        return true;
    } catch (const FtpReplyError& e) {
        Host.LogException(e, "Ordner");
        // RNFR may have been taken and RNTO refused: the server knows which names exist.
        listing_.Note(workingDir_, oldName, FtpListingCache::Unknown);
        listing_.Note(workingDir_, newName, FtpListingCache::Unknown);
        return false;
    }
}

void FtpProtocol::Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume)
{
    result.clear();
    Entry = &entry;
    const std::string& name = remoteName.empty() ? entry.FileName : remoteName;
    EnsureConnected();
    Host.Log(entry.FileName + ": Setting transfer type to " + std::to_string(static_cast<int>(entry.TransferType)));
    client_->SetTransferType(entry.TransferType == TransferMode::Ascii ? FtpTransferType::Ascii
                                                                      : FtpTransferType::Binary);
    // Only a resumed upload starts inside the file: a new file sent from an offset would arrive cut.
    int64_t offset = resume ? entry.ResumeOffset.load() : 0;
    Host.Log(entry.FileName + ": Uploading as " + name + ", starting at byte " + std::to_string(offset));
    try {
        int64_t size = client_->Store(entry.LocalPath, offset, name, resume);
        // In text mode the server may store other line ends than the local file has.
        listing_.Note(workingDir_, name, entry.TransferType == TransferMode::Ascii ? FtpListingCache::Unknown : size);
    } catch (...) {
        // A cut file may be on the server: resume must see its real size.
        listing_.Note(workingDir_, name, FtpListingCache::Unknown);
        throw;
    }
    Host.Log(entry.FileName + ": Upload complete");
}

bool FtpProtocol::AcceptCertificate(const FtpCertificate& certificate)
{
    std::string key = certificate.Host + ":" + std::to_string(certificate.Port);
    std::unique_ptr<FtpTrustStore> store;
    if (!Host.ConfigDir.empty()) store = std::make_unique<FtpTrustStore>(Host.ConfigDir + "trustedcerts");
    if (store && store->IsTrusted(key, certificate.Fingerprint)) {
        Host.Log("Using the trusted certificate " + certificate.Fingerprint + " of " + key + ".", 1);
        return true;
    }
    Host.Log("The certificate of " + key + " could not be verified: " + certificate.Problem, 1);
    const std::string trusted = store ? store->TrustedFingerprint(key) : std::string();
    if (!trusted.empty()) Host.Log("It is not the certificate trusted for " + key + " (" + trusted + ").", 2);
    std::string text =
        trusted.empty()
            ? Format(Tr("The certificate of the server %s could not be verified (%s)."), {key, certificate.Problem})
            : Tr(CertificateChangedWarning) + " " +
                  Format(Tr("The certificate of the server %s has changed since you trusted it, and the new one could "
                            "not be verified (%s). Either the server's administrator has replaced it, or someone is "
                            "intercepting the connection.\r\n\r\nPreviously trusted: %s"),
                         {key, certificate.Problem, trusted});
    text += Format(Tr("\r\n\r\nSubject: %s\r\nIssuer: %s\r\nSHA-256 fingerprint: %s\r\n\r\nSomeone may be "
                      "intercepting the connection. Trust this certificate only if you know its fingerprint is the "
                      "server's.\r\nDo you trust this certificate and want to connect?"),
                   {certificate.Subject, certificate.Issuer, certificate.Fingerprint});
    // Without anyone to ask, an unverified certificate is not accepted.
    const std::optional<int> answer = Host.AskUser(text, mb::Warning, mb::Yes | mb::No);
    if (!answer) return false;
    if (*answer != mb::IdYes) {
        Host.Log("The certificate was not accepted.", 1);
        return false;
    }
    if (store) {
        try {
            store->Add(key, certificate.Fingerprint);
        } catch (const std::exception& e) {
            Host.LogException(e, "Connect");
        }
    }
    return true;
}

void FtpProtocol::Trace(const std::string& line)
{
    std::string text = TraceTimestamp() + " " + line + "\n";
    if (::write(trace_.Get(), text.data(), text.size()) < 0) {
        // A trace that cannot be written must not stop the upload.
    }
}

}  // namespace cobaltern
