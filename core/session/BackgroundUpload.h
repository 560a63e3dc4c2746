#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/session/UploadSession.h"

namespace cobaltern {

class Dispatcher;

// Runs the transfer of an upload session on its own thread, so that the windows stay
// responsive. Everything that reaches the user goes through the dispatcher to the main thread:
// notifications are posted, questions and message boxes are posted and waited for.
//
// Use, all on the main thread:
//   BackgroundUpload worker(dispatcher, session);   // a prepared session
//   worker.OnStatusText = ...; (the handlers)
//   worker.ShowQuestion = ShowQuestion;   // the question window
//   worker.OnFinished = ...;             // told the end, after every other notification
//   worker.Start();
//   ... Stop() on request; once finished read the session's Renamed() and Warnings(), then free it.
// The dispatcher and the session must outlive the object. The end of the
// upload, too, comes through the dispatcher, which must therefore run its posted calls.
class BackgroundUpload {
public:
    using StatusHandler = std::function<void(const std::string& text, StatusKind code)>;
    using EntryHandler = std::function<void(QueueEntry& entry)>;
    // Runs on the main thread; returns the answer code of the pressed button, plus
    // UploadJob::RememberAnswer when the answer is to stand for the rest of the upload.
    using QuestionHandler =
        std::function<int(const std::string& title, const std::string& label, int highestButton,
                          const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text)>;

    BackgroundUpload(Dispatcher& mainThread, UploadSession& session);
    // Stops a running upload and waits for the thread. Notifications still on their way are
    // dropped, and a question still waiting for its answer gets the closed window's answer.
    ~BackgroundUpload();
    BackgroundUpload(const BackgroundUpload&) = delete;
    BackgroundUpload& operator=(const BackgroundUpload&) = delete;

    // Set before Start. The window's handlers; each runs on the main thread and may be left empty.
    StatusHandler OnStatusText;
    EntryHandler OnFileProgress;  // reads the entry's newest counts: several reports may arrive as one
    EntryHandler OnFileDone;
    // Without it a question fails the file it is about.
    QuestionHandler ShowQuestion;
    // Once, after every other notification, with the UploadResult code; the worker may be freed
    // from here.
    std::function<void(UploadResult result)> OnFinished;

    void Start();
    // Main thread: asks the upload to end as soon as it can (UploadSession::Stop).
    void Stop();
    // An UploadResult code: Running until every notification of the upload has been delivered,
    // then how it ended.
    UploadResult ReturnValue() const;

private:
    struct Channel;

    void Run();
    // Steps of the run that may fail; returns the UploadResult code.
    UploadResult RunUpload();
    // The session's hooks, each delivering to the main thread.
    UploadSession::Hooks MainThreadHooks();
    // Posts the call to the main thread; it is dropped once this object is gone.
    void Deliver(std::function<void(Channel&)> call);
    // Runs the call on the main thread and waits for its answer; gives closedAnswer without asking
    // once this object is being destroyed.
    int Ask(std::function<int()> call, int closedAnswer);
    int Message(const std::string& text, int type, int buttons);

    Dispatcher& mainThread_;
    UploadSession& session_;
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
};

}  // namespace cobaltern
