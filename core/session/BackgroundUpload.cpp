#include "core/session/BackgroundUpload.h"

#include "core/i18n/Translation.h"
#include "core/platform/AnswerChannel.h"
#include "core/platform/Dispatcher.h"
#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <stdexcept>
#include <unordered_set>

namespace cobaltern {

namespace {

// Raised when the user declines the debug question.
class AbortError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EAbort"; }
};

}  // namespace

std::string ConnectFailureText(int code)
{
    switch (code) {
    case ConnectResult::Unreachable: return Tr("Could not connect to server: Server not found!");
    case ConnectResult::LoginRefused: return Tr("Could not connect to server: Login failed!");
    default: return Tr("An unknown error occurred while connecting to the server.");
    }
}

// What the calls on their way to the main thread need. They hold it, not the thread object, so a
// call that arrives after the object is gone finds it closed instead of freed memory.
struct BackgroundUpload::Channel : AnswerChannel {
    // Copies of the window's handlers, taken at Start; used where the dispatcher runs its calls.
    StatusHandler status;
    EntryHandler progress;
    EntryHandler done;
    QuestionHandler question;
    std::function<void(UploadResult result)> finished;

    std::mutex progressMutex;
    std::unordered_set<QueueEntry*> progressPending;  // entries whose progress report is on its way
    RenameList renamed;                              // written by the worker before outcome
    std::vector<std::string> warnings;               // likewise
    std::atomic<UploadResult> outcome{UploadResult::Running};
    std::atomic<UploadResult> returnValue{UploadResult::Running};
};

BackgroundUpload::BackgroundUpload(Dispatcher& mainThread, Settings& settings, QueueEntryList& queue, LogLines& lines)
    : mainThread_(mainThread), cfg_(settings), queue_(queue), lines_(lines), channel_(std::make_shared<Channel>())
{
}

BackgroundUpload::~BackgroundUpload()
{
    if (!thread_.joinable()) return;
    // Nobody is left to watch the upload: end it rather than let it go on unseen.
    Stop();
    channel_->Close();
    thread_.join();
}

void BackgroundUpload::Start()
{
    if (thread_.joinable()) throw std::logic_error("The upload thread was started twice.");
    channel_->status = OnStatusText;
    channel_->progress = OnFileProgress;
    channel_->done = OnFileDone;
    channel_->question = ShowQuestion;
    channel_->finished = OnFinished;
    // Read here: the store's places are the main thread's.
    setup_ = JobSetupOf(cfg_);
    setup_.Debug = Debug;
    thread_ = std::thread([this] { Run(); });
}

void BackgroundUpload::Stop()
{
    std::lock_guard lock(jobMutex_);
    stopRequested_ = true;
    if (job_) job_->Cancel();
}

UploadResult BackgroundUpload::ReturnValue() const { return channel_->returnValue.load(std::memory_order_acquire); }

const RenameList& BackgroundUpload::Renamed() const { return channel_->renamed; }

const std::vector<std::string>& BackgroundUpload::Warnings() const { return channel_->warnings; }

void BackgroundUpload::Deliver(std::function<void(Channel&)> call)
{
    mainThread_.Post([channel = channel_, call = std::move(call)] {
        if (channel->IsOpen()) call(*channel);
    });
}

int BackgroundUpload::Ask(std::function<int()> call, int closedAnswer)
{
    return AnswerChannel::Ask(mainThread_, channel_, std::move(call), closedAnswer);
}

int BackgroundUpload::Message(const std::string& text, int type, int buttons)
{
    return Ask([text, type, buttons] { return ShowMessageBox(text, type, buttons); }, CautiousAnswer(buttons));
}

