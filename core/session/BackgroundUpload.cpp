#include "core/session/BackgroundUpload.h"

#include "core/i18n/Translation.h"
#include "core/platform/AnswerChannel.h"
#include "core/platform/Dispatcher.h"
#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"

#include <stdexcept>
#include <unordered_set>

namespace cobaltern {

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
    std::atomic<UploadResult> outcome{UploadResult::Running};
    std::atomic<UploadResult> returnValue{UploadResult::Running};
};

BackgroundUpload::BackgroundUpload(Dispatcher& mainThread, UploadSession& session)
    : mainThread_(mainThread), session_(session), channel_(std::make_shared<Channel>())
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
    session_.ReadSettings();
    thread_ = std::thread([this] { Run(); });
}

void BackgroundUpload::Stop() { session_.Stop(); }

UploadResult BackgroundUpload::ReturnValue() const { return channel_->returnValue.load(std::memory_order_acquire); }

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

UploadSession::Hooks BackgroundUpload::MainThreadHooks()
{
    UploadSession::Hooks hooks;
    hooks.Status = [this](const std::string& text, StatusKind code) {
        Deliver([text, code](Channel& ch) {
            if (ch.status) ch.status(text, code);
        });
    };
    hooks.FileProgress = [this](QueueEntry& entry) {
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
    hooks.FileDone = [this](QueueEntry& entry) {
        Deliver([&entry](Channel& ch) {
            if (ch.done) ch.done(entry);
        });
    };
    hooks.Connected = [status = hooks.Status](const std::vector<std::string>&) { status(Tr("Login successful"), StatusKind::Step); };
    if (channel_->question)
        hooks.Question = [this](const std::string& title, const std::string& label, int highest,
                                const std::vector<QuestionButton>& buttons, const std::string& name,
                                const std::string& text) {
            return Ask([channel = channel_, title, label, highest, buttons, name,
                        text] { return channel->question(title, label, highest, buttons, name, text); },
                       UploadJob::ClosedAnswer);
        };
    hooks.Message = [this](const std::string& text, int type, int buttons) { return Message(text, type, buttons); };
    hooks.StartDebugging = [this] {
        return Message(Tr("Debug enabled!"), mb::Warning, mb::Ok | mb::Cancel) != mb::IdCancel;
    };
    return hooks;
}

UploadResult BackgroundUpload::RunUpload()
{
    const UploadResult result = session_.Transfer(MainThreadHooks());
    if (result == UploadResult::ConnectFailed) Message(ConnectFailureText(session_.ConnectCode()), mb::ErrorBox, mb::Ok);
    return result;
}

void BackgroundUpload::Run()
{
    UploadResult outcome = UploadResult::Fatal;
    try {
        outcome = RunUpload();
    } catch (const std::exception& e) {
        if (session_.StopRequested()) {
            session_.Lines().Append("@@@ Ignored exception " + ExceptionClassName(e) + ": \"" + e.what() + "\"");
            outcome = UploadResult::Stopped;
        } else {
            session_.Lines().Append("!! Upload failed with exception " + ExceptionClassName(e) + ": \"" + e.what() + "\"");
            try {
                Message(Format(Tr("A fatal error occurred:\r\n\r\n%s"), {e.what()}), mb::ErrorBox, mb::Ok);
            } catch (const std::exception&) {
                // Already in the log; the result below still reports the failure.
            }
        }
    }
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
