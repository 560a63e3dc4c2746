#include "config_window/K_ConnectionTest.h"

#include "catalogue/K_Server.h"
#include "platform/AnswerChannel.h"
#include "platform/Dispatcher.h"
#include "platform/MessageBox.h"
#include "upload/K_Upload.h"

#include <mutex>
#include <stdexcept>

namespace cobaltern {

// What the calls on their way to the main thread need. They hold it rather than the test object,
// so a call that arrives after the object is gone finds it closed instead of freed memory.
struct TConnectionTest::Channel : AnswerChannel {
    std::mutex jobMutex;  // the job, between the worker that frees it and a cancel
    TUpload* job = nullptr;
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
    channel_->Close();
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
    return AnswerChannel::Ask(
        mainThread_, channel_, [text, type, buttons] { return ShowMessageBox(text, type, buttons); },
        CautiousAnswer(buttons));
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
