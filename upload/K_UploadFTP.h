#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "upload/K_Upload.h"

namespace cobaltern {

class FtpClient;
struct FtpCertificate;
struct FtpListItem;
struct FtpConnectOptions;

// The beginning of the question about a certificate that is not the one trusted before.
inline constexpr const char* CertificateChangedWarning = "WARNING - POTENTIAL SECURITY BREACH!";

// The FTP protocol of the upload job: plain FTP or FTPS (implicit, required or explicit TLS),
// passive or active data connections, the classic proxy logins, resume by appending, and a trace
// of the control connection ("Cobaltern_FTP.txt" in the temporary directory) while debugging.
class TUploadFTP : public TUploadProtokoll {
public:
    explicit TUploadFTP(TUpload& job);
    ~TUploadFTP() override;

    bool CanResume() override;
    void Disconnect() override;
    int Connect() override;
    bool ChangeDir(const std::string& path) override;
    void ListDirectories(std::vector<std::string>& names) override;
    int64_t FileSize(const std::string& remoteName) override;
    bool FileExists(const std::string& remoteName) override;
    bool MakeDir(const std::string& name) override;
    void Put(TnkFile& entry, const std::string& remoteName, std::string& result, bool resume) override;
    bool Rename(const std::string& oldName, const std::string& newName) override;

private:
    FtpConnectOptions Options() const;
    void Open();
    void CheckNoLoginNeeded();
    void EnsureConnected();
    void RememberWorkingDir();
    // The entries of the working directory: by MLSD when the server offers it, else by LIST.
    std::vector<FtpListItem> ListWorkingDirectory();
    bool AcceptCertificate(const FtpCertificate& certificate);
    void Trace(const std::string& line);

    std::unique_ptr<FtpClient> client_;
    FileDescriptor trace_;     // the trace file, opened on the first connection with debugging on
    std::string workingDir_;   // absolute, as PWD gave it after the last change of directory
    // A connection that broke off (not one that was closed or cancelled) is made again by the
    // next operation, so that Retry after a dropped connection can succeed.
    std::atomic<bool> reconnect_{false};
};

}  // namespace cobaltern
