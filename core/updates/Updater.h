#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/updates/UpdateAnswer.h"
#include "core/updates/UpdateClient.h"

namespace cobaltern {

class AnswerChannel;
class Dispatcher;
class Settings;

// The updater of the windowed program: asks the update server whether a newer version exists and
// whether there is an announcement, and on the user's word downloads and verifies the installer.
// The network work runs on a thread of its own so that no window waits for it; everything that
// reaches the user runs on the main thread through the dispatcher: the handlers below, and the
// questions and messages of the message-box seam, which the check waits for.
//
// Use, all on the main thread: set the handlers, call Check; the object aborts a running check
// and waits for its thread when it is freed. The dispatcher and the settings store must outlive it.
class Updater {
public:
    Updater(Dispatcher& mainThread, Settings& settings);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The version text sent to the server; the program's own by default.
    std::string Version;

    // The handlers; each runs on the main thread.
    // Shows an announcement; true when the user confirmed with "Do not show this announcement
    // again" ticked. Unset: announcements are not shown.
    std::function<bool(const UpdateAnswer& answer)> ShowAnnouncement;
    // The download starts: the progress window appears, with the declared size or -1.
    std::function<void()> OnDownloadStart;
    std::function<void(int64_t size)> OnDownloadSize;
    std::function<void(int64_t received)> OnDownloadProgress;
    // The download ended, however it ended: the progress window goes.
    std::function<void()> OnDownloadEnd;
    // A verified installer is ready; the main window opens it when it closes.
    std::function<void(const std::string& path)> OnInstallerReady;
    // The check ended (after its last message).
    std::function<void()> OnFinished;

    // Starts a check unless an automatic one (manual false) finds that a check already ran in this
    // program run, or a check is still running. Returns whether it started.
    bool Check(bool manual, bool skipAnnouncements);
    // Any thread: ends a download (or a check request) in progress; the installer is neither kept
    // nor scheduled.
    void Abort();
    // Whether a check is running (main thread).
    bool Running() const;
    bool CheckDone() const { return checkDone_; }

private:
    void Run(bool manual, bool skipAnnouncements);
    void RunSteps(bool manual, bool skipAnnouncements);
    void Downloading(const UpdateAnswer& answer);
    int Ask(std::function<int()> call, int closedAnswer);
    void Post(std::function<void()> call);
    int Box(const std::string& text, int type, int buttons);

    Dispatcher& mainThread_;
    Settings& cfg_;
    UpdateClient client_;
    std::shared_ptr<AnswerChannel> channel_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool checkDone_ = false;
    std::atomic<bool> aborted_{false};
};

}  // namespace cobaltern
