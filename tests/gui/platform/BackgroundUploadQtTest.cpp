// The upload worker under the real Qt event loop: notifications, questions (in the real question
// window) and the end of the upload reach the GUI thread, and Stop from a GUI timer cancels a
// transfer in progress.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "gui/dialogs/UploadQuestionDialog.h"
#include "gui/platform/QtDispatcher.h"
#include "tests/core/session/BackgroundUploadFixture.h"

namespace cobaltern {
namespace {

// Hands the fixture's worker a QtDispatcher and counts, through the handlers it installs, how and
// when the worker's notifications arrive.
class ThreadedUploadQtTest : public test::UploadThreadFixture {
protected:
    QtDispatcher dispatcher;
    std::unique_ptr<BackgroundUpload> worker;
    int handlerCalls = 0;
    // Counts handler calls made on any thread but the application's own; both tests expect zero.
    int offGuiThread = 0;
    // Counts handler calls made after ReturnValue stopped being Running, that is, notifications
    // that arrived after the end was reported.
    int afterTheEnd = 0;
    std::vector<std::string> doneNames;

    BackgroundUpload& MakeWorker()
    {
        worker = UploadThreadFixture::MakeWorker(dispatcher);
        // One shared check is captured by value into each handler, and it reaches the counters
        // through this, so all three handler kinds add to the same fixture fields.
        auto seen = [this] {
            ++handlerCalls;
            if (QThread::currentThread() != qApp->thread()) ++offGuiThread;
            if (worker->ReturnValue() != UploadResult::Running) ++afterTheEnd;
        };
        worker->OnStatusText = [seen](const std::string&, StatusKind) { seen(); };
        worker->OnFileProgress = [seen](QueueEntry&) { seen(); };
        worker->OnFileDone = [this, seen](QueueEntry& entry) {
            seen();
            doneNames.push_back(entry.RemoteName);
        };
        return *worker;
    }

    // Runs the GUI event loop until the worker has reported its end.
    UploadResult RunToEnd()
    {
        // Each poll pumps the Qt event queue, so the work the dispatcher queued for the GUI thread
        // runs here. A time-out after 20 seconds fails the expectation but still returns the
        // current value.
        EXPECT_TRUE(test::WaitFor(
            [&] {
                QApplication::processEvents();
                return worker->ReturnValue() != UploadResult::Running;
            },
            std::chrono::seconds(20)));
        return worker->ReturnValue();
    }
};

TEST_F(ThreadedUploadQtTest, NotificationsAndTheQuestionWindowRunOnTheGuiThread)
{
    // Both names already exist on the server, so each upload meets a name conflict.
    server.Files["/a.txt"] = "old";
    server.Files["/b.txt"] = "old";
    QueueEntry& a = Queue("a.txt", 0, "a");
    QueueEntry& b = Queue("b.txt", 0, "b");
    BackgroundUpload& w = MakeWorker();
    w.ShowQuestion = ShowQuestion;

    int windows = 0;
    std::string askedFor;
    QTimer user;
    // The timer plays the user. Every 5 ms it looks for the question window among the active modal
    // widgets and, once the window is visible, records the name it asks about, ticks CRemember and
    // clicks the visible "Rename New" button.
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<UploadQuestionDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        ++windows;
        askedFor = dialog->findChild<QLineEdit*>("EditFilename")->text().toStdString();
        dialog->findChild<QCheckBox*>("CRemember")->setChecked(true);
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == "Rename New") button->click();
    });
    user.start(5);
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);

    // Two conflicts but only one window: the ticked CRemember made the same answer apply to b,
    // which was renamed without asking.
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(askedFor, "a.txt");
    EXPECT_EQ(a.RemoteName, "a_001.txt");
    EXPECT_EQ(b.RemoteName, "b_001.txt");
    EXPECT_EQ(doneNames, (std::vector<std::string>{"a_001.txt", "b_001.txt"}));
    EXPECT_GT(handlerCalls, 4);
    EXPECT_EQ(offGuiThread, 0);
    EXPECT_EQ(afterTheEnd, 0);
}

TEST_F(ThreadedUploadQtTest, StopFromTheGuiCancelsTheTransferInProgress)
{
    QueueEntry& a = Queue("a.txt");
    QueueEntry& b = Queue("b.txt");
    // The fake server holds the PUT of a.txt, so Stop arrives while that transfer is in progress.
    server.BlockPutOf = "a.txt";
    BackgroundUpload& w = MakeWorker();
    QTimer stopButton;
    // PutBlocked is read under server.Mutex because the upload thread sets it. The timer is
    // stopped before Stop so that Stop is called only once.
    QObject::connect(&stopButton, &QTimer::timeout, [&] {
        {
            std::lock_guard lock(server.Mutex);
            if (!server.PutBlocked) return;
        }
        stopButton.stop();
        w.Stop();
    });
    stopButton.start(5);
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Stopped);
    // a was cancelled mid-transfer, and b never started, so it stays Queued; no box was recorded
    // for a stop.
    EXPECT_EQ(a.Status, FileStatus::Cancelled);
    EXPECT_EQ(b.Status, FileStatus::Queued);
    EXPECT_EQ(offGuiThread, 0);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace cobaltern
