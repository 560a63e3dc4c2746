#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "upload/K_File.h"
#include "locale/Translation.h"

namespace cobaltern {

class LogLines;
class TnkServer;
class TTransferPool;
struct TTransfer;
class TUpload;

// Texts of the errors the job and its protocols raise (translated where raised).
namespace UploadErrors {
inline constexpr const char* MissingLocalFile = TrNoop("A file you are trying to upload does not exist.");
inline constexpr const char* DirectoryCreation =
    TrNoop("Could not create directory. Please create the directory manually and try again.");
inline constexpr const char* ConnectionLost = TrNoop("Lost connection to the server. Please try again.");
inline constexpr const char* UnexpectedReply = TrNoop("Unexpected server response!");
inline constexpr const char* ProgramMissing = TrNoop("Some required files are missing. Please reinstall Cobaltern.");
inline constexpr const char* NoFreeName = TrNoop("Could not rename file - no free filename found");
inline constexpr const char* DirectoryNotEntered = TrNoop("The directory \"%s\" could not be entered on the server.");
inline constexpr const char* LoginsLocked =
    TrNoop("The logins are locked because the master password was not entered, so the user name and password of "
           "this server cannot be used. Enter the master password and try again.");
inline constexpr const char* NoLogin =
    TrNoop("The server asks for a login, but no user name and password are set for it.");
}  // namespace UploadErrors

// Connect result codes.
namespace ConnectResult {
inline constexpr int Connected = 0, Failed = 1, Unreachable = 2, LoginRefused = 3;
}

// The protocol part of an upload: one subclass per server kind.
class TUploadProtokoll {
public:
    explicit TUploadProtokoll(TUpload& job) : Job(job) {}
    virtual ~TUploadProtokoll() = default;
    TUploadProtokoll(const TUploadProtokoll&) = delete;
    TUploadProtokoll& operator=(const TUploadProtokoll&) = delete;

    virtual bool CanResume() = 0;
    // Safe when not connected; also called by TUpload::Cancel from another thread, where it must
    // make a transfer in progress fail promptly.
    virtual void Disconnect() = 0;
    // Connects with the job's server record; a ConnectResult code.
    virtual int Connect() = 0;
    virtual bool ChangeDir(const std::string& path) = 0;
    virtual void ListDirectories(std::vector<std::string>& names) = 0;
    virtual int64_t FileSize(const std::string& remoteName) = 0;
    virtual bool FileExists(const std::string& remoteName) = 0;
    virtual bool MakeDir(const std::string& name) = 0;
    // Uploads the entry's local file; an empty remote name means the entry's FileName. result is
    // left empty unless the protocol has a result of its own (an HTTP form's URL). Raises Error.
    virtual void Put(TnkFile& entry, const std::string& remoteName, std::string& result, bool resume) = 0;
    virtual bool Rename(const std::string& oldName, const std::string& newName) = 0;
    // Another connection of the job (by) stored a file in its working directory: it now has this
    // size, or -1 when the size is not known (a failed, cut or text-mode transfer). A protocol
    // that keeps what it knows of the server's files keeps it right with this. Called on by's
    // thread while this protocol may be busy on its own.
    virtual void StoredElsewhere(const TUploadProtokoll& /*by*/, const std::string& /*name*/, int64_t /*size*/) {}

protected:
    TUpload& Job;
    TnkFile* Entry = nullptr;  // the entry being transferred
};

// One button of a conflict question: its caption and the answer it gives.
struct QuestionButton {
    std::string Caption;
    int Answer = 0;
};

// An old remote name and the name it was moved to.
using RenameList = std::vector<std::pair<std::string, std::string>>;

// The protocol-independent part of an upload: connects, walks the queue, decides what to do with
// existing files and missing directories, and reports through its callbacks.
// The choices for a file that exists on the server: the codes of the "Overwrite" setting (Ask
// there) and the answers of the question (Skip).
namespace ExistingFile {
inline constexpr int Ask = 0, Overwrite = 1, RenameOld = 2, RenameNew = 3, Resume = 4, Skip = 5;
}
// The answers of the missing-directory question.
namespace MissingDirectory {
inline constexpr int Create = 1, Cancel = 2;
}

class TUpload {
public:
    using ProtocolFactory = std::function<std::unique_ptr<TUploadProtokoll>(TUpload& job)>;

    // protocol: 0 FTP, 1 SFTP, 2 HTTP form (CreateProtocol). The policies are the existing-file
    // and missing-directory codes of the "Overwrite" and "DirectoryCreation" settings.
    TUpload(int protocol, uint8_t overwritePolicy, uint8_t directoryPolicy);
    // With a protocol object of the caller's choice, made once the job exists.
    TUpload(const ProtocolFactory& makeProtocol, uint8_t overwritePolicy, uint8_t directoryPolicy);
    ~TUpload();
    TUpload(const TUpload&) = delete;
    TUpload& operator=(const TUpload&) = delete;

    // Callbacks; each may be left empty. They are called on the job's thread.
    std::function<void(const std::string& text, int code)> OnStatusText;
    std::function<void(TnkFile& entry)> OnFileProgress;
    std::function<void(TnkFile& entry)> OnFileDone;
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

