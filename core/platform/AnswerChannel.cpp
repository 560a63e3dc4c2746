/*
 * Lets a worker thread have the main thread's dispatcher run a call and then blocks until the
 * answer arrives or the channel closes. Ask resets the one reply slot under the mutex and posts a
 * lambda that holds its own shared_ptr copy. That lambda fills the slot and wakes the waiter, and
 * Close wakes it too.
 */
#include "core/platform/AnswerChannel.h"

namespace cobaltern {

bool AnswerChannel::IsOpen()
{
    std::lock_guard lock(mutex_);
    return open_;
}

void AnswerChannel::Close()
{
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // A worker waiting for an answer must not wait for a main thread that is waiting for it.
    answered_.notify_all();
}

int AnswerChannel::Ask(Dispatcher& mainThread, const std::shared_ptr<AnswerChannel>& channel,
                       std::function<int()> call, int closedAnswer)
{
    AnswerChannel& ch = *channel;
    {
        std::lock_guard lock(ch.mutex_);
        if (!ch.open_) return closedAnswer;
        // Clears the previous question's reply so the wait below sees only this one.
        ch.replied_ = false;
        ch.failure_ = nullptr;
    }
    mainThread.Post([channel, call = std::move(call)] {
        // Closed before it ran: the call is skipped, since the worker has already been released.
        if (!channel->IsOpen()) return;
        int answer = 0;
        std::exception_ptr failure;
        try {
            answer = call();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(channel->mutex_);
            channel->replied_ = true;
            channel->answer_ = answer;
            channel->failure_ = failure;
        }
        channel->answered_.notify_all();
    });
    std::unique_lock lock(ch.mutex_);
    ch.answered_.wait(lock, [&] { return ch.replied_ || !ch.open_; });
    if (!ch.replied_) return closedAnswer;
    if (ch.failure_) std::rethrow_exception(ch.failure_);
    return ch.answer_;
}

}  // namespace cobaltern
