#include "core/thumbnails/ThumbnailWorker.h"

#include "core/platform/Dispatcher.h"
#include "core/platform/MessageBox.h"
#include "core/thumbnails/ThumbnailRun.h"

namespace cobaltern {

ThumbnailWorker::ThumbnailWorker(QueueEntryList& queue, ThumbSettings settings, std::string tempDir, Dispatcher& dispatcher,
                           Events events)
    : queue_(queue),
      settings_(std::move(settings)),
      tempDir_(std::move(tempDir)),
      dispatcher_(dispatcher),
      shared_(std::make_shared<Shared>(Shared{std::move(events)}))
{
}

ThumbnailWorker::~ThumbnailWorker()
{
    Terminate();
    WaitFor();
    // Whatever the worker posted and the main thread has not run yet must not reach a handler
    // whose window is gone.
    shared_->Alive = false;
}

void ThumbnailWorker::Start()
{
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void ThumbnailWorker::Terminate()
{
    terminated_ = true;
}

void ThumbnailWorker::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

void ThumbnailWorker::Execute()
{
    const std::string error = MakeThumbnails(
        queue_, settings_, tempDir_, [this] { return terminated_.load(); },
        [this](uint32_t position, uint32_t count, const std::string& name) {
            dispatcher_.Post([shared = shared_, position, count, name] {
                if (shared->Alive && shared->Handlers.OnProgress) shared->Handlers.OnProgress(position, count, name);
            });
        });
    // Posted, not called: the main thread may be waiting for this thread to end.
    dispatcher_.Post([shared = shared_, error] {
        if (!error.empty()) ShowMessageBox(error, mb::ErrorBox, mb::Ok);
        if (shared->Alive && shared->Handlers.OnFinished) shared->Handlers.OnFinished();
    });
}

}  // namespace cobaltern
