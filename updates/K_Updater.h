#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "locale/Translation.h"

namespace cobaltern {

class AnswerChannel;
class Dispatcher;
class TCfg;

// The update server's answer to a check: comma text of name=value items.
struct UpdateAnswer {
    std::string Text;                       // the answer as it came
    std::optional<int32_t> Status;          // none when "Status" is missing or not an integer
    std::string Version;
    std::string Priority;                   // "normal" when missing or empty
    std::string Setup;                      // the installer's address
    std::string Sha256;                     // the installer's SHA-256 as the answer gives it
    std::string Announcement;
    std::optional<int32_t> AnnouncementID;  // none when missing or not an integer
    std::string AnnouncementLinkText;
    std::string AnnouncementLinkURL;
};

// Reads an answer: items are separated by commas, blanks and line breaks outside double quotes;
// the first item of a name counts; items with other names are ignored.
UpdateAnswer ParseUpdateAnswer(const std::string& text);

// The update server's address: COBALTERN_UPDATE_URL when set, else the product's own, without a
// trailing "/". Raises Error for an address that is not https://.
std::string UpdateServerAddress();
// The check request's address: the server address followed by
// "/index.php/check=VERSION/announcement=N/download.txt", every space of the version as "%20".
std::string CheckAddress(const std::string& server, const std::string& version, int32_t lastAnnouncementRead);

// Raises the check's failure, which shows the whole answer, when "Status" is not an integer.
void RequireStatus(const UpdateAnswer& answer);
// An update is offered when Status is 1, unless an automatic check found a "low" priority one.
bool UpdateOffered(const UpdateAnswer& answer, bool manual);
// Why the offered installer cannot be downloaded safely (no https:// address, no valid SHA-256);
// empty when it can.
std::string DownloadRefusal(const UpdateAnswer& answer);
// Whether the address is an https:// one (any letter case in the scheme).
bool IsHttpsAddress(const std::string& address);
// "Cobaltern_Updater_" + the version + the extension of the Setup address's file name; characters
// that do not belong in a file name ("/" above all) become "_".
std::string InstallerFileName(const UpdateAnswer& answer);

// The answer to a check request is at most this long; a longer one fails the check.
inline constexpr size_t MaxCheckAnswer = 64 * 1024;
// A download without a Content-Length may be at most this long.
inline constexpr int64_t MaxDownloadWithoutLength = int64_t(1) << 30;

// One HTTPS transfer at a time over libcurl, with the server certificate verified. Cancel from any
// thread ends a transfer in progress at once (it wakes the transfer's wait).
//
// COBALTERN_UPDATE_TEST_CA names a PEM file of certificate authorities that are trusted besides
// the system's; the test suite gives its own authority this way. Verification itself is never
// relaxed.
class UpdateClient {
public:
    UpdateClient();
    ~UpdateClient();
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    // The body of a GET of the address, at most MaxCheckAnswer bytes. Raises Error.
    std::string Fetch(const std::string& address);

    struct Progress {
        // The size the server declared (Content-Length), or -1; called once before the first bytes.
        std::function<void(int64_t size)> OnSize;
        // The bytes received so far.
        std::function<void(int64_t received)> OnReceived;
    };
    // Downloads the installer of the answer into the directory, checks its SHA-256 and stores it
    // under InstallerFileName with mode 0600; returns its path. While the bytes come they are in a
    // file without a name, so nothing partial is ever visible in the directory. Raises Error (the
    // reason of DownloadRefusal, a network failure, a body longer than declared or than
    // MaxDownloadWithoutLength, a checksum that does not match, Cancel); nothing is left behind.
    std::string Download(const UpdateAnswer& answer, const std::string& directory, const Progress& progress);

    // Any thread: the transfer in progress, and any started before Reset, fails with
    // UpdateTexts::Aborted.
    void Cancel();
    bool Cancelled() const;
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace UpdateTexts {
inline constexpr const char* NewVersion =
    TrNoop("A new version of Cobaltern is available! For details please visit our website.\r\n\r\nVersion: %s\r\nPriority: "
    "%s\r\n\r\nDo you want to download and install this update now?");
inline constexpr const char* NoDownload =
    TrNoop("A new version of Cobaltern is available! For details please visit our website.\r\n\r\nVersion: %s\r\nPriority: "
    "%s\r\n\r\nIt cannot be downloaded here: %s");
inline constexpr const char* StartsAtClose = TrNoop("The update will be started as soon as you you close Cobaltern.");
inline constexpr const char* NoUpdates = TrNoop("No updates found - latest version is %s");
inline constexpr const char* CheckFailed =
    TrNoop("Checking for updates failed with message:\r\n\r\n%s\r\n\r\nIf this problem persists, you should temporarily "
    "disable automatic updates.");
inline constexpr const char* Aborted = TrNoop("The download was aborted.");
}  // namespace UpdateTexts

// The updater of the windowed program: asks the update server whether a newer version exists and
// whether there is an announcement, and on the user's word downloads and verifies the installer.
// The network work runs on a thread of its own so that no window waits for it; everything that
// reaches the user runs on the main thread through the dispatcher: the handlers below, and the
// questions and messages of the message-box seam, which the check waits for.
//
// Use, all on the main thread: set the handlers, call Check; the object aborts a running check
// and waits for its thread when it is freed. The dispatcher and the settings store must outlive it.
class TUpdater {
public:
    TUpdater(Dispatcher& mainThread, TCfg& settings);
    ~TUpdater();
    TUpdater(const TUpdater&) = delete;
    TUpdater& operator=(const TUpdater&) = delete;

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
    TCfg& cfg_;
    UpdateClient client_;
    std::shared_ptr<AnswerChannel> channel_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool checkDone_ = false;
    std::atomic<bool> aborted_{false};
};

}  // namespace cobaltern
