#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/i18n/Translation.h"
#include "core/platform/LogLines.h"
#include "core/session/JobSetup.h"
#include "core/transfer/UploadJob.h"

namespace cobaltern {

class FolderNode;
class ServerRecord;

// The texts of the directory synchronisation that both front ends show.
namespace SyncTexts {
inline constexpr const char* FtpOnly = TrNoop("Synchronizing directories is only possible with FTP servers!");
inline constexpr const char* Confirmation =
    TrNoop("This will synchronize your local list of directories with the server.\r\nDepending on your server, this "
           "process may take several minutes or not work at all.\r\n\r\nAre you sure you want to start?");
inline constexpr const char* Failed = TrNoop("An error occurred! Please check your server settings.");
inline constexpr const char* Succeeded = TrNoop("Synchronization successful! Found %u directories.");
inline constexpr const char* Restored =
    TrNoop("Your list of directories was left as it was before the synchronisation.");
}  // namespace SyncTexts

// The return values of a walk.
namespace SyncResult {
inline constexpr int Running = 0, Finished = 1, Failed = 2;
}

// Replaces the folder tree of an FTP server record with the directory tree found below the
// server's document root: one listing per remote directory, depth first, in the server's listing
// order; names beginning with "." and links are not taken over. The walk runs on a thread of its
// own (Start) or on the caller's (Run), with an upload job that it makes and frees itself and that
// asks no questions: a directory that cannot be entered ends the walk with an error.
//
// A walk that fails puts the folders from before the walk back (the user's list is not lost to a
// dropped connection); a walk stopped by Terminate keeps what it found so far.
//
// The server record is borrowed and written by the walk: nobody may read its folders until the
// walk has ended (WaitFor). Status lines, count and return value may be read at any time.
class RemoteFolderScan {
public:
    // places: the directories the job needs (temporary, configuration, program); makeProtocol,
    // when set, makes the job's protocol instead of the one of the server's kind.
    RemoteFolderScan(ServerRecord& server, JobSetup places, ProtocolFactory makeProtocol = {});
    // Stops a walk that still runs and waits for it.
    ~RemoteFolderScan();
    RemoteFolderScan(const RemoteFolderScan&) = delete;
    RemoteFolderScan& operator=(const RemoteFolderScan&) = delete;

    // Called on the walking thread with the path of every folder found ("images/2007").
    std::function<void(const std::string& path)> OnFound;

    // Starts the walk on a thread of its own; only once.
    void Start();
    // Runs the walk on the calling thread.
    void Run();
    // Any thread: the walk ends at its next check, and the job's connection is closed so that a
    // network call in progress fails at once.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // Waits until the thread started by Start has ended.
    void WaitFor();

    // SyncResult: Running while the walk runs and after it was stopped.
    int ReturnValue() const { return result_.load(); }
    unsigned Count() const { return count_.load(); }
    // The number of status lines so far, and the lines from the index on, oldest first (a window
    // shows them newest first).
    size_t StatusCount() const;
    std::vector<std::string> StatusLines(size_t from = 0) const;
    // After a failed walk: why it failed, and whether the folders from before were put back.
    std::string Failure() const;
    bool Restored() const { return restored_.load(); }
    // The text the user gets for a failed walk: the fixed message, the reason and, when the folders
    // were put back, that they were. Translated.
    std::string FailureMessage() const;
    // The job's log of this walk.
    const LogLines& Lines() const { return lines_; }

private:
    void Walk(UploadJob& job);
    void SyncFolder(UploadJob& job, FolderNode& parent, int depth);
    void AddStatus(std::string line);

    ServerRecord& server_;
    JobSetup places_;
    ProtocolFactory makeProtocol_;
    LogLines lines_;

    std::mutex jobMutex_;  // the job, between the walk that frees it and Terminate
    UploadJob* job_ = nullptr;
    std::atomic<bool> terminated_{false};
    std::atomic<int> result_{SyncResult::Running};
    std::atomic<unsigned> count_{0};
    std::atomic<bool> restored_{false};

    mutable std::mutex statusMutex_;  // the status lines and the failure
    std::vector<std::string> status_;
    std::string failure_;

    std::thread thread_;
};

}  // namespace cobaltern
