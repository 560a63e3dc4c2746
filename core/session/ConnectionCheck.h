#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/platform/LogLines.h"

namespace cobaltern {

class Dispatcher;
enum class ConnectResult;
class ServerRecord;
class UploadJob;

// The places a connection test's job needs from the settings store, read on the main thread.
struct ConnectionTestPlaces {
    std::string TempDir;
    std::string ConfigDir;
    std::string ProgramDir;
};

// The configuration window's "Test": the upload job's Connect for a temporary server record, run
// on a thread of its own so that the window keeps painting while a server takes its time. The
// job's message boxes (an untrusted certificate, an unknown host key) reach the main thread as
// during an upload: posted through the dispatcher, the job waiting for the answer.
//
// Use, all on the main thread: construct, set OnDone, Start(); read Lines() at any time (the job
// appends to it from its thread); OnDone runs once on the main thread through the dispatcher.
// Destroying the object cancels a test still running and waits for its thread; an answer still
// pending is then given as the most cautious one, and OnDone is not called.
class ConnectionCheck {
public:
    ConnectionCheck(Dispatcher& mainThread, std::unique_ptr<ServerRecord> record, ConnectionTestPlaces places);
    ~ConnectionCheck();
    ConnectionCheck(const ConnectionCheck&) = delete;
    ConnectionCheck& operator=(const ConnectionCheck&) = delete;

    // The Connect result, and the message of an error raised on the way (the
    // code is then Failed).
    std::function<void(ConnectResult result, const std::string& error)> OnDone;

    void Start();
    bool Running() const { return thread_.joinable() && !finished_; }
    // The job's log of this test, never the program log.
    const LogLines& Lines() const { return lines_; }

private:
    struct Channel;

    void Run();
    int Ask(const std::string& text, int type, int buttons);

    Dispatcher& mainThread_;
    std::unique_ptr<ServerRecord> record_;
    ConnectionTestPlaces places_;
    LogLines lines_;
    std::shared_ptr<Channel> channel_;
    std::unique_ptr<UploadJob> job_;  // made on the main thread before the thread starts
    bool finished_ = false;         // main thread: OnDone has run
    std::thread thread_;
};

}  // namespace cobaltern
