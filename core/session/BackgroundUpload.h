#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/session/UploadSession.h"
#include "core/transfer/UploadJob.h"

namespace cobaltern {

class Dispatcher;
class LogLines;
class Settings;

// How an upload ended (BackgroundUpload::ReturnValue); Running until then.
enum class UploadResult { Running = 0, Done = 1, Stopped = 2, ConnectFailed = 3, Fatal = 4 };

// What the user is told when Connect gave the code (a ConnectResult other than Connected).
std::string ConnectFailureText(int code);

// Runs one upload job for the current server on its own thread, so that the windows stay
// responsive. Everything that reaches the user goes through the dispatcher to the main thread:
// notifications are posted, questions and message boxes are posted and waited for.
//
// Use, all on the main thread:
//   BackgroundUpload worker(dispatcher, cfg, queue, lines);
//   worker.Debug = ...; worker.TargetDir = ...; worker.OnStatusText = ...; (the handlers)
//   worker.ShowQuestion = ShowQuestion;   // the question window
//   worker.OnFinished = ...;             // told the end, after every other notification
//   worker.Start();
//   ... Stop() on request; once finished read Renamed(), then free it.
// The dispatcher, settings store, queue and log lines must outlive the object. The end of the
// upload, too, comes through the dispatcher, which must therefore run its posted calls.
class BackgroundUpload {
public:
    using StatusHandler = std::function<void(const std::string& text, int code)>;
    using EntryHandler = std::function<void(QueueEntry& entry)>;
    // Runs on the main thread; returns the answer code of the pressed button, plus
    // UploadJob::RememberAnswer when the answer is to stand for the rest of the upload.
    using QuestionHandler =
        std::function<int(const std::string& title, const std::string& label, int highestButton,
                          const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text)>;

    BackgroundUpload(Dispatcher& mainThread, Settings& settings, QueueEntryList& queue, LogLines& lines);
    // Stops a running upload and waits for the thread. Notifications still on their way are
    // dropped, and a question still waiting for its answer gets the closed window's answer.
    ~BackgroundUpload();
    BackgroundUpload(const BackgroundUpload&) = delete;
    BackgroundUpload& operator=(const BackgroundUpload&) = delete;

    // Set before Start.
    bool Debug = false;     // upload debugging: asks first, saves the log after every line, traces FTP
    std::string TargetDir;  // the directory box's text
    // The window's handlers; each runs on the main thread and may be left empty.
    StatusHandler OnStatusText;
    EntryHandler OnFileProgress;  // reads the entry's newest counts: several reports may arrive as one
    EntryHandler OnFileDone;
    // Without it a question fails the file it is about.
    QuestionHandler ShowQuestion;
    // Once, after every other notification, with the UploadResult code; the worker may be freed
    // from here.
    std::function<void(UploadResult result)> OnFinished;
    // Makes the job's protocol; empty: the one of the server's kind.
    ProtocolFactory MakeProtocol;

    void Start();
    // Main thread: asks the upload to end as soon as it can; ReturnValue then becomes Stopped,
    // or ConnectFailed when the connection attempt itself reports the failure.
    void Stop();
    // An UploadResult code: Running until every notification of the upload has been delivered,
    // then how it ended.
    UploadResult ReturnValue() const;
    // Every existing remote file that was given a new name (old, new); complete once ReturnValue()
    // is not Running.
    const RenameList& Renamed() const;
    // The job's warnings (UploadJob::Warn); complete once ReturnValue() is not Running.
    const std::vector<std::string>& Warnings() const;

private:
    struct Channel;

    void Run();
    // Steps of the run that may fail; returns the UploadResult code.
    UploadResult RunUpload();
    UploadJob& CreateJob(ServerRecord& server);
    // Posts the call to the main thread; it is dropped once this object is gone.
    void Deliver(std::function<void(Channel&)> call);
    // Runs the call on the main thread and waits for its answer; gives closedAnswer without asking
    // once this object is being destroyed.
    int Ask(std::function<int()> call, int closedAnswer);
    int Message(const std::string& text, int type, int buttons);

    Dispatcher& mainThread_;
    Settings& cfg_;
    QueueEntryList& queue_;
    LogLines& lines_;
    std::shared_ptr<Channel> channel_;
    JobSetup setup_;  // the job's configuration, taken from the store at Start
    std::atomic<bool> stopRequested_{false};
    std::mutex jobMutex_;  // the job pointer, between the worker that makes it and Stop
    std::unique_ptr<UploadJob> job_;
    UploadResult queueOutcome_ = UploadResult::Running;  // worker only: set when the job reports the end of the queue
    std::thread thread_;
};

}  // namespace cobaltern
