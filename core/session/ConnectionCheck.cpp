#include "core/session/ConnectionCheck.h"

#include "core/platform/AnswerChannel.h"
#include "core/platform/Dispatcher.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"

#include <mutex>
#include <stdexcept>

namespace cobaltern {

// What the calls on their way to the main thread need. They hold it rather than the test object,
// so a call that arrives after the object is gone finds it closed instead of freed memory.
struct ConnectionCheck::Channel : AnswerChannel {
    std::mutex jobMutex;  // the job, between the worker that frees it and a cancel
    UploadJob* job = nullptr;
};

ConnectionCheck::ConnectionCheck(Dispatcher& mainThread, std::unique_ptr<ServerRecord> record,
                                 ConnectionTestPlaces places)
    : mainThread_(mainThread),
      record_(std::move(record)),
      places_(std::move(places)),
      channel_(std::make_shared<Channel>())
{
}

ConnectionCheck::~ConnectionCheck()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(channel_->jobMutex);
        if (channel_->job) channel_->job->Cancel();
    }
    channel_->Close();
    thread_.join();
}

void ConnectionCheck::Start()
{
    if (thread_.joinable()) throw std::logic_error("The connection test was started twice.");
    job_ = std::make_unique<UploadJob>(record_->Kind, 0, 0);
    job_->Lines = &lines_;
    job_->TempDir = places_.TempDir;
    job_->ConfigDir = places_.ConfigDir;
    job_->ProgramDir = places_.ProgramDir;
    job_->OnMessage = [this](const std::string& text, int type, int buttons) { return Ask(text, type, buttons); };
    channel_->job = job_.get();
    thread_ = std::thread([this] { Run(); });
}

int ConnectionCheck::Ask(const std::string& text, int type, int buttons)
{
    return AnswerChannel::Ask(
        mainThread_, channel_, [text, type, buttons] { return ShowMessageBox(text, type, buttons); },
        CautiousAnswer(buttons));
}

void ConnectionCheck::Run()
{
    ConnectResult result = ConnectResult::Failed;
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
