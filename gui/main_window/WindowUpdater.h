#pragma once
#include <memory>

#include "core/updates/Updater.h"
#include "gui/platform/QtDispatcher.h"

class QWidget;

namespace cobaltern {

class Settings;
class MainWindow;
class DownloadProgressDialog;

// The updater of the windowed program with its windows: the announcement window (modal, with
// the main window's icon), the download's progress window, and the questions and messages of
// the message-box seam. Lives as long as the main window; freeing it ends a running check.
class WindowUpdater {
public:
    WindowUpdater(Settings& settings, QWidget* mainWindow);
    ~WindowUpdater();
    WindowUpdater(const WindowUpdater&) = delete;
    WindowUpdater& operator=(const WindowUpdater&) = delete;

    // An updater for the main window: its automatic check runs the check (not manual, with
    // announcements) and a verified installer becomes its pending installer. The updater must be
    // freed before the window.
    static std::unique_ptr<WindowUpdater> Attach(MainWindow& window);

    Updater& Checker() { return updater_; }
    // "Check now": a manual check that skips announcements.
    void CheckNow() { updater_.Check(true, true); }
    // The progress window while a download runs, else none.
    DownloadProgressDialog* FormUpdate() const { return formUpdate_.get(); }

private:
    QWidget* mainWindow_;
    QtDispatcher dispatcher_;
    std::unique_ptr<DownloadProgressDialog> formUpdate_;
    Updater updater_;
};

}  // namespace cobaltern
