#pragma once
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "core/platform/Dispatcher.h"

namespace cobaltern {

// How a worker thread has the main thread answer a question and waits for the answer. The call is
// posted, not called with the dispatcher's call-and-wait, so that a main thread that destroys the
// worker's owner while the call is still queued only has to close the channel to free the worker.
// Owned through a shared_ptr: a posted call keeps it alive after its owner is gone.
class AnswerChannel {
public:
    // Worker thread: runs call on the main thread and returns its answer, or closedAnswer when the
    // channel is (or becomes) closed first; what call raised is raised again here.
    static int Ask(Dispatcher& mainThread, const std::shared_ptr<AnswerChannel>& channel, std::function<int()> call,
                   int closedAnswer);

    bool IsOpen();
    // Any thread: no answer is awaited any more; a waiting worker goes on with its closed answer.
    void Close();

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    bool open_ = true;
    // The one question in transit.
    bool replied_ = false;
    int answer_ = 0;
    std::exception_ptr failure_;  // raised on the main thread while asking
};

}  // namespace cobaltern
