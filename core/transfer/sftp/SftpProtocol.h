#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/transfer/Protocol.h"
#include "core/transfer/TransferErrors.h"
#include "core/transfer/sftp/PsftpParser.h"

namespace cobaltern {

class ConsoleProcess;

// The SFTP protocol of the upload job: drives the console client psftp, one command line at a
// time, and recognises its answers.
class SftpProtocol : public Protocol {
public:
    explicit SftpProtocol(ProtocolHost& host);
    ~SftpProtocol() override;

    bool CanResume() override { return true; }
    void Disconnect() override;
    // 0 connected, 1 failed. Raises "Some required files are missing. Please reinstall
    // Cobaltern." when psftp cannot be found or started.
    ConnectResult Connect() override;
    bool ChangeDir(const std::string& path) override;
    // psftp offers no directory list here; the list stays as it is.
    void ListDirectories(std::vector<std::string>& names) override;
    // 1 when the file exists, else 0: psftp's listing is not read for sizes.
    int64_t FileSize(const std::string& remoteName) override;
    bool FileExists(const std::string& remoteName) override;
    bool MakeDir(const std::string& name) override;
    void Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume) override;
    bool Rename(const std::string& oldName, const std::string& newName) override;

    // The latest recognised error ("Login incorrect.", "Host not found.", a psftp error line).
    std::string LastError() const { return parser_.LastError(); }

private:
    int Send(const std::string& command, int pollLimit);
    int Wait(int pollLimit);

    // The parser outlives the process, whose reader thread calls it.
    PsftpParser parser_;
    std::unique_ptr<ConsoleProcess> process_;
};

}  // namespace cobaltern
