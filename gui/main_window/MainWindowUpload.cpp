// The main window's upload: Start Upload's checks and questions, the worker's progress, and what
// follows its end (history, notification, results).
#include "gui/main_window/MainWindow.h"

#include "core/history/UploadHistory.h"
#include "core/i18n/Translation.h"
#include "core/platform/Common.h"
#include "core/platform/MessageBox.h"
#include "core/session/Links.h"
#include "core/session/UploadSession.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/dialogs/ThumbnailProgressDialog.h"
#include "gui/dialogs/UploadQuestionDialog.h"
#include "gui/history_window/HistoryWindow.h"
#include "gui/main_window/UploadNotifier.h"
#include "gui/platform/QtTranslation.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cobaltern {

namespace {

constexpr const char* LockedWarning = TrNoop(
    "You have not entered your master password.\r\n\r\nIf this server requires a username or password, the "
    "connection will fail!");
constexpr const char* PartialQuestion = TrNoop(
    "Some of the files in your queue have already been partially uploaded.\r\nDo you want to upload them again?");
int64_t CeilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

void MainWindow::PrepareEntries(bool& partial, bool& pictures)
{
    const int transfer = cfg_->IntSetting("TransferType");
    const std::string ascii = cfg_->TextSetting("TransferTypeAsciiExtensions");
    if (cfg_->ServerValid()) PrepareQueue(queue_.Entries(), cfg_->CurrentServer(), transfer, ascii);
    else SetTransferTypes(queue_.Entries(), transfer, ascii);
    partial = std::any_of(queue_.Entries().begin(), queue_.Entries().end(), [](const auto& entry) {
        return entry->Status != FileStatus::Queued && entry->Status != FileStatus::Done;
    });
    pictures = OffersThumbnails(queue_.Entries());
}

void MainWindow::MakeThumbnails()
{
    ThumbnailProgressDialog window(this);
    window.Prepare(queue_.Entries(), ThumbSettingsOf(*cfg_), cfg_->TempDir);
    window.exec();
}

void MainWindow::ApplyAutoSort()
{
    const std::vector<std::string> rules = cfg_->ServerValid() ? cfg_->CurrentServer().AutoSort : std::vector<std::string>{};
    if (!cobaltern::ApplyAutoSort(queue_.Entries(), rules))
        ShowMessageBox(Tr(NoAutoSortRules), mb::Warning, mb::Ok);
}

void MainWindow::BUploadClick()
{
    if (UploadRunning()) return;
    if (queue_.Empty()) {
        ShowMessageBox(Tr("The queue is empty!"), mb::ErrorBox, mb::Ok);
        return;
    }
    if (cfg_->LoginsLocked && ShowMessageBox(Tr(LockedWarning), mb::Warning, mb::Ok | mb::Cancel) != mb::IdOk) return;
    bool partial = false, pictures = false;
    PrepareEntries(partial, pictures);
    if (partial) {
        const int answer = ShowMessageBox(Tr(PartialQuestion), mb::Confirmation, mb::Yes | mb::No | mb::Cancel);
        if (answer == mb::IdYes) {
            for (const auto& entry : queue_.Entries())
                if (entry->Status != FileStatus::Queued && entry->Status != FileStatus::Done)
                    entry->Status = FileStatus::Queued;
        } else if (answer != mb::IdNo) {
            return;
        }
        DGFiles->viewport()->update();
    }
    if (pictures && ThumbnailsWanted(cfg_->IntSetting("ThumbDefaultAction"))) MakeThumbnails();
    totalBytes_ = 0;
    for (const auto& entry : queue_.Entries())
        if (entry->Status == FileStatus::Queued) totalBytes_ += entry->Size;
    if (autoSort_) ApplyAutoSort();
    SetUploadControls(false);

    worker_ = std::make_unique<BackgroundUpload>(dispatcher_, *cfg_, queue_.Entries(), log_);
    worker_->Debug = UploadDebugging();
    worker_->TargetDir = TargetDir();
    worker_->OnStatusText = [this](const std::string& text, int code) { UploadStatus(text, code); };
    worker_->OnFileProgress = [this](QueueEntry& entry) { UploadProgress(entry); };
    worker_->OnFileDone = [this](QueueEntry& entry) { UploadFileDone(entry); };
    worker_->ShowQuestion = ShowQuestion;
    worker_->MakeProtocol = MakeProtocol;
    worker_->OnFinished = [this](UploadResult result) { UploadFinished(result); };
    ShowStatusText(Tr("Connecting"));
    worker_->Start();
}

void MainWindow::BStopClick()
{
    if (worker_) worker_->Stop();
}

void MainWindow::SetUploadControls(bool idle)
{
    uploadRunning_ = !idle;
    BUpload->setVisible(idle);
    BStop->setVisible(!idle);
    CServer->setEnabled(idle);
    CSubdir->setEnabled(idle);
    MenuTools->setEnabled(idle);
    MenuTools->menuAction()->setEnabled(idle);
    MenuAddFiles->setEnabled(idle);
    PMRemoveAll->setEnabled(idle);
    StatusPanels[1]->clear();
    StatusPanels[2]->clear();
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

void MainWindow::UploadStatus(const std::string& text, int code)
{
    if (code < 0 && code != -2) setWindowTitle(QStringLiteral("Cobaltern ") + QString::fromLatin1(Version()));
    if (code != -3) ShowStatusText(text);
}

void MainWindow::UploadProgress(QueueEntry& entry)
{
    // Files sent at the same time: their speeds and bytes add up.
    sending_.insert(&entry);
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
    const int64_t current = bytesDone_ + sent;
    meter_.Update(entry, NowDateTime());
    const int64_t secondsLeft = meter_.SecondsLeft(totalBytes_ - current);
    estimatedEnd_ = secondsLeft >= 0 ? QDateTime::currentDateTime().addSecs(secondsLeft) : QDateTime();
    DGFiles->viewport()->update();
    // About one step per pixel, whatever the 64-bit total.
    const int64_t width = std::max(1, ProgressUpload->contentsRect().width());
    const int64_t step = totalBytes_ > width ? CeilDiv(totalBytes_, width) : 1;
    const int maximum = static_cast<int>(CeilDiv(totalBytes_, step));
    ProgressUpload->setMaximum(maximum);
    ProgressUpload->setValue(static_cast<int>(std::min<int64_t>(CeilDiv(current, step), maximum)));
    const auto percent = static_cast<unsigned>(std::floor(entry.ProgressFraction() * 100));
    setWindowTitle(QString::asprintf("%s: %u%% - Cobaltern", entry.FileName.c_str(), percent));
}

void MainWindow::UploadFileDone(QueueEntry& entry)
{
    StatusPanels[2]->clear();
    sending_.erase(&entry);
    bytesDone_ += entry.Size;
    DGFiles->viewport()->update();
}

void MainWindow::TimerETATimer()
{
    if (!estimatedEnd_.isValid()) return;
    const int64_t s = std::llabs(QDateTime::currentDateTime().secsTo(estimatedEnd_));
    const unsigned seconds = static_cast<unsigned>(s % 60);
    StatusPanels[1]->setText(QString::fromStdString(Format(Tr("%u:%.2u min"), {std::to_string(s / 60), (seconds < 10 ? "0" : "") + std::to_string(seconds)})));
}

void MainWindow::UploadFinished(UploadResult result)
{
    // A window that is closing leaves the result alone.
    if (!uploadRunning_) return;
    // Asked before the results window takes the place of this one.
    const bool active = isActiveWindow();
    renamed_ = worker_->Renamed();
    uploadWarnings_ = worker_->Warnings();
    worker_.reset();
    SetUploadControls(true);
    DGFiles->viewport()->update();
    // Before the results window deletes the thumbnails, whose sizes are recorded.
    const std::string historyFailure = RecordAndNotify(result, active);
    if (!historyFailure.empty()) uploadWarnings_.push_back(historyFailure);
    switch (result) {
    case UploadResult::Done:
        ShowStatusText(uploadWarnings_.empty() ? std::string() : uploadWarnings_.back());
        ShowUploadResults(renamed_);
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
        ShowMessageBox(Format(Tr("Unhandled ReturnValue! [Code: %d]"), {std::to_string(static_cast<int>(result))}), mb::ErrorBox, mb::Ok);
        break;
    }
    if (!historyFailure.empty() && result != UploadResult::Done)
        ShowStatusText(StatusPanels[0]->text().toStdString() + " " + historyFailure);
}

std::string MainWindow::RecordAndNotify(UploadResult result, bool windowActive)
{
    if (!cfg_->ServerValid()) return {};
    const ServerRecord& server = cfg_->CurrentServer();
    UrlContext context = AddressContext(server, TargetDir());
    const QueueEntryList& entries = queue_.Entries();
    const std::string failure = RecordUploadHistory(*cfg_, server, context, entries);
    if (!failure.empty() && LogOn()) log_.Append("# " + failure);
    if (formHistory_ && formHistory_->isVisible()) formHistory_->Refresh();

    // With AutoClose the program ends at once; an active window shows the end itself.
    if (windowActive || cfg_->BoolSetting("AutoClose") || !Notifier) return failure;
    const auto done = static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                        [](const auto& e) { return e->Status == FileStatus::Done; }));
    std::string summary;
    switch (result) {
    case UploadResult::Done: summary = done > 0 ? Tr("Upload complete!") : Tr("No files uploaded."); break;
    case UploadResult::Stopped: summary = Tr("Upload cancelled"); break;
    case UploadResult::ConnectFailed: summary = Tr("Could not connect to server"); break;
    default: summary = Tr("A fatal error occurred!"); break;
    }
    const std::string body = Format(Tr("%s of %s files uploaded to %s"),
                                    {std::to_string(done), std::to_string(entries.size()), server.Description});
    Notifier->Notify(summary, body, TagLines(cfg_->IntSetting("DefaultTag"), context, entries));
    return failure;
}

