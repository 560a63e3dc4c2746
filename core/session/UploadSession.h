#pragma once
// One upload, run the same way by the window and the command line: the queue made ready (transfer
// types, partly uploaded files, thumbnails, auto-sort, a form's files without folders), the job set
// up from the settings, the connection, the queue walk, the history and the result. The front ends
// supply only their hooks: how questions, messages, progress and finished files reach the user.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/links/Links.h"
#include "core/queue/QueueEntry.h"
#include "core/session/JobSetup.h"
#include "core/thumbnails/Thumbnail.h"
#include "core/transfer/UploadJob.h"

namespace cobaltern {

class LogLines;
class ServerRecord;
class Settings;

// How an upload ended; Running until then.
enum class UploadResult { Running = 0, Done = 1, Stopped = 2, ConnectFailed = 3, Fatal = 4 };

// What the user is told when Connect gave the code (a ConnectResult other than Connected).
std::string ConnectFailureText(ConnectResult code);

// What the user chose for this upload; unset options take the settings' values.
struct UploadChoices {
    std::string TargetDir;  // the target directory as the user gave it
    bool AutoSort = false;  // send files to the directories of the server's auto-sort rules
    bool Debug = false;     // upload debugging: saves the log after every line, traces FTP
    std::optional<int> TransferType;       // as "TransferType"
    std::optional<int> ThumbnailAction;    // as "ThumbDefaultAction"
    std::optional<int> Overwrite;          // as "Overwrite"
    std::optional<int> DirectoryCreation;  // as "DirectoryCreation"
};

class UploadSession {
public:
    // Makes the thumbnails of the queue with the settings, showing the user their progress.
    using ThumbnailRun =
        std::function<void(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir)>;

    // How the transfer reaches the user; each runs on the thread of Transfer and may be left empty
    // but Message.
    struct Hooks {
        std::function<void(const std::string& text, StatusKind code)> Status;
        std::function<void(QueueEntry& entry)> FileProgress;
        std::function<void(QueueEntry& entry)> FileDone;
        // Once logged in, before the queue walk, with the job's warnings so far.
        std::function<void(const std::vector<std::string>& warnings)> Connected;
        // At the end of the queue, with the existing remote files that were given new names.
        std::function<void(const RenameList& renamed)> QueueDone;
        // A message box (platform/MessageBox.h codes).
        std::function<int(const std::string& text, int type, int buttons)> Message;
        // A conflict question, as UploadJob::OnAskQuestion; without it a question fails its file.
        decltype(UploadJob::OnAskQuestion) Question;
        // With Choices.Debug, before anything else: false ends the upload ("Operation aborted").
        std::function<bool()> StartDebugging;
    };

    // server: the upload's server; none: the store's current one, looked up by the transfer, which
    // fails with the store's error when there is none. The store, server, queue and lines must
    // outlive the session.
    UploadSession(Settings& cfg, ServerRecord* server, QueueEntryList& queue, LogLines& lines);
    UploadSession(const UploadSession&) = delete;
    UploadSession& operator=(const UploadSession&) = delete;

    // Set before Prepare.
    UploadChoices Choices;
    // Makes the job's protocol; empty: the one of the server's kind.
    ProtocolFactory MakeProtocol;

    // Main thread, before the transfer: sets the transfer types; asks whether partly uploaded
    // files are sent again (Yes queues them again, No leaves them, Cancel ends here and returns
    // false); makes thumbnails through makeThumbnails when pictures are queued and they are wanted
    // (asked when the action says so); applies auto-sort (a box says when the server has no rule);
    // takes a form's entries out of their folders. Questions and boxes go through ShowMessageBox.
    bool Prepare(const ThumbnailRun& makeThumbnails);
    // Main thread: reads the job's configuration from the store; Transfer does so itself when it
    // has not been read.
    void ReadSettings();
    // Sets up the job, connects and walks the queue, on the calling thread; raises what the job
    // raises. ConnectFailed leaves ConnectCode() to say why.
    UploadResult Transfer(const Hooks& hooks);
    // Any thread, also before the transfer: ends it as soon as it can; it then ends as Stopped
    // (or ConnectFailed while connecting).
    void Stop();
    bool StopRequested() const { return stopRequested_.load(); }

    // After Transfer.
    ConnectResult ConnectCode() const { return connectCode_; }
    // Whether the job cancelled itself or was cancelled (a target directory that cannot be entered).
    bool JobCancelled() const { return jobCancelled_; }
    const RenameList& Renamed() const { return renamed_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // The upload's log.
    LogLines& Lines() const { return lines_; }

    // The server the session was given; none when there was none to give.
    const ServerRecord* Server() const { return server_; }

    // Main thread, after the transfer. The addresses' context of the upload's server (an empty
    // one without a server).
    UrlContext Addresses() const;
    // Records the queue's uploaded files in the upload history; returns why it could not (never
    // fails otherwise), or "" (also without a server).
    std::string RecordHistory() const;
    // Deletes the thumbnails made for the upload (DeleteThumbnails), once its results are taken.
    void DeleteThumbnails();

private:
    // Asks whether partly uploaded files are sent again; false when the user cancelled.
    bool RequeuePartialFiles();
    void ArmJob(UploadJob& job, const Hooks& hooks);

    Settings& cfg_;
    ServerRecord* server_;
    QueueEntryList& queue_;
    LogLines& lines_;
    std::optional<JobSetup> setup_;

    std::mutex jobMutex_;  // the job pointer, between Transfer and Stop
    UploadJob* job_ = nullptr;
    std::atomic<bool> stopRequested_{false};
    UploadResult queueOutcome_ = UploadResult::Running;  // set when the job reports the end of the queue
    ConnectResult connectCode_ = ConnectResult::Connected;
    bool jobCancelled_ = false;
    RenameList renamed_;
    std::vector<std::string> warnings_;
};

}  // namespace cobaltern