UploadJob& BackgroundUpload::CreateJob(ServerRecord& server)
{
    auto job = MakeJob(setup_, server.Kind, MakeProtocol, cfg_, lines_);

    job->OnStatusText = [this](const std::string& text, int code) {
        Deliver([text, code](Channel& ch) {
            if (ch.status) ch.status(text, code);
        });
    };
    job->OnFileProgress = [this](QueueEntry& entry) {
        // A transfer reports far more often than a window draws; while one report of this entry
        // is on its way, it will read the newest counts when it arrives. Per entry, as several
        // are sent at once.
        {
            std::lock_guard lock(channel_->progressMutex);
            if (!channel_->progressPending.insert(&entry).second) return;
        }
        Deliver([&entry](Channel& ch) {
            {
                std::lock_guard lock(ch.progressMutex);
                ch.progressPending.erase(&entry);
            }
            if (ch.progress) ch.progress(entry);
        });
    };
    job->OnFileDone = [this](QueueEntry& entry) {
        Deliver([&entry](Channel& ch) {
            if (ch.done) ch.done(entry);
        });
    };
    job->OnQueueDone = [this, warnings = &job->Warnings()](const RenameList& renamed) {
        queueOutcome_ = stopRequested_ ? UploadResult::Stopped : UploadResult::Done;
        channel_->renamed = renamed;
        channel_->warnings = *warnings;
    };
    if (ShowQuestion)
        job->OnAskQuestion = [this](const std::string& title, const std::string& label, int highest,
                                    const std::vector<QuestionButton>& buttons, const std::string& name,
                                    const std::string& text) {
            return Ask([channel = channel_, title, label, highest, buttons, name,
                        text] { return channel->question(title, label, highest, buttons, name, text); },
                       UploadJob::ClosedAnswer);
        };
    job->OnMessage = [this](const std::string& text, int type, int buttons) { return Message(text, type, buttons); };

    std::lock_guard lock(jobMutex_);
    job_ = std::move(job);
    // Stop may have come before there was a job to cancel.
    if (stopRequested_) job_->Cancel();
    return *job_;
}

UploadResult BackgroundUpload::RunUpload()
{
    ServerRecord& server = cfg_.CurrentServer();
    const std::string target = TargetInsideRoot(server.RootDir, TargetDir);
    if (Debug) {
        if (Message(Tr("Debug enabled!"), mb::Warning, mb::Ok | mb::Cancel) == mb::IdCancel)
            throw AbortError("Operation aborted");
        lines_.Append("# Debug enabled!");
    }
    UploadJob& job = CreateJob(server);
    const int code = job.Connect(server);
    if (code != ConnectResult::Connected) {
        Message(ConnectFailureText(code), mb::ErrorBox, mb::Ok);
        return UploadResult::ConnectFailed;
    }
    Deliver([](Channel& ch) {
        if (ch.status) ch.status(Tr("Login successful"), -2);
    });
    job.ProcessQueue(queue_, server.RootDir, target);
    return queueOutcome_;
}

void BackgroundUpload::Run()
{
    UploadResult outcome = UploadResult::Fatal;
    try {
        outcome = RunUpload();
    } catch (const std::exception& e) {
        if (stopRequested_) {
            lines_.Append("@@@ Ignored exception " + ExceptionClassName(e) + ": \"" + e.what() + "\"");
            outcome = UploadResult::Stopped;
        } else {
            lines_.Append("!! Upload failed with exception " + ExceptionClassName(e) + ": \"" + e.what() + "\"");
            try {
                Message(Format(Tr("A fatal error occurred:\r\n\r\n%s"), {e.what()}), mb::ErrorBox, mb::Ok);
            } catch (const std::exception&) {
                // Already in the log; the result below still reports the failure.
            }
        }
    }
    // Freed here rather than with this object on the main thread: its disconnect may have to wait
    // for the server.
    std::unique_ptr<UploadJob> job;
    {
        std::lock_guard lock(jobMutex_);
        job = std::move(job_);
    }
    job.reset();
    channel_->outcome.store(outcome, std::memory_order_release);
    // Queued behind every notification of the run: the window learns of the end only once it has
    // seen them all, and reads the rename list only after the worker has written it.
    Deliver([](Channel& ch) {
        const UploadResult result = ch.outcome.load(std::memory_order_acquire);
        ch.returnValue.store(result);
        // A copy: the handler may free the worker, and with it this channel's owner.
        if (auto finished = ch.finished) finished(result);
    });
}

}  // namespace cobaltern
