// cobaltern-cli update: the manual update check of "Check now" (announcements are skipped), and
// with --download the verified download of the installer, which is not started.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "cli/Interrupts.h"
#include "cli/UploadQuestions.h"
#include "core/platform/Error.h"
#include "core/settings/Settings.h"
#include "core/updates/UpdateAnswer.h"
#include "core/updates/UpdateClient.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace cobaltern::cli {

namespace {

const char* const Usage =
    "Usage: cobaltern-cli update [--download DIR]\n"
    "\n"
    "Asks the update server for the newest version and prints it with its priority and whether it\n"
    "is newer than this one. With --download, an available update's installer is downloaded into\n"
    "DIR (mode 0600) and kept only when its SHA-256 checksum matches the one the server gave; it is\n"
    "not started.\n"
    "Exit codes: 0 no update, 10 an update is available (and downloaded with --download),\n"
    "2 usage, 4 the check or the download failed.\n";

// Lies outside the shared exit codes, so a script can tell "an update exists" from both success
// and failure.
constexpr int ExitUpdateAvailable = 10;

// "Downloading: 45% (12 of 27 MiB)" redrawn in place on a terminal, at most ten times a second.
class DownloadLine {
public:
    // Draws only when stderr is a terminal; otherwise Received prints nothing, and no escape codes
    // reach a file or pipe.
    DownloadLine() : active_(isatty(STDERR_FILENO) != 0) {}
    ~DownloadLine()
    {
        // Erases the progress line (carriage return, then clear to end of line) so that later
        // stderr output starts on a clean line.
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    DownloadLine(const DownloadLine&) = delete;
    DownloadLine& operator=(const DownloadLine&) = delete;

    void Size(int64_t size) { size_ = size; }
    void Received(int64_t received)
    {
        const auto now = std::chrono::steady_clock::now();
        // The first call always draws; after that, calls within 100 ms of the last drawing are
        // dropped. With a callback every 10 ms, about one in ten is drawn.
        if (!active_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
        last_ = now;
        shown_ = true;
        // size_ stays -1 until Size reports a positive total; until then only the amount received
        // is shown. The percentage is integer division: 12 of 27 MiB gives 1200/27 = 44%.
        if (size_ > 0)
            std::fprintf(stderr, "\r\033[KDownloading: %d%% (%.1f of %.1f MiB)",
                         static_cast<int>(received * 100 / size_), received / 1048576.0, size_ / 1048576.0);
        else
            std::fprintf(stderr, "\r\033[KDownloading: %.1f MiB", received / 1048576.0);
        std::fflush(stderr);
    }

private:
    bool active_;
    bool shown_ = false;
    int64_t size_ = -1;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

int RunUpdate(const GlobalOptions& options, const std::vector<std::string>& args)
{
    std::string downloadDir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(Usage, stdout);
            return ExitOk;
        }
        // Only the "--download DIR" form is accepted, and DIR must not be empty. A second
        // --download replaces the first.
        if (args[i] == "--download" && i + 1 < args.size() && !args[i + 1].empty()) {
            downloadDir = args[++i];
            continue;
        }
        // Any other argument, or a --download with no usable directory, ends the command with the
        // usage text on stderr.
        std::fprintf(stderr, "cobaltern-cli update: %s\n%s",
                     args[i] == "--download" ? "--download needs a directory" : ("unknown argument " + args[i]).c_str(),
                     Usage);
        return ExitUsage;
    }

    Interrupts interrupts;
    UpdateClient client;
    // A stop request cancels the client's fetch or download that is in progress.
    interrupts.SetStopAction([&client] { client.Cancel(); });
    try {
        // Only "LastAnnouncementRead" is needed: the logins stay locked, nobody is asked.
        auto cfg = CreateStore(options);
        cfg->LoadConfig(false);
        const std::string address =
            CheckAddress(UpdateServerAddress(), Settings::VersionText(), cfg->Get(setting::LastAnnouncementRead));
        const UpdateAnswer answer = ParseUpdateAnswer(client.Fetch(address));
        RequireStatus(answer);
        const bool available = UpdateOffered(answer, true);
        std::printf("Version: %s\nPriority: %s\nUpdate available: %s\n", NeutraliseControls(answer.Version).c_str(),
                    NeutraliseControls(answer.Priority).c_str(), available ? "yes" : "no");
        std::fflush(stdout);
        // With no update, --download is ignored and the exit code is 0.
        if (!available) return ExitOk;
        if (!downloadDir.empty()) {
            // The answer and the directory are both checked before the download starts, so nothing
            // is fetched for an answer that cannot be downloaded or a directory that does not
            // exist.
            if (std::string why = DownloadRefusal(answer); !why.empty())
                throw Error("the update cannot be downloaded: " + why);
            if (!std::filesystem::is_directory(downloadDir))
                throw Error("\"" + downloadDir + "\" is not a directory.");
            // The progress line lives only for this block; its destructor erases it when the block
            // ends.
            DownloadLine line;
            UpdateClient::Progress progress;
            progress.OnSize = [&line](int64_t size) { line.Size(size); };
            progress.OnReceived = [&line](int64_t received) { line.Received(received); };
            // The client is given the directory as an absolute path.
            std::string path = client.Download(answer, std::filesystem::absolute(downloadDir).string(), progress);
            std::printf("Installer: %s\n", NeutraliseControls(path).c_str());
        }
        return ExitUpdateAvailable;
    } catch (const Error& e) {
        Say(e.what());
        return ExitFatal;
    }
}

}  // namespace cobaltern::cli
