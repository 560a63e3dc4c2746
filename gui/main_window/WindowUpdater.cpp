/*
 * Connects the Updater's callbacks to the windowed program's dialogs: a modal announcement and a
 * download progress window that exists only between the start and the end of a download. The
 * updater is constructed with the dispatcher member, which is declared before it and so exists
 * first. Attach hooks the main window's check commands and its pending installer to a new
 * instance.
 */
#include "gui/main_window/WindowUpdater.h"

#include "gui/dialogs/AnnouncementDialog.h"
#include "gui/dialogs/DownloadProgressDialog.h"
#include "gui/main_window/MainWindow.h"
#include "gui/platform/QtText.h"

namespace cobaltern {

WindowUpdater::WindowUpdater(Settings& settings, QWidget* mainWindow)
    : mainWindow_(mainWindow), updater_(dispatcher_, settings)
{
    updater_.ShowAnnouncement = [this](const UpdateAnswer& answer) {
        AnnouncementDialog form(mainWindow_);
        if (mainWindow_) form.setWindowIcon(mainWindow_->windowIcon());
        form.SetAnnouncement(Q(answer.Announcement),
                             Q(answer.AnnouncementLinkText),
                             Q(answer.AnnouncementLinkURL));
        // The check continues only if the announcement is accepted.
        return form.exec() == QDialog::Accepted;
    };
    updater_.OnDownloadStart = [this] {
        // The progress window has no parent; the unique_ptr owns it and closes it by destroying
        // it.
        formUpdate_ = std::make_unique<DownloadProgressDialog>();
        formUpdate_->OnAbort = [this] { updater_.Abort(); };
        formUpdate_->show();
    };
    updater_.OnDownloadSize = [this](int64_t size) {
        // Size or progress reported while no window exists is dropped.
        if (formUpdate_) formUpdate_->SetSize(size);
    };
    updater_.OnDownloadProgress = [this](int64_t received) {
        if (formUpdate_) formUpdate_->SetReceived(received);
    };
    updater_.OnDownloadEnd = [this] { formUpdate_.reset(); };
}

// The members go in reverse order: the updater, which ends its thread, before the progress window.
WindowUpdater::~WindowUpdater() = default;

std::unique_ptr<WindowUpdater> WindowUpdater::Attach(MainWindow& window)
{
    auto updater = std::make_unique<WindowUpdater>(window.Cfg(), &window);
    WindowUpdater* self = updater.get();
    window.AutoUpdateCheck = [self] { self->updater_.Check(false, false); };
    window.ManualUpdateCheck = [self] { self->CheckNow(); };
    // The window is captured by reference, hence the rule that the updater is freed before the
    // window.
    self->updater_.OnInstallerReady = [&window](const std::string& path) { window.PendingInstaller = path; };
    return updater;
}

}  // namespace cobaltern