void MainWindow::ShowUploadResults(const RenameList& renamed)
{
    const QueueEntryList& entries = queue_.Entries();
    if (std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e->Status == FileStatus::Done; })) {
        DeleteThumbnails(queue_.Entries());
        if (isMinimized()) showNormal();
        ShowMessageBox(Tr("No files uploaded."), mb::Information, mb::Ok);
        return;
    }
    if (!formSuccess_) {
        formSuccess_ = std::make_unique<ResultsWindow>(*cfg_);
        formSuccess_->setWindowIcon(windowIcon());
        formSuccess_->ReturnToMain = [this] { ReturnFromResults(); };
        formSuccess_->EndProgram = [this] { close(); };
    }
    UploadOutcome outcome;
    outcome.Entries = &entries;
    if (cfg_->ServerValid()) outcome.Context = AddressContext(cfg_->CurrentServer(), TargetDir());
    outcome.Context.TargetDir = TargetDir();
    outcome.Renamed = renamed;
    outcome.Warnings = uploadWarnings_;
    outcome.Style = cfg_->IntSetting("DefaultTag");
    outcome.KeepOpen = cfg_->BoolSetting("KeepOpen");
    outcome.AutoClose = cfg_->BoolSetting("AutoClose");
    outcome.AutoCloseCopy = cfg_->BoolSetting("AutoCloseCopy");
    if (cfg_->BoolSetting("AutoUpdate")) RunUpdateCheck();
    const bool shown = formSuccess_->Open(outcome);
    // The results hold their lines now; the thumbnails are no longer needed.
    DeleteThumbnails(queue_.Entries());
    if (shown) hide();
}

void MainWindow::RunUpdateCheck()
{
    if (updateChecked_ || !AutoUpdateCheck) return;
    updateChecked_ = true;
    AutoUpdateCheck();
}

void MainWindow::ReturnFromResults()
{
    for (const auto& entry : queue_.Entries()) {
        entry->Status = FileStatus::Queued;
        entry->ThumbState = ThumbStates::None;
    }
    ProgressUpload->setValue(0);
    formSuccess_->hide();
    show();
    DGFiles->viewport()->update();
}

}  // namespace cobaltern
