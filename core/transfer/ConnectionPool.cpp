#include "core/transfer/ConnectionPool.h"

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace cobaltern {

namespace {

std::string Trimmed(std::string path)
{
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

ConnectionPool::ConnectionPool(UploadJob& job, int connections, std::string rootDir, std::string targetDir)
    : job_(job), rootDir_(Trimmed(std::move(rootDir))), targetDir_(Trimmed(std::move(targetDir))),
      limit_(std::max(0, connections))
{
}

ConnectionPool::~ConnectionPool()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Nothing is left to send: a connection still logging in would only hold up the end.
        for (UploadJob* connection : opening_) connection->Cancel();
    }
    work_.notify_all();
    // A connection may still be waiting for an answer of the job's thread (a certificate
    // question while it logs in): its reports keep running until every connection has ended.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (started_ == 0) break;
        }
        RunEvents(true);
    }
    for (auto& thread : threads_) thread.join();
}

void ConnectionPool::Hand(const std::shared_ptr<PoolConnection>& transfer)
{
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(transfer);
        if (static_cast<int>(waiting_.size()) > idle_ && started_ < limit_) {
            ++started_;
            threads_.emplace_back([this] { Work(); });
        }
    }
    work_.notify_one();
}

void ConnectionPool::RunEvents(bool wait)
{
    std::deque<std::function<void()>> batch;
    {
        std::unique_lock lock(eventsMutex_);
        // Bounded: the job's thread looks at the pool's state again now and then in any case.
        if (wait && events_.empty())
            eventsReady_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !events_.empty(); });
        batch.swap(events_);
    }
    for (auto& call : batch) call();
}

size_t ConnectionPool::Waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

int ConnectionPool::Connections() const
{
    std::lock_guard lock(mutex_);
    return limit_;
}

std::shared_ptr<PoolConnection> ConnectionPool::Stranded()
{
    std::lock_guard lock(mutex_);
    if (started_ > 0 || waiting_.empty()) return nullptr;
    if (limit_ > 0 && !cancelled_ && !closing_) {
        ++started_;
        threads_.emplace_back([this] { Work(); });
        return nullptr;
    }
    auto transfer = waiting_.front();
    waiting_.pop_front();
    transfer->Started = true;
    return transfer;
}

std::shared_ptr<PoolConnection> ConnectionPool::TakeSmall(const std::string& dir, int64_t maxBytes)
{
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return nullptr;
    const PoolConnection& first = *waiting_.front();
    const int64_t bytes = first.Entry->Size + (first.Thumbnail && first.SendThumbnail ? first.Thumbnail->Size : 0);
    if (first.Dir != dir || bytes > maxBytes) return nullptr;
    auto transfer = waiting_.front();
    waiting_.pop_front();
    transfer->Started = true;
    return transfer;
}

void ConnectionPool::DropWaiting()
{
    std::deque<std::shared_ptr<PoolConnection>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(waiting_);
    }
    for (auto& transfer : dropped) transfer->Finished = true;
}

void ConnectionPool::Cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        for (UploadJob* connection : connections_) connection->Cancel();
    }
    work_.notify_all();
}

void ConnectionPool::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(eventsMutex_);
        events_.push_back(std::move(call));
    }
    eventsReady_.notify_one();
}

