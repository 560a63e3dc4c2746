/*
 * Runs the update check on a worker thread and sends every step the user sees through the main
 * thread's dispatcher. Check starts Run, which fetches and parses the answer, may show an
 * announcement, asks about an offered update, downloads it with progress reports and hands the
 * installer to OnInstallerReady; any exception becomes one CheckFailed box. The worker waits for
 * main-thread answers through Ask on a shared AnswerChannel, while Post sends calls that are
 * skipped once the channel is closed. running_ is cleared by a posted call, so it stays true until
 * the main thread runs that call.
 */
#include "core/updates/Updater.h"

#include <unistd.h>

#include "core/i18n/Translation.h"
#include "core/platform/AnswerChannel.h"
#include "core/platform/Dispatcher.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/Settings.h"

namespace cobaltern {

namespace {

// Priority words a server is known to send, for the catalogue: the question shows them translated.
[[maybe_unused]] constexpr const char* PriorityWords[] = {TrNoop("normal"), TrNoop("low"), TrNoop("high")};

}  // namespace

Updater::Updater(Dispatcher& mainThread, Settings& settings)
    : Version(Settings::VersionText()), mainThread_(mainThread), cfg_(settings),
      channel_(std::make_shared<AnswerChannel>())
{
}

Updater::~Updater()
{
    // Abort cancels the transfer, and closing the channel makes pending posts do nothing and gives
    // each Ask its closedAnswer, so the worker can end and the join below can return.
    Abort();
    channel_->Close();
    if (thread_.joinable()) thread_.join();
}

bool Updater::Check(bool manual, bool skipAnnouncements)
{
    // An automatic check runs at most once per Updater; a manual one runs whenever no check is
    // running.
    if (checkDone_ && !manual) return false;
    if (running_) return false;
    // Set by a manual check too, so a later automatic check is skipped.
    checkDone_ = true;
    // The earlier worker may still be leaving Run after posting its last call; joining waits for
    // that.
    if (thread_.joinable()) thread_.join();
    // Clears an earlier Abort; without Reset the new transfer would fail at once as Aborted.
    aborted_ = false;
    client_.Reset();
    running_ = true;
    thread_ = std::thread([this, manual, skipAnnouncements] { Run(manual, skipAnnouncements); });
    return true;
}

void Updater::Abort()
{
    aborted_ = true;
    client_.Cancel();
}

bool Updater::Running() const { return running_; }

int Updater::Ask(std::function<int()> call, int closedAnswer)
{
    return AnswerChannel::Ask(mainThread_, channel_, std::move(call), closedAnswer);
}

void Updater::Post(std::function<void()> call)
{
    // The updater may be gone when the call comes up; the closed channel says so.
    mainThread_.Post([channel = channel_, call = std::move(call)] {
        // The channel is held by shared pointer, so this check works even after the Updater is
        // destroyed.
        if (channel->IsOpen()) call();
    });
}

int Updater::Box(const std::string& text, int type, int buttons)
{
    // When the channel is closed the answer is CautiousAnswer of the buttons, so no unasked Yes
    // follows.
    return Ask([text, type, buttons] { return ShowMessageBox(text, type, buttons); }, CautiousAnswer(buttons));
}

void Updater::Run(bool manual, bool skipAnnouncements)
{
    try {
        RunSteps(manual, skipAnnouncements);
    } catch (const std::exception& e) {
        // An Abort also ends here, with the Aborted text as the message.
        Box(FormatText(Tr(UpdateTexts::CheckFailed), {e.what()}), mb::ErrorBox, mb::Ok);
    }
    // Posted last, so OnFinished runs after every box this run showed.
    Post([this] {
        running_ = false;
        if (OnFinished) OnFinished();
    });
}

void Updater::RunSteps(bool manual, bool skipAnnouncements)
{
    const std::string address =
        CheckAddress(UpdateServerAddress(), Version, cfg_.Get(setting::LastAnnouncementRead));
    const UpdateAnswer answer = ParseUpdateAnswer(client_.Fetch(address));

    // The announcement comes before RequireStatus, so it is shown even when Status is missing.
    if (!skipAnnouncements && !answer.Announcement.empty() && answer.AnnouncementID) {
        const int32_t id = *answer.AnnouncementID;
        Ask(
            [this, &answer, id] {
                // Capturing answer by reference holds because Ask waits for the call; the ID is
                // saved only when ShowAnnouncement returns true.
                if (!ShowAnnouncement || !ShowAnnouncement(answer)) return 0;
                cfg_.Set(setting::LastAnnouncementRead, id);
                cfg_.SaveConfig();
                return 1;
            },
            0);
    }

    RequireStatus(answer);
    if (!UpdateOffered(answer, manual)) {
        if (manual) Box(FormatText(Tr(UpdateTexts::NoUpdates), {answer.Version}), mb::Information, mb::Ok);
        return;
    }
    const std::string priority = Tr(answer.Priority.c_str());
    if (std::string why = DownloadRefusal(answer); !why.empty()) {
        Box(FormatText(Tr(UpdateTexts::NoDownload), {answer.Version, priority, why}), mb::Warning, mb::Ok);
        return;
    }
    // Any answer but Yes, a closed channel's included, declines.
    if (Box(FormatText(Tr(UpdateTexts::NewVersion), {answer.Version, priority}), mb::Confirmation, mb::Yes | mb::No) !=
        mb::IdYes)
        return;
    Downloading(answer);
}

void Updater::Downloading(const UpdateAnswer& answer)
{
    std::string path;
    {
        Post([this] {
            if (OnDownloadStart) OnDownloadStart();
        });
        // The progress window goes as soon as the transfer ends, before any message about it.
        struct End {
            Updater* self;
            // The destructor posts OnDownloadEnd on every way out of this block, a throw included,
            // before Run's error box.
            ~End()
            {
                self->Post([s = self] {
                    if (s->OnDownloadEnd) s->OnDownloadEnd();
                });
            }
        } end{this};

        // At most one progress report waits on the main thread; it shows the newest count.
        auto latest = std::make_shared<std::atomic<int64_t>>(0);
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        UpdateClient::Progress progress;
        progress.OnSize = [this](int64_t size) {
            Post([this, size] {
                if (OnDownloadSize) OnDownloadSize(size);
            });
        };
        progress.OnReceived = [this, latest, waiting](int64_t received) {
            *latest = received;
            // If a report is already posted, only latest changes: three pieces arriving before the
            // main thread runs give one report with the third count.
            if (waiting->exchange(true)) return;
            Post([this, latest, waiting] {
                *waiting = false;
                if (OnDownloadProgress) OnDownloadProgress(*latest);
            });
        };
        path = client_.Download(answer, cfg_.TempDir, progress);
    }

    // An Abort that came after the last byte still wins: the installer is not kept.
    const int scheduled = Ask(
        [this, &path] {
            // path is captured by reference since Ask waits for the call.
            if (aborted_) return 0;
            if (OnInstallerReady) OnInstallerReady(path);
            return 1;
        },
        0);
    // A closed channel also gives 0 here, so the installer is deleted then too.
    if (!scheduled) {
        ::unlink(path.c_str());
        throw Error(Tr(UpdateTexts::Aborted));
    }
    Box(Tr(UpdateTexts::StartsAtClose), mb::Information, mb::Ok);
}


}  // namespace cobaltern
