#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/transfer/Protocol.h"

namespace cobaltern {

// One transfer the job has decided: which entry goes into which directory under which name.
struct PoolConnection {
    QueueEntry* Entry = nullptr;
    std::string Dir;   // the entry's directory, relative to the target directory
    std::string Name;  // the remote name; empty: the entry's FileName
    bool Resume = false;
    // The entry's thumbnail, sent after it on the same connection, as decided for it.
    std::unique_ptr<QueueEntry> Thumbnail;
    bool SendThumbnail = false;
    std::string ThumbnailName;
    bool ThumbnailResume = false;

    // Written by the connection that sends it; read on the job's thread once Finished.
    bool Started = false;
    std::string Result, ThumbnailResult;
    std::exception_ptr Failure;
    bool Finished = false;  // job's thread only
};

// Sends a decided transfer over a protocol that is in the transfer's directory: the entry, then its
// thumbnail. current is set to the entry whose progress the protocol reports; status shows a status
// text (code as UploadJob::OnStatusText).
void SendTransfer(Protocol& protocol, PoolConnection& transfer, std::atomic<QueueEntry*>& current,
                  const std::function<void(const std::string& text, StatusKind code)>& status);

// The job a pool sends for, as its connections need it.
struct PoolOwner {
    // The job's own host: the server each connection logs in with, the settings each one shares,
    // and the log of the job's thread.
    ProtocolHost& Job;
    ProtocolFactory MakeProtocol;  // each connection's protocol
    Protocol& Deciding;            // the job's own protocol, told what the connections leave on the server
    // From the connections' threads: a line of theirs, written into the job's log at once.
    std::function<void(const std::string& text, int level)> LogLine;
    // The rest run on the job's thread, through RunEvents. Message raises when no one can be asked.
    std::function<int(const std::string& text, int type, int buttons)> Message;
    std::function<void(const std::string& text, StatusKind code)> StatusText;
    std::function<void(QueueEntry& entry)> FileProgress;
};

// The connections that send the job's decided transfers, each on a thread of its own with a
// protocol object of its own, which logs in with the job's server and enters the target directory
// itself. A connection is opened when a transfer waits and none is free; one that cannot be opened
// (a server's limit on connections) leaves the others to carry on.
//
// Everything the connections report (progress, status texts, messages, finished transfers) is run
// on the job's thread through RunEvents, so the job's callbacks keep a single caller.
class ConnectionPool {
public:
    ConnectionPool(PoolOwner owner, int connections, std::string rootDir, std::string targetDir);
    // Ends the connections; the job's thread must have settled every transfer it handed over.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Job's thread.
    void Hand(const std::shared_ptr<PoolConnection>& transfer);
    // Runs the reports of the connections; with wait, waits for one first (a bounded time).
    void RunEvents(bool wait);
    // Transfers handed over and not yet taken up by a connection.
    size_t Waiting() const;
    // Connections the pool may still use.
    int Connections() const;
    // A waiting transfer when no connection is left to send it (the job sends it itself), else none.
    std::shared_ptr<PoolConnection> Stranded();
    // The first waiting transfer, taken back for the job's own connection, when it goes into dir
    // and is at most maxBytes (with its thumbnail); else none.
    std::shared_ptr<PoolConnection> TakeSmall(const std::string& dir, int64_t maxBytes);
    // Takes back the transfers that no connection has taken up; each is finished, not started.
    void DropWaiting();

    // Any thread: cancels every connection, as UploadJob::Cancel does for the job's own.
    void Cancel();

private:
    // One connection: the host its protocol works for, which owns it.
    class Host;

    void Work();
    std::unique_ptr<Host> Open();
    void Release(std::unique_ptr<Host>& connection);
    // Tells the job's deciding protocol what a transfer left on the server.
    void Noted(Host& connection, const PoolConnection& transfer) const;
    void Post(std::function<void()> call);
    int Call(std::function<int()> call);

    PoolOwner owner_;
    std::string rootDir_, targetDir_;

    mutable std::mutex mutex_;  // everything below
    std::condition_variable work_;
    std::deque<std::shared_ptr<PoolConnection>> waiting_;
    std::vector<Host*> connections_;  // opened connections, for Cancel
    std::vector<Host*> opening_;      // of them, the ones still logging in
    int limit_;                          // connections allowed; lowered when one cannot be opened
    int started_ = 0;                    // worker threads running
    int idle_ = 0;                       // of them waiting for a transfer
    bool closing_ = false;
    bool cancelled_ = false;
    bool refusedLogged_ = false;

    std::mutex eventsMutex_;
    std::condition_variable eventsReady_;
    std::deque<std::function<void()>> events_;

    std::vector<std::thread> threads_;  // job's thread only
};

}  // namespace cobaltern
