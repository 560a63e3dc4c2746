#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/Connection.h"
#include "core/transfer/ConnectionPool.h"
#include "core/transfer/Protocol.h"
#include "core/transfer/ProtocolHost.h"
#include "core/transfer/TransferErrors.h"

namespace cobaltern {

class LogLines;
class ServerRecord;

// One button of a conflict question: its caption and the answer it gives.
struct QuestionButton {
    std::string Caption;
    int Answer = 0;
};

// An old remote name and the name it was moved to.
using RenameList = std::vector<std::pair<std::string, std::string>>;

// The choices for a file that exists on the server: the codes of the "Overwrite" setting (Ask
// there) and the answers of the question (Skip). Any other code (UploadJob::ClosedAnswer) sends
// nothing either.
enum class ExistingFileAnswer : uint8_t { Ask = 0, Overwrite = 1, RenameOld = 2, RenameNew = 3, Resume = 4, Skip = 5 };
// The codes of the "DirectoryCreation" setting (Ask there) and the answers of the missing-directory
// question.
enum class MissingDirectoryAnswer : uint8_t { Ask = 0, Create = 1, Cancel = 2 };
// An answer's code: what a question's button gives (QuestionButton) and the setting stores.
constexpr int AnswerCode(ExistingFileAnswer answer) { return static_cast<int>(answer); }
constexpr int AnswerCode(MissingDirectoryAnswer answer) { return static_cast<int>(answer); }

// The protocol-independent part of an upload: connects, walks the queue, decides what to do with
// existing files and missing directories, and reports through its callbacks. It is the host of its
// own connection's protocol; the connections of its pool have hosts of their own.
class UploadJob final : public ProtocolHost {
public:
    // With the protocol of the server kind (CreateProtocol). The policies are the existing-file
    // and missing-directory codes of the "Overwrite" and "DirectoryCreation" settings.
    UploadJob(ServerKind kind, uint8_t overwritePolicy, uint8_t directoryPolicy);
    // With a protocol object of the caller's choice, made once the job exists.
    UploadJob(const ProtocolFactory& makeProtocol, uint8_t overwritePolicy, uint8_t directoryPolicy);
    ~UploadJob() override;
    UploadJob(const UploadJob&) = delete;
    UploadJob& operator=(const UploadJob&) = delete;

    // Callbacks; each may be left empty. They are called on the job's thread.
    std::function<void(const std::string& text, StatusKind code)> OnStatusText;
    std::function<void(QueueEntry& entry)> OnFileProgress;
    std::function<void(QueueEntry& entry)> OnFileDone;
    // Once, at the end of the queue; the list is cleared afterwards.
    std::function<void(const RenameList& renamed)> OnQueueDone;
    // Must not return before the user has answered; returns the button's answer code, plus
    // RememberAnswer when the answer is to stand for the rest of the job. Asking without it
    // raises an error.
    std::function<int(const std::string& title, const std::string& label, int highestButton,
                      const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text)>
        OnAskQuestion;
    // A message box (platform/MessageBox.h codes). Showing one without it raises an error.
    std::function<int(const std::string& text, int type, int buttons)> OnMessage;

    // Set by the creator before Connect, with the settings of the host (Debug, TempDir...).
    LogLines* Lines = nullptr;          // the run's log; nothing is logged when absent
    std::function<bool()> LogEnabled;   // the "Log" setting; when absent every line is kept
    std::function<void()> SaveLog;      // writes the log file (debug mode saves after every line)
    // How many connections of their own send the files. Above 1 the job's own connection decides
    // (directories, existing files, names); it sends a file itself only when every other
    // connection is busy and the file is small, or when it is the last with nothing else on its way.
    int ParallelTransfers = 1;
    // With ParallelTransfers > 1, the most bytes (with the thumbnail) of a transfer that the
    // deciding connection sends itself while the others are busy.
    static constexpr int64_t SmallTransfer = 1 << 20;

    ConnectResult Connect(ServerRecord& server);
    // From any thread: marks the job cancelled and disconnects the protocol and the pool's.
    void Cancel() override;
    bool Cancelled() const override { return cancelled_.load(); }

    bool ChangeDirectory(std::string path);
    bool CreateDirectories(const std::string& path);
    void ListDirectories(std::vector<std::string>& names);
    void UploadFile(QueueEntry& entry, std::string& result);
    // What UploadFile decided for an entry: whether to send it, under which name (empty: its
    // FileName) and whether to append to the remote part.
    struct Decision {
        bool Send = false;
        std::string Name;
        bool Resume = false;
    };
    // UploadFile up to the transfer: the existing-file check with its question, renames, a free name.
    Decision DecideUpload(QueueEntry& entry);
    std::string FindFreeName(const std::string& name);
    bool RenameExisting(const std::string& name);
    void ProcessQueue(QueueEntryList& queue, const std::string& rootDir, const std::string& targetDir);

