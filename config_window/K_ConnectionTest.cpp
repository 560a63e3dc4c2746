#include "config_window/K_ConnectionTest.h"

#include "catalogue/K_Server.h"
#include "platform/Dispatcher.h"
#include "platform/MessageBox.h"
#include "upload/K_Upload.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace cobaltern {

// What the calls on their way to the main thread need. They hold it rather than the test object,
// so a call that arrives after the object is gone finds it closed instead of freed memory.
struct TConnectionTest::Channel {
    std::mutex mutex;
    std::condition_variable answered;
    bool open = true;  // false once the test object is being destroyed
    bool replied = false;
    int answer = 0;
    std::exception_ptr failure;
    std::mutex jobMutex;  // the job, between the worker that frees it and a cancel
    TUpload* job = nullptr;

    bool IsOpen()
    {
        std::lock_guard lock(mutex);
        return open;
    }
};

TConnectionTest::TConnectionTest(Dispatcher& mainThread, std::unique_ptr<TnkServer> record,
                                 ConnectionTestPlaces places)
    : mainThread_(mainThread),
      record_(std::move(record)),
      places_(std::move(places)),
      channel_(std::make_shared<Channel>())
{
}

TConnectionTest::~TConnectionTest()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(channel_->jobMutex);
        if (channel_->job) channel_->job->Cancel();
    }
    {
        std::lock_guard lock(channel_->mutex);
        channel_->open = false;
    }
    channel_->answered.notify_all();
    thread_.join();
}

void TConnectionTest::Start()
{
    if (thread_.joinable()) throw std::logic_error("The connection test was started twice.");
    job_ = std::make_unique<TUpload>(record_->Protocol, 0, 0);
    job_->Lines = &lines_;
    job_->TempDir = places_.TempDir;
    job_->ConfigDir = places_.ConfigDir;
    job_->ProgramDir = places_.ProgramDir;
    job_->OnMessage = [this](const std::string& text, int type, int buttons) { return Ask(text, type, buttons); };
    channel_->job = job_.get();
    thread_ = std::thread([this] { Run(); });
}

int TConnectionTest::Ask(const std::string& text, int type, int buttons)
{
    Channel& ch = *channel_;
    {
        std::lock_guard lock(ch.mutex);
        if (!ch.open) return CautiousAnswer(buttons);
        ch.replied = false;
        ch.failure = nullptr;
    }
    // Posted rather than called-and-waited, so that a main thread destroying this object while the
    // call is still queued only has to close the channel to free the worker.
    mainThread_.Post([channel = channel_, text, type, buttons] {
        if (!channel->IsOpen()) return;
        int answer = 0;
        std::exception_ptr failure;
        try {
            answer = ShowMessageBox(text, type, buttons);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(channel->mutex);
            channel->replied = true;
            channel->answer = answer;
            channel->failure = failure;
        }
        channel->answered.notify_all();
    });
    std::unique_lock lock(ch.mutex);
    ch.answered.wait(lock, [&] { return ch.replied || !ch.open; });
    if (!ch.replied) return CautiousAnswer(buttons);
    if (ch.failure) std::rethrow_exception(ch.failure);
    return ch.answer;
}

void TConnectionTest::Run()
{
    int result = ConnectResult::Failed;
    std::string error;
    try {
        result = job_->Connect(*record_);
    } catch (const std::exception& e) {
        result = ConnectResult::Failed;
        error = e.what();
    }
    // Freed here, off the main thread: its disconnect may have to wait for the server.
    {
        std::lock_guard lock(channel_->jobMutex);
        channel_->job = nullptr;
    }
    job_.reset();
    mainThread_.Post([this, channel = channel_, result, error] {
        if (!channel->IsOpen()) return;
        finished_ = true;
        if (OnDone) OnDone(result, error);
    });
}

}  // namespace cobaltern