int ConnectionPool::Call(std::function<int()> call)
{
    auto answer = std::make_shared<std::promise<int>>();
    auto future = answer->get_future();
    Post([answer, call = std::move(call)] {
        try {
            answer->set_value(call());
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    return future.get();
}

std::unique_ptr<UploadJob> ConnectionPool::Open()
{
    std::unique_ptr<UploadJob> connection = job_.MakeSibling();
    connection->OnMessage = [this](const std::string& text, int type, int buttons) {
        return Call([this, text, type, buttons] { return job_.Message(text, type, buttons); });
    };
    connection->OnStatusText = [this](const std::string& text, int code) {
        Post([this, text, code] { job_.StatusText(text, code); });
    };
    // A transfer reports far more often than anyone looks: one report per entry on its way.
    auto pending = std::make_shared<std::atomic<QueueEntry*>>(nullptr);
    connection->OnFileProgress = [this, pending](QueueEntry& entry) {
        if (pending->exchange(&entry) == &entry) return;
        Post([this, pending, &entry] {
            QueueEntry* expected = &entry;
            pending->compare_exchange_strong(expected, nullptr);
            if (job_.OnFileProgress) job_.OnFileProgress(entry);
        });
    };
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || closing_) return nullptr;
        connections_.push_back(connection.get());
        opening_.push_back(connection.get());
    }
    bool open = false;
    try {
        open = connection->Connect(*job_.Server()) == ConnectResult::Connected;
        for (const std::string& dir : {rootDir_, targetDir_})
            if (open && !dir.empty() && !connection->Cancelled()) open = connection->ActiveProtocol().ChangeDir(dir);
    } catch (const std::exception& e) {
        // Lost while entering the directories, or cut by the end of the job: not made either way.
        if (!connection->Cancelled()) connection->LogException(e, "Connect");
        open = false;
    }
    {
        std::lock_guard lock(mutex_);
        opening_.erase(std::remove(opening_.begin(), opening_.end(), connection.get()), opening_.end());
    }
    if (open && !connection->Cancelled()) return connection;
    Release(connection);
    std::lock_guard lock(mutex_);
    if (cancelled_ || closing_) return nullptr;
    // Servers limit the connections of one address: the ones that work carry on.
    limit_ = std::min(limit_, started_ - 1);
    if (!refusedLogged_) {
        refusedLogged_ = true;
        const std::string line = "Another connection to the server could not be made; the files go on over " +
                                 (limit_ > 0 ? std::to_string(limit_) + " connection(s)." : "the first connection.");
        Post([this, line] { job_.Log(line, 1); });
    }
    return nullptr;
}

void ConnectionPool::Release(std::unique_ptr<UploadJob>& connection)
{
    if (!connection) return;
    {
        std::lock_guard lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), connection.get()),
                           connections_.end());
    }
    connection.reset();
}

void ConnectionPool::Noted(UploadJob& connection, const PoolConnection& transfer) const
{
    // Before the job settles the transfer: what it decides next sees the file.
    auto note = [&](const QueueEntry& file, const std::string& name, bool sent) {
        const bool exact = sent && file.TransferType != 0;  // text mode may change the size
        job_.ActiveProtocol().StoredElsewhere(connection.ActiveProtocol(), name.empty() ? file.FileName : name,
                                        exact ? file.Size : -1);
    };
    const bool failed = static_cast<bool>(transfer.Failure);
    note(*transfer.Entry, transfer.Name, !failed);
    if (transfer.Thumbnail && transfer.SendThumbnail)
        note(*transfer.Thumbnail, transfer.ThumbnailName, !failed);
}

void ConnectionPool::Work()
{
    std::unique_ptr<UploadJob> connection;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            work_.wait(lock, [this] { return closing_ || cancelled_ || !waiting_.empty(); });
            --idle_;
            if (cancelled_ || waiting_.empty()) break;
        }
        if (!connection) {
            connection = Open();
            if (!connection) break;
        }
        std::shared_ptr<PoolConnection> transfer;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || waiting_.empty()) continue;
            transfer = waiting_.front();
            waiting_.pop_front();
            transfer->Started = true;
        }
        try {
            Connection& link = connection->OwnConnection();
            if (link.Dir() != transfer->Dir && !link.Enter(transfer->Dir))
                throw Error(Format(Tr(UploadErrors::DirectoryNotEntered), {transfer->Dir}));
            connection->Send(*transfer);
            Noted(*connection, *transfer);
        } catch (...) {
            transfer->Failure = std::current_exception();
            Noted(*connection, *transfer);
            // The next transfer starts on a new connection rather than on one in an unknown state.
            Release(connection);
        }
        Post([transfer] { transfer->Finished = true; });
    }
    Release(connection);
    {
        std::lock_guard lock(mutex_);
        --started_;
    }
    Post([] {});
}

}  // namespace cobaltern
