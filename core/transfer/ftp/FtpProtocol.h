#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/FileDescriptor.h"
#include "core/transfer/Protocol.h"
#include "core/transfer/TransferErrors.h"
#include "core/transfer/ftp/FtpListingCache.h"

namespace cobaltern {

class FtpClient;
struct FtpCertificate;
struct FtpListItem;
struct FtpConnectOptions;

// The beginning of the question about a certificate that is not the one trusted before.
inline constexpr const char* CertificateChangedWarning = TrNoop("WARNING - POTENTIAL SECURITY BREACH!");

// The FTP protocol of the upload job: plain FTP or FTPS (implicit, required or explicit TLS),
// passive or active data connections, the classic proxy logins, resume by appending, and a trace
// of the control connection ("Cobaltern_FTP.txt" in the temporary directory) while debugging.
class FtpProtocol : public Protocol {
public:
    explicit FtpProtocol(ProtocolHost& host);
    ~FtpProtocol() override;

    bool CanResume() override;
    void Disconnect() override;
    ConnectResult Connect() override;
    bool ChangeDir(const std::string& path) override;
    void ListDirectories(std::vector<std::string>& names) override;
    int64_t FileSize(const std::string& remoteName) override;
    bool FileExists(const std::string& remoteName) override;
    bool MakeDir(const std::string& name) override;
    void Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume) override;
    bool Rename(const std::string& oldName, const std::string& newName) override;

    // FileExists and FileSize answer from one listing per working directory, kept up to date with
    // what this connection uploads, renames and creates. Transfers on other connections into the
    // same server tell it here what they did, so that later answers stay right.
    static constexpr int64_t RemoteSizeUnknown = FtpListingCache::Unknown;
    // The working directory as the server names it (PWD); empty before the first change (the
    // directory of the login). Only on the job's thread.
    const std::string& WorkingDirectory() const { return workingDir_; }
    // A file of the directory now exists with this size (a transfer is under way or done), or is
    // RemoteSizeUnknown (a failed, cut or text-mode transfer: the server is asked). Safe from any
    // thread; ignored unless the directory is this connection's working directory.
    void NoteRemoteFile(const std::string& directory, const std::string& name, int64_t size);
    void StoredElsewhere(const Protocol& by, const std::string& name, int64_t size) override;

private:
    FtpConnectOptions Options() const;
    void Open();
    void CheckNoLoginNeeded();
    void EnsureConnected();
    // The entries of the working directory: by MLSD when the server offers it, else by LIST.
    // complete is false when a line was of no known form. quiet: a refused MLSD is not logged.
    std::vector<FtpListItem> ListWorkingDirectory(bool& complete, bool quiet);
    // The listing that answers FileSize for the working directory; a failure leaves SIZE to it.
    void ListForCache();
    bool AcceptCertificate(const FtpCertificate& certificate);
    void Trace(const std::string& line);

    std::unique_ptr<FtpClient> client_;
    FileDescriptor trace_;     // the trace file, opened on the first connection with debugging on
    std::string workingDir_;   // absolute, as PWD gave it after the last change of directory
    // A connection that broke off (not one that was closed or cancelled) is made again by the
    // next operation, so that Retry after a dropped connection can succeed.
    std::atomic<bool> reconnect_{false};
    FtpListingCache listing_;
    // The server answers SIZE for files and missing names alike (213 or 550) and FEAT names it: only
    // then can a listing answer in its place without changing what the job sees.
    bool sizeAnswers_ = false;
};

}  // namespace cobaltern
