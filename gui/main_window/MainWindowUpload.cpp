// The main window's upload: Start Upload's checks and questions, the worker's progress, and what
// follows its end (history, notification, results).
#include "gui/main_window/MainWindow.h"

#include "core/i18n/Translation.h"
#include "core/platform/Common.h"
#include "core/platform/MessageBox.h"
#include "core/session/UploadSession.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/dialogs/ThumbnailProgressDialog.h"
#include "gui/dialogs/UploadQuestionDialog.h"
#include "gui/history_window/HistoryWindow.h"
#include "gui/main_window/QueuePanel.h"
#include "gui/main_window/UploadNotifier.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cobaltern {

namespace {

// Translated only where it is shown: before an upload starts while the master password has not
// been entered, where Cancel stops the start.
constexpr const char* LockedWarning = TrNoop(
    "You have not entered your master password.\r\n\r\nIf this server requires a username or password, the "
    "connection will fail!");
// Integer division rounded up, for a positive divisor; a zero or negative dividend gives 0.
// Example: CeilDiv(1000, 300) = (1000 + 299) / 300 = 4.
int64_t CeilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

// The thumbnail window is modal: exec blocks until it closes, so the session's preparation
// continues only after every thumbnail has been made or the window was left.
void MainWindow::MakeThumbnails(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir)
{
    ThumbnailProgressDialog window(this);
    window.Prepare(queue, settings, tempDir);
    window.exec();
}

// The order matters: the checks, then a session for the current server, then its choices, then
// Prepare (questions and thumbnails), and only then the controls and the worker.
void MainWindow::BUploadClick()
{
    // A session also exists while its questions and thumbnail window are open.
    if (UploadRunning() || session_) return;
    if (queue_.Empty()) {
        ShowMessageBox(Tr("The queue is empty!"), mb::ErrorBox, mb::Ok);
        return;
    }
    // Only asked when logins are locked; any answer but OK ends here before a session exists.
    if (cfg_->Master().LoginsLocked && ShowMessageBox(Tr(LockedWarning), mb::Warning, mb::Ok | mb::Cancel) != mb::IdOk) return;
    // The server is null when the server list has no valid selection; the session works on the
    // queue's entries and the window's log.
    session_ = std::make_unique<UploadSession>(*cfg_, cfg_->Servers().Valid() ? &cfg_->Servers().Current() : nullptr,
                                               queue_.Entries(), log_);
    session_->Choices.TargetDir = TargetDir();
    session_->Choices.AutoSort = autoSort_;
    session_->Choices.Debug = UploadDebugging();
    session_->MakeProtocol = MakeProtocol;
    const bool prepared = session_->Prepare(
        [this](QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir) {
            MakeThumbnails(queue, settings, tempDir);
        });
    // The rows are redrawn whether or not preparation succeeded, so the grid shows the entries as
    // Prepare left them.
    GroupQueue->RedrawRows();
    if (!prepared) {
        // Dropping the failed session lets the guard above allow the next Start Upload.
        session_.reset();
        return;
    }
    // Only entries still Queued count. Example: files of 100, 200 and 300 bytes with the 200-byte
    // one Done give 400. The progress bar and the estimate are measured against this total.
    totalBytes_ = 0;
    for (const auto& entry : queue_.Entries())
        if (entry->Status == FileStatus::Queued) totalBytes_ += entry->Size;
    // Switching the controls first resets the byte counters, the set of files being sent and the
    // meter, so the worker's first notification meets clean state.
    SetUploadControls(false);
    StartWorker();
}

void MainWindow::StartWorker()
{
    // The worker reports through the dispatcher, so every handler below runs on the main thread;
    // they are all set before Start.
    worker_ = std::make_unique<BackgroundUpload>(dispatcher_, *session_);
    worker_->OnStatusText = [this](const std::string& text, StatusKind code) { UploadStatus(text, code); };
    worker_->OnFileProgress = [this](QueueEntry& entry) { UploadProgress(entry); };
    worker_->OnFileDone = [this](QueueEntry& entry) { UploadFileDone(entry); };
    worker_->ShowQuestion = ShowQuestion;
    worker_->OnFinished = [this](UploadResult result) { UploadFinished(result); };
    ShowStatusText(Tr("Connecting"));
    worker_->Start();
}

void MainWindow::BStopClick()
{
    // Without a worker nothing happens; the stopped result comes later through UploadFinished.
    if (worker_) worker_->Stop();
}

void MainWindow::SetUploadControls(bool idle)
{
    // This flag is what UploadRunning and UploadFinished test.
    uploadRunning_ = !idle;
    BUpload->setVisible(idle);
    BStop->setVisible(!idle);
    CServer->setEnabled(idle);
    CSubdir->setEnabled(idle);
    MenuTools->setEnabled(idle);
    MenuTools->menuAction()->setEnabled(idle);
    MenuAddFiles->setEnabled(idle);
    GroupQueue->PMRemoveAll->setEnabled(idle);
    StatusPanels[1]->clear();
    StatusPanels[2]->clear();
    // Clearing the estimate makes TimerETATimer leave panel 1 alone.
    if (idle) {
        estimatedEnd_ = QDateTime();
        TimerETA->stop();
    } else {
        bytesDone_ = 0;
        sending_.clear();
        meter_ = UploadMeter();
        TimerETA->start();
    }
}

void MainWindow::UploadStatus(const std::string& text, StatusKind code)
{
    // At the queue's end the title returns to the program name and version, replacing the per-file
    // percentage set in UploadProgress.
    if (code == StatusKind::QueueEnd) setWindowTitle(QStringLiteral("Cobaltern ") + QString::fromLatin1(Version()));
    ShowStatusText(text);
}

void MainWindow::UploadProgress(QueueEntry& entry)
{
    // Files sent at the same time: their speeds and bytes add up.
    sending_.insert(&entry);
    // Entries whose status left Uploading or UploadingThumbnail are dropped from the set; the rest
    // add their speed and their bytes, the resume offset included, so a resumed file counts what
    // was sent before.
    double speed = 0;
    int64_t sent = 0;
    for (auto it = sending_.begin(); it != sending_.end();) {
        const FileStatus status = (*it)->Status;
        if (status != FileStatus::Uploading && status != FileStatus::UploadingThumbnail) {
            it = sending_.erase(it);
            continue;
        }
        speed += (*it)->Speed();
        sent += (*it)->ResumeOffset + (*it)->BytesDone;
        ++it;
    }
    StatusPanels[2]->setText(QString::asprintf("%.2f KiB/s     ", speed / 1024.0));
    // Bytes of finished files plus bytes of the files still in flight.
    const int64_t current = bytesDone_ + sent;
    meter_.Update(entry, NowDateTime());
    // A negative answer from the meter means no estimate, stored as a null time.
    const int64_t secondsLeft = meter_.SecondsLeft(totalBytes_ - current);
    estimatedEnd_ = secondsLeft >= 0 ? QDateTime::currentDateTime().addSecs(secondsLeft) : QDateTime();
    GroupQueue->RedrawRows();
    // About one step per pixel, whatever the 64-bit total.
    const int64_t width = std::max(1, GroupQueue->ProgressUpload->contentsRect().width());
    // Keeps the bar within int range. Example: a total of 10,000,000 bytes on 400 pixels gives
    // step 25,000 and maximum 400; 1,000,001 bytes sent shows as 41. A total no larger than the
    // width uses step 1, and a total of 0 gives maximum 0.
    const int64_t step = totalBytes_ > width ? CeilDiv(totalBytes_, width) : 1;
    const int maximum = static_cast<int>(CeilDiv(totalBytes_, step));
    GroupQueue->ProgressUpload->setMaximum(maximum);
    GroupQueue->ProgressUpload->setValue(static_cast<int>(std::min<int64_t>(CeilDiv(current, step), maximum)));
    // Floored, so 0.999 shows 99% until the file is complete.
    const auto percent = static_cast<unsigned>(std::floor(entry.ProgressFraction() * 100));
    setWindowTitle(QString::asprintf("%s: %u%% - Cobaltern", entry.FileName.c_str(), percent));
}

void MainWindow::UploadFileDone(QueueEntry& entry)
{
    // Leaving the set and adding the full size to bytesDone_ together keep the file's bytes from
    // counting twice.
    StatusPanels[2]->clear();
    sending_.erase(&entry);
    bytesDone_ += entry.Size;
    GroupQueue->RedrawRows();
}

void MainWindow::TimerETATimer()
{
    if (!estimatedEnd_.isValid()) return;
    // The absolute value keeps an estimate already passed readable. Example: 125 seconds show as 2
    // and 05, seconds below 10 getting a leading zero.
    const int64_t s = std::llabs(QDateTime::currentDateTime().secsTo(estimatedEnd_));
    const unsigned seconds = static_cast<unsigned>(s % 60);
    StatusPanels[1]->setText(Q(Format(Tr("%u:%.2u min"), {std::to_string(s / 60), (seconds < 10 ? "0" : "") + std::to_string(seconds)})));
}

void MainWindow::UploadFinished(UploadResult result)
{
    // A window that is closing leaves the result alone.
    if (!uploadRunning_) return;
    // Asked before the results window takes the place of this one.
    const bool active = isActiveWindow();
    // The warnings are copied before the session goes; the session itself stays until the end
    // because RecordAndNotify and ShowUploadResults still use it.
    uploadWarnings_ = session_->Warnings();
    worker_.reset();
    // This clears uploadRunning_, so a second call returns at the guard above.
    SetUploadControls(true);
    GroupQueue->RedrawRows();
    // Before the results window deletes the thumbnails, whose sizes are recorded.
    const std::string historyFailure = RecordAndNotify(result, active);
    if (!historyFailure.empty()) uploadWarnings_.push_back(historyFailure);
    switch (result) {
    case UploadResult::Done:
        // An empty text lets ShowStatusText fall back to its default; the history failure, pushed
        // last, shows here for Done.
        ShowStatusText(uploadWarnings_.empty() ? std::string() : uploadWarnings_.back());
        ShowUploadResults();
        break;
    case UploadResult::Stopped:
        ShowStatusText(Tr("Upload cancelled"));
        break;
    case UploadResult::ConnectFailed:
        ShowStatusText(Tr("Could not connect to server"));
        break;
    case UploadResult::Fatal:
        ShowStatusText(Tr("A fatal error occurred!"));
        break;
    default:
        // Any other result value is shown with its number in an error box.
        ShowMessageBox(Format(Tr("Unhandled ReturnValue! [Code: %d]"), {std::to_string(static_cast<int>(result))}), mb::ErrorBox, mb::Ok);
        break;
    }
    // For results other than Done the history failure is appended to the panel text just set.
    if (!historyFailure.empty() && result != UploadResult::Done)
        ShowStatusText(StatusPanels[0]->text().toStdString() + " " + historyFailure);
    // Released last; afterwards Start Upload is allowed again.
    session_.reset();
}

std::string MainWindow::RecordAndNotify(UploadResult result, bool windowActive)
{
    // Without a server nothing is recorded or notified, and no failure is returned.
    if (!session_->Server()) return {};
    const ServerRecord& server = *session_->Server();
    const UrlContext context = session_->Addresses();
    const QueueEntryList& entries = queue_.Entries();
    // A failure is logged with a "#" prefix; an open history window is refreshed to show the new
    // record.
    const std::string failure = session_->RecordHistory();
    if (!failure.empty() && LogOn()) log_.Append("# " + failure);
    if (formHistory_ && formHistory_->isVisible()) formHistory_->Refresh();

    // With AutoClose the program ends at once; an active window shows the end itself.
    if (windowActive || cfg_->Get(setting::AutoClose) || !Notifier) return failure;
    // Counts Done entries over the whole queue, giving e.g. "2 of 5 files uploaded to" and the
    // server's description.
    const auto done = static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                        [](const auto& e) { return e->Status == FileStatus::Done; }));
    std::string summary;
    switch (result) {
    // Done with no file uploaded gets its own summary.
    case UploadResult::Done: summary = done > 0 ? Tr("Upload complete!") : Tr("No files uploaded."); break;
    case UploadResult::Stopped: summary = Tr("Upload cancelled"); break;
    case UploadResult::ConnectFailed: summary = Tr("Could not connect to server"); break;
    default: summary = Tr("A fatal error occurred!"); break;
    }
    const std::string body = Format(Tr("%s of %s files uploaded to %s"),
                                    {std::to_string(done), std::to_string(entries.size()), server.Description});
    Notifier->Notify(summary, body, TagLines(cfg_->Get(setting::DefaultTag), context, entries));
    return failure;
}

