#include "core/thumbnails/ThumbnailWorker.h"

#include "core/platform/Dispatcher.h"
#include "core/platform/MessageBox.h"

#include <new>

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
    ThumbnailMaker maker(settings_, tempDir_);
    const auto count = static_cast<uint32_t>(queue_.size());
    // One picture that cannot be reduced costs only its own thumbnail; the box lists every such
    // picture once the run is over.
    std::string error;
    for (uint32_t index = 0; index < count && !terminated_; ++index) {
        QueueEntry& entry = *queue_[index];
        dispatcher_.Post([shared = shared_, position = index + 1, count, name = entry.FileName] {
            if (shared->Alive && shared->Handlers.OnProgress) shared->Handlers.OnProgress(position, count, name);
        });
        std::string failure;
        try {
            maker.Make(entry);
        } catch (const std::bad_alloc&) {
            failure = "Out of memory";
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) error += (error.empty() ? "" : "\n\n") + ResizeErrorText(entry.LocalPath, failure);
    }
    // Posted, not called: the main thread may be waiting for this thread to end.
    dispatcher_.Post([shared = shared_, error] {
        if (!error.empty()) ShowMessageBox(error, mb::ErrorBox, mb::Ok);
        if (shared->Alive && shared->Handlers.OnFinished) shared->Handlers.OnFinished();
    });
}

}  // namespace cobaltern
