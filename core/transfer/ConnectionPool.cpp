#include "core/transfer/ConnectionPool.h"

#include "core/i18n/Translation.h"
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/transfer/Connection.h"
#include "core/transfer/TransferErrors.h"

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

void SendTransfer(Protocol& protocol, PoolConnection& transfer, std::atomic<QueueEntry*>& current,
                  const std::function<void(const std::string& text, StatusKind code)>& status)
{
    QueueEntry& entry = *transfer.Entry;
    // Its clock starts when a connection takes it up, not when it was decided.
    entry.StartTime = NowDateTime();
    current = &entry;
    std::string result;
    protocol.Put(entry, transfer.Name, result, transfer.Resume);
    transfer.Result = !result.empty() ? result : transfer.Name.empty() ? entry.FileName : transfer.Name;
    if (!transfer.Thumbnail) return;
    entry.Status = FileStatus::UploadingThumbnail;
    entry.ThumbState = ThumbStates::Uploading;
    status(Tr("Uploading thumbnail..."), StatusKind::Step);
    if (!transfer.SendThumbnail) return;
    std::string thumbnailResult;
    protocol.Put(*transfer.Thumbnail, transfer.ThumbnailName, thumbnailResult, transfer.ThumbnailResume);
    transfer.ThumbnailResult = !thumbnailResult.empty()        ? thumbnailResult
                               : transfer.ThumbnailName.empty() ? transfer.Thumbnail->FileName
                                                                : transfer.ThumbnailName;
}

// A connection of the pool and the host of its protocol. It shares the job's server and settings,
// writes its log lines straight into the job's log, and hands everything else it reports to the
// job's thread.
class ConnectionPool::Host final : public ProtocolHost {
public:
    explicit Host(ConnectionPool& pool) : pool_(pool)
    {
        const ProtocolHost& job = pool.owner_.Job;
        Debug = job.Debug;
        TempDir = job.TempDir;
        ConfigDir = job.ConfigDir;
        ProgramDir = job.ProgramDir;
        NetworkTimeout = job.NetworkTimeout;
        connection_ = std::make_unique<Connection>(pool.owner_.MakeProtocol, *this);
    }
    ~Host() override
    {
        try {
            Log("[TUpload.Destroy]");
        } catch (...) {
            // Nothing may escape a destructor; the line is only a trace.
        }
        connection_.reset();
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Connection& Own() { return *connection_; }
    // Sends a decided transfer; the connection is in its directory.
    void Send(PoolConnection& transfer)
    {
        SendTransfer(connection_->Link(), transfer, current_,
                     [this](const std::string& text, StatusKind code) { StatusText(text, code); });
    }

    ServerRecord* Server() const override { return pool_.owner_.Job.Server(); }
    void Log(const std::string& text, int level = 0) override { pool_.owner_.LogLine(text, level); }
    void Warn(const std::string& text) override
    {
        Log(text, 1);
        StatusText(text, StatusKind::Step);
    }
    void ReportProgress(int64_t count) override
    {
        QueueEntry* entry = current_.load();
        if (!entry || !entry->CountSent(count)) return;
        // A transfer reports far more often than anyone looks: one report per entry on its way.
        if (pending_->exchange(entry) == entry) return;
        pool_.Post([&pool = pool_, pending = pending_, entry] {
            QueueEntry* expected = entry;
            pending->compare_exchange_strong(expected, nullptr);
            pool.owner_.FileProgress(*entry);
        });
    }
    std::optional<int> AskUser(const std::string& text, int type, int buttons) override
    {
        return pool_.Call([&pool = pool_, text, type, buttons] { return pool.owner_.Message(text, type, buttons); });
    }
    bool Cancelled() const override { return cancelled_.load(); }
    void Cancel() override
    {
        Log("CANCEL", 1);
        cancelled_ = true;
        connection_->Link().Disconnect();
    }

private:
    void StatusText(const std::string& text, StatusKind code)
    {
        pool_.Post([&pool = pool_, text, code] { pool.owner_.StatusText(text, code); });
    }

    ConnectionPool& pool_;
    std::atomic<QueueEntry*> current_{nullptr};  // the entry whose progress the protocol reports
    // The entry whose progress report waits on the job's thread; it outlives the connection.
    std::shared_ptr<std::atomic<QueueEntry*>> pending_ = std::make_shared<std::atomic<QueueEntry*>>(nullptr);
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<Connection> connection_;
};

ConnectionPool::ConnectionPool(PoolOwner owner, int connections, std::string rootDir, std::string targetDir)
    : owner_(std::move(owner)), rootDir_(Trimmed(std::move(rootDir))), targetDir_(Trimmed(std::move(targetDir))),
      limit_(std::max(0, connections))
{
}

ConnectionPool::~ConnectionPool()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Nothing is left to send: a connection still logging in would only hold up the end.
        for (Host* connection : opening_) connection->Cancel();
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
        for (Host* connection : connections_) connection->Cancel();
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

std::unique_ptr<ConnectionPool::Host> ConnectionPool::Open()
{
    auto connection = std::make_unique<Host>(*this);
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || closing_) return nullptr;
        connections_.push_back(connection.get());
        opening_.push_back(connection.get());
    }
    bool open = false;
    try {
        Protocol& protocol = connection->Own().Link();
        open = connection->LogIn(protocol) == ConnectResult::Connected;
        for (const std::string& dir : {rootDir_, targetDir_})
            if (open && !dir.empty() && !connection->Cancelled()) open = protocol.ChangeDir(dir);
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
        Post([this, line] { owner_.Job.Log(line, 1); });
    }
    return nullptr;
}

void ConnectionPool::Release(std::unique_ptr<Host>& connection)
{
    if (!connection) return;
    {
        std::lock_guard lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), connection.get()),
                           connections_.end());
    }
    connection.reset();
}

void ConnectionPool::Noted(Host& connection, const PoolConnection& transfer) const
{
    // Before the job settles the transfer: what it decides next sees the file.
    auto note = [&](const QueueEntry& file, const std::string& name, bool sent) {
        const bool exact = sent && file.TransferType != TransferMode::Ascii;  // text mode may change the size
        owner_.Deciding.StoredElsewhere(connection.Own().Link(), name.empty() ? file.FileName : name,
                                        exact ? file.Size : -1);
    };
    const bool failed = static_cast<bool>(transfer.Failure);
    note(*transfer.Entry, transfer.Name, !failed);
    if (transfer.Thumbnail && transfer.SendThumbnail)
        note(*transfer.Thumbnail, transfer.ThumbnailName, !failed);
}

void ConnectionPool::Work()
{
    std::unique_ptr<Host> connection;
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
            Connection& link = connection->Own();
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