void MainWindow::ShowUploadResults()
{
    const QueueEntryList& entries = queue_.Entries();
    // Without a single uploaded file the thumbnails go, the window is restored if minimized so the
    // box is seen, and no results window opens.
    if (std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e->Status == FileStatus::Done; })) {
        session_->DeleteThumbnails();
        if (isMinimized()) showNormal();
        ShowMessageBox(Tr("No files uploaded."), mb::Information, mb::Ok);
        return;
    }
    // Made once and reused; its callbacks lead back here or close the program.
    if (!formSuccess_) {
        formSuccess_ = std::make_unique<ResultsWindow>(*cfg_);
        formSuccess_->setWindowIcon(windowIcon());
        formSuccess_->ReturnToMain = [this] { ReturnFromResults(); };
        formSuccess_->EndProgram = [this] { close(); };
    }
    UploadOutcome outcome;
    outcome.Entries = &entries;
    outcome.Context = session_->Addresses();
    outcome.Renamed = session_->Renamed();
    outcome.Warnings = uploadWarnings_;
    outcome.Style = cfg_->Get(setting::DefaultTag);
    outcome.KeepOpen = cfg_->Get(setting::KeepOpen);
    outcome.AutoClose = cfg_->Get(setting::AutoClose);
    outcome.AutoCloseCopy = cfg_->Get(setting::AutoCloseCopy);
    // The update check runs before the results window opens.
    if (cfg_->Get(setting::AutoUpdate)) RunUpdateCheck();
    const bool shown = formSuccess_->Open(outcome);
    // The results hold their lines now; the thumbnails are no longer needed.
    session_->DeleteThumbnails();
    // The main window hides only when the results window was shown; ReturnFromResults brings it
    // back.
    if (shown) hide();
}

void MainWindow::RunUpdateCheck()
{
    // Without an attached check the flag stays unset, so a check attached later can still run.
    if (updateChecked_ || !AutoUpdateCheck) return;
    updateChecked_ = true;
    AutoUpdateCheck();
}

void MainWindow::ReturnFromResults()
{
    // Every entry goes back to Queued with no thumbnail state, so the same queue can be uploaded
    // again.
    for (const auto& entry : queue_.Entries()) {
        entry->Status = FileStatus::Queued;
        entry->ThumbState = ThumbStates::None;
    }
    GroupQueue->ProgressUpload->setValue(0);
    formSuccess_->hide();
    show();
    GroupQueue->RedrawRows();
}

}  // namespace cobaltern