    // Set by the creator before Connect.
    LogLines* Lines = nullptr;          // the run's log; nothing is logged when absent
    std::function<bool()> LogEnabled;   // the "Log" setting; when absent every line is kept
    std::function<void()> SaveLog;      // writes the log file (debug mode saves after every line)
    bool Debug = false;                 // upload debugging: save the log after every line, trace FTP
    std::string TempDir;                // the program's temporary directory, ending in "/"
    std::string ConfigDir;              // the configuration directory, ending in "/"
    std::string ProgramDir;             // the install directory, ending in "/"
    // How long the network may stay silent: a connect, a reply, an HTTP answer, an FTP or SFTP
    // transfer that moves no byte. Tests shorten it.
    std::chrono::milliseconds NetworkTimeout{60000};
    // How many connections of their own send the files. Above 1 the job's own connection decides
    // (directories, existing files, names); it sends a file itself only when every other
    // connection is busy and the file is small, or when it is the last with nothing else on its way.
    int ParallelTransfers = 1;
    // With ParallelTransfers > 1, the most bytes (with the thumbnail) of a transfer that the
    // deciding connection sends itself while the others are busy.
    static constexpr int64_t SmallTransfer = 1 << 20;

    int Connect(TnkServer& server);
    // From any thread: marks the job cancelled and disconnects the protocol.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

    bool ChangeDirectory(std::string path);
    bool CreateDirectories(const std::string& path);
    void ListDirectories(std::vector<std::string>& names);
    void UploadFile(TnkFile& entry, std::string& result);
    // What UploadFile decided for an entry: whether to send it, under which name (empty: its
    // FileName) and whether to append to the remote part.
    struct Decision {
        bool Send = false;
        std::string Name;
        bool Resume = false;
    };
    // UploadFile up to the transfer: the existing-file check with its question, renames, a free name.
    Decision DecideUpload(TnkFile& entry);
    std::string FindFreeName(const std::string& name);
    bool RenameExisting(const std::string& name);
    void ProcessQueue(TnkFileList& queue, const std::string& rootDir, const std::string& targetDir);

    // Called by the protocols' clients with the bytes sent so far in the current transfer.
    void ReportProgress(int64_t count);
    void Log(const std::string& text, int level = 0);
    // A warning the user must see (not only the log): logged, shown as a status text, and kept
    // for the end of the upload. Repeats of one warning (a reconnection) are kept once.
    void Warn(const std::string& text);
    // Job thread, or once the job has ended.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    void LogException(const std::exception& error, const std::string& context);

    TnkServer* Server() const { return server_; }
    TnkFile* CurrentEntry() const { return current_.load(); }
    TUploadProtokoll& Protocol() { return *protocol_; }
    // The entry whose progress this job's protocol reports (a transfer connection's job sets it).
    void SetCurrentEntry(TnkFile* entry) { current_ = entry; }
    // A job for another connection to the same server, with this job's protocol kind and settings
    // and without callbacks; its server is given by its own Connect.
    std::unique_ptr<TUpload> MakeSibling() const;
    uint8_t OverwritePolicy() const { return overwrite_; }
    uint8_t DirectoryPolicy() const { return directory_; }

    // Added to a question's answer when the user wants it to stand for the rest of the job.
    static constexpr int RememberAnswer = 1024;

private:
    std::vector<std::string> warnings_;
    enum class QuestionKind : unsigned { FileExists = 0, FileExistsResumable = 1, DirectoryMissing = 2 };
    enum class EntryStep { Next, Retry, Stop };

    friend class TTransferPool;
    void ProcessQueueAction(TnkFileList& queue, std::string current);
    // ProcessQueueAction with the transfers on a pool of connections (ParallelTransfers > 1).
    void ProcessQueueParallel(TnkFileList& queue, std::string current, const std::string& rootDir,
                              const std::string& targetDir);
    // Before the deciding connection asks about a remote name: a transfer of that name into the
    // directory still on its way is waited for, so the answer is the one a single connection gives.
    void AwaitTransfersOf(const std::string& name);
    bool RemoteExists(const std::string& name);
    // Sends a decided transfer on this job's connection, which is in its directory.
    void Send(TTransfer& transfer);
    struct ParallelRun;
    // Sends a decided transfer on this job's connection and comes back to where it decides.
    void SendHere(TTransfer& transfer);
    // Job's thread: runs the pool's reports, then settles the finished transfers in queue order.
    void SettleTransfers(bool wait);
    // Job's thread, instead of SettleTransfers(true): sends a small waiting transfer on this
    // connection, else waits.
    void SendWaitingHereOrWait();
    void SettleTransfer(TTransfer& transfer);
    void ProcessQueueDone();
    EntryStep EntryFailed(TnkFile& entry, const std::exception& error);
    bool EnterEntryDirectory(std::string& current, const std::string& target);
    int AskQuestion(QuestionKind kind, const std::string& name);
    int Message(const std::string& text, int type, int buttons);
    void StatusText(const std::string& text, int code);

    ProtocolFactory makeProtocol_;
    std::mutex poolMutex_;           // the pool pointer, between the job's thread and Cancel
    TTransferPool* pool_ = nullptr;  // while ProcessQueueParallel runs
    ParallelRun* run_ = nullptr;     // likewise; job's thread only
    std::string decidingDir_;        // the entry directory the deciding connection is in
    RenameList renamed_;
    std::atomic<TnkFile*> current_{nullptr};  // also read by progress reports from the protocols' clients
    uint8_t overwrite_;
    uint8_t directory_;
    std::unique_ptr<TUploadProtokoll> protocol_;
    TnkServer* server_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::vector<QuestionButton> questionButtons_;
    bool queueDoneRan_ = false;
};

// The class name that log lines give an error: its own name for ours, the demangled type otherwise.
std::string ExceptionClassName(const std::exception& error);

// The messages of the errors that LogException wrote with the context, from the line at index
// from on: why a connection failed, or what ended a queue or a walk.
std::vector<std::string> LoggedErrors(const LogLines& lines, size_t from, const std::string& context);

// Creates the protocol object for a server kind (0 FTP, 1 SFTP, 2 HTTP).
std::unique_ptr<TUploadProtokoll> CreateProtocol(int protocol, TUpload& job);

}  // namespace cobaltern
