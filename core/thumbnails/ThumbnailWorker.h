#pragma once
#include "core/thumbnails/Thumbnail.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace cobaltern {

class Dispatcher;

// The worker that makes the thumbnails of a queue, entry after entry, on a thread of its own.
// It writes only the thumbnail fields of the entry it works on; everything the user sees is handed
// to the main thread through the dispatcher. A picture that fails gets no thumbnail and the run
// goes on; at its end one error box (through the message-box seam) names every failure.
class ThumbnailWorker {
public:
    struct Events {
        // Before each entry: its position (1 to count) and file name.
        std::function<void(uint32_t position, uint32_t count, const std::string& fileName)> OnProgress;
        // Once, when the run has ended (all done or stopped), after the error box if any.
        std::function<void()> OnFinished;
    };

    // The queue must stay unchanged until the worker has ended. Events are not delivered once
    // the worker is destroyed.
    ThumbnailWorker(QueueEntryList& queue, ThumbSettings settings, std::string tempDir, Dispatcher& dispatcher,
                 Events events);
    // Asks the run to stop and waits for it to end.
    ~ThumbnailWorker();
    ThumbnailWorker(const ThumbnailWorker&) = delete;
    ThumbnailWorker& operator=(const ThumbnailWorker&) = delete;

    void Start();
    // Asks the run to stop: the entry being worked on is finished, no further one is begun.
    void Terminate();
    // Waits for the run to end.
    void WaitFor();

private:
    void Execute();

    struct Shared {
        Events Handlers;
        bool Alive = true;  // read and written on the main thread only
    };

    QueueEntryList& queue_;
    ThumbSettings settings_;
    std::string tempDir_;
    Dispatcher& dispatcher_;
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace cobaltern