    // Called by the protocols' clients with the bytes sent so far in the current transfer.
    void ReportProgress(int64_t count) override;
    void Log(const std::string& text, int level = 0) override;
    // Also kept for the end of the upload. Repeats of one warning (a reconnection) are kept once.
    void Warn(const std::string& text) override;
    // Job thread, or once the job has ended.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // OnMessage, when there is one.
    std::optional<int> AskUser(const std::string& text, int type, int buttons) override;

    ServerRecord* Server() const override { return server_; }
    QueueEntry* CurrentEntry() const { return current_.load(); }
    Protocol& ActiveProtocol() { return connection_->Link(); }
    // The policies as the settings' codes; a remembered answer changes them.
    uint8_t OverwritePolicy() const { return static_cast<uint8_t>(overwrite_); }
    uint8_t DirectoryPolicy() const { return static_cast<uint8_t>(directory_); }

    // Added to a question's answer when the user wants it to stand for the rest of the job.
    static constexpr int RememberAnswer = 1024;
    // The answer of a question closed without a button, which does nothing: the file is not sent,
    // the directory not created. As an "Overwrite" code it is the setting's "Do not upload".
    static constexpr int ClosedAnswer = 128;

private:
    std::vector<std::string> warnings_;
    enum class QuestionKind : unsigned { FileExists = 0, FileExistsResumable = 1, DirectoryMissing = 2 };
    enum class EntryStep { Next, Retry, Stop };

    enum class Taken { Skipped, Decided, QueueEnds };
    struct QueueRun;
    // The one walk through the queue: this connection decides each entry; the pool's connections
    // (none with ParallelTransfers 1) send what it hands over.
    void WalkQueue(QueueEntryList& queue, const std::string& rootDir, const std::string& targetDir);
    // The entry to take up next: one to send again first, else the next of the queue; none at the end.
    QueueEntry* NextEntry(QueueEntryList& queue, size_t& next);
    // Enters the entry's directory, decides it and sends it here or hands it to the pool.
    Taken TakeUp(QueueEntry& entry, const QueueEntryList& queue, size_t next);
    // Sends a decided entry on this connection and settles it; its thumbnail is decided after it.
    void SendNow(QueueEntry& entry, const Decision& decision);
    // Decides the entry's thumbnail and hands both to the pool.
    void HandOver(QueueEntry& entry, const std::string& dir, const Decision& decision);
    // After a failure: the entry again, the next, or the end of the queue, as the user chose.
    void GoOnAfter(QueueEntry& entry, const std::exception& error);
    // After an error that ends the walk: ends the transfers on their way and settles them.
    void EndTransfers();
    // Before the deciding connection asks about a remote name: a transfer of that name into the
    // directory still on its way is waited for, so the answer is the one a single connection gives.
    void AwaitTransfersOf(const std::string& name);
    bool RemoteExists(const std::string& name);
    // Sends a decided transfer on this job's connection and comes back to where it decides.
    void SendHere(PoolConnection& transfer);
    // Job's thread: runs the pool's reports, then settles the finished transfers in queue order.
    void SettleTransfers(bool wait);
    // Job's thread, instead of SettleTransfers(true): sends a small waiting transfer on this
    // connection, else waits.
    void SendWaitingHereOrWait();
    void SettleTransfer(PoolConnection& transfer);
    void ProcessQueueDone();
    EntryStep EntryFailed(QueueEntry& entry, const std::exception& error);
    // Moves this connection into an entry directory, creating it as the policy or the user allows.
    bool EnterEntryDirectory(const std::string& target);
    int AskQuestion(QuestionKind kind, const std::string& name);
    int Message(const std::string& text, int type, int buttons);
    void StatusText(const std::string& text, StatusKind code);
    // Writes a line into the log, as the pool's connections do from their threads.
    void WriteLine(const std::string& text, int level);

    ProtocolFactory makeProtocol_;
    std::mutex poolMutex_;           // the pool pointer, between the job's thread and Cancel
    ConnectionPool* pool_ = nullptr;  // while WalkQueue runs
    QueueRun* run_ = nullptr;         // likewise; job's thread only
    RenameList renamed_;
    std::atomic<QueueEntry*> current_{nullptr};  // also read by progress reports from the protocols' clients
    ExistingFileAnswer overwrite_;
    MissingDirectoryAnswer directory_;
    std::unique_ptr<Connection> connection_;  // this job's own: it decides, and sends when no other can
    ServerRecord* server_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::vector<QuestionButton> questionButtons_;
    bool queueDoneRan_ = false;
};

// The messages of the errors that LogException wrote with the context, from the line at index
// from on: why a connection failed, or what ended a queue or a walk.
std::vector<std::string> LoggedErrors(const LogLines& lines, size_t from, const std::string& context);

// Creates the protocol object for a server kind.
std::unique_ptr<Protocol> CreateProtocol(ServerKind kind, ProtocolHost& host);

}  // namespace cobaltern
