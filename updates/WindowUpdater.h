#pragma once
#include <memory>

#include "platform/QtDispatcher.h"
#include "updates/K_Updater.h"

class QWidget;

namespace cobaltern {

class TCfg;
class TCobalternMain;
class TFUpdate;

// The updater of the windowed program with its windows: the announcement window (modal, with
// the main window's icon), the download's progress window, and the questions and messages of
// the message-box seam. Lives as long as the main window; freeing it ends a running check.
class TWindowUpdater {
public:
    TWindowUpdater(TCfg& settings, QWidget* mainWindow);
    ~TWindowUpdater();
    TWindowUpdater(const TWindowUpdater&) = delete;
    TWindowUpdater& operator=(const TWindowUpdater&) = delete;

    // An updater for the main window: its automatic check runs the check (not manual, with
    // announcements) and a verified installer becomes its pending installer. The updater must be
    // freed before the window.
    static std::unique_ptr<TWindowUpdater> Attach(TCobalternMain& window);

    TUpdater& Updater() { return updater_; }
    // "Check now": a manual check that skips announcements.
    void CheckNow() { updater_.Check(true, true); }
    // The progress window while a download runs, else none.
    TFUpdate* FormUpdate() const { return formUpdate_.get(); }

private:
    QWidget* mainWindow_;
    QtDispatcher dispatcher_;
    std::unique_ptr<TFUpdate> formUpdate_;
    TUpdater updater_;
};

}  // namespace cobaltern
