// A real upload through the main window to vsftpd on 127.0.0.1 lands in the history; the History
// window lists, searches, sorts, copies and deletes; a locked history leaves the results as they
// are; and an upload that ends while the window is not active is told to the desktop.
#include "gui/dialogs/ResultsWindow.h"
#include "gui/history_window/HistoryModel.h"
#include "gui/history_window/HistoryWindow.h"
#include "gui/main_window/UploadNotifier.h"
#include "tests/gui/main_window/MainWindowFixture.h"
#include "tests/support/FtpServers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include <sqlite3.h>

namespace cobaltern {
namespace {

using namespace test;

// Uploads go to a real FTP server on the loopback address; each test starts with up/a.txt (100
// bytes) and up/b.bin (2000 bytes).
class HistoryWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so ftp stays null and the base SetUp never runs;
        // subclasses check IsSkipped before going on.
        if (const std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        // Started before the fixture points TMPDIR into the test's private directory.
        ftp = std::make_unique<VsftpdServer>();
        // The base SetUp runs only after the server has started, as the comment above requires.
        MainWindowTest::SetUp();
        MakeFile("up/a.txt", 100);
        MakeFile("up/b.bin", 2000);
    }
    std::unique_ptr<MainWindow> UploadThroughTheWindow(const std::string& settings = "", bool active = false)
    {
        WriteConfig("<AutoUpdate>False</AutoUpdate><DefaultServer>1</DefaultServer><Overwrite>1</Overwrite>"
                    "<DirectoryCreation>1</DirectoryCreation><ThumbDefaultAction>2</ThumbDefaultAction>" + settings,
                    "<Servers><Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"" +
                        std::to_string(ftp->Port()) + "\" Username=\"" + ftp->User() + "\" Password=\"" +
                        ftp->Password() + "\" URLMask=\"https://example.org$dir$file\"><Folders/></Server></Servers>");
        auto window = Start({});
        // notifier is null unless NotificationTest created one; with null, the window is given no
        // notifier.
        window->Notifier = notifier.get();
        window->GroupQueue->AddPathToQueue(temp / "files/up", 0);
        // Only an active window shows the end of an upload itself, so the test waits until the
        // window manager really reports it active.
        if (active) {
            window->show();
            QApplication::setActiveWindow(window.get());
            EXPECT_TRUE(WaitForQt([&] { return window->isActiveWindow(); }));
        }
        window->BUploadClick();
        // Up to 30 seconds for the real transfer; a timeout prints the server's log.
        EXPECT_TRUE(WaitForQt([&] { return !window->UploadRunning(); }, 30000)) << ftp->Log();
        return window;
    }
    std::string Database() const { return temp / "xdg-data/Cobaltern/history.sqlite3"; }

    std::unique_ptr<VsftpdServer> ftp;
    std::unique_ptr<UploadNotifier> notifier;
};

// One upload of two files is followed through the results window and every action of the History
// window, each checked against both the model and the database.
TEST_F(HistoryWindowTest, AnUploadIsListedSearchedSortedCopiedAndDeleted)
{
    // DefaultTag 3 must show up below as the History window's initial tag style.
    auto window = UploadThroughTheWindow("<DefaultTag>3</DefaultTag>");
    ASSERT_NE(window->FormSuccess(), nullptr);
    EXPECT_EQ(window->FormSuccess()->AllLines(), "<a href=\"https://example.org/up/a.txt\">a.txt</a>\n"
                                                 "<a href=\"https://example.org/up/b.bin\">b.bin</a>");

    window->MenuHistory->trigger();
    HistoryWindow* history = window->FormHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    HistoryModel& model = history->Model();
    EXPECT_EQ(model.Failure(), "");
    ASSERT_EQ(model.Total(), 2);
    // Newest first; the two of one upload in reverse queue order.
    EXPECT_EQ(model.Row(0).LocalPath, temp / "files/up/b.bin");
    EXPECT_EQ(model.Row(1).URL, "https://example.org/up/a.txt");
    EXPECT_EQ(model.Row(1).ServerDescription, "Local");
    EXPECT_EQ(model.Row(1).RemoteDir, "up");
    EXPECT_EQ(model.Row(1).Size, 100);
    EXPECT_EQ(history->StatusBar->currentMessage(), QStringLiteral("2 entries"));
    EXPECT_EQ(history->CTags->currentIndex(), 3) << "the default tag style";
    EXPECT_FALSE(history->BCopy->isEnabled()) << "nothing selected";

    history->GridHistory->selectAll();
    // Tag style 2 wraps each address in [IMG] tags; all rows are copied in grid order, newest
    // (b.bin) first.
    history->CTags->setCurrentIndex(2);
    ASSERT_TRUE(history->BCopy->isEnabled());
    history->BCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[IMG]https://example.org/up/b.bin[/IMG]\n"
                                                                   "[IMG]https://example.org/up/a.txt[/IMG]"));

    // Sorted by size, smallest first, by a click on the header.
    history->GridHistory->sortByColumn(HistoryModel::ColSize, Qt::AscendingOrder);
    // a.txt is 100 bytes against b.bin's 2000, so it comes first.
    EXPECT_EQ(model.Row(0).RemoteName, "a.txt");

    // "B.B" matches b.bin only if the search ignores case; filtering is asynchronous, hence the
    // wait.
    history->ESearch->setText(QStringLiteral("B.B"));
    ASSERT_TRUE(WaitForQt([&] { return model.Total() == 1; }));
    EXPECT_EQ(model.Row(0).RemoteName, "b.bin");
    history->ESearch->setText(QStringLiteral("nothing like it"));
    ASSERT_TRUE(WaitForQt([&] { return model.Total() == 0; }));
    EXPECT_EQ(history->StatusBar->currentMessage(), QStringLiteral("Nothing found."));
    history->ESearch->clear();
    ASSERT_TRUE(WaitForQt([&] { return model.Total() == 2; }));

    // The size sort is still active, so row 0 is a.txt; deleting it must leave b.bin.
    history->GridHistory->selectRow(0);
    answer = [](const Box&) { return mb::IdNo; };
    history->BDelete->click();
    // Checked at once, without waiting: the declined question leaves the model as it was.
    EXPECT_EQ(model.Total(), 2) << "No keeps the row";
    answer = [](const Box&) { return mb::IdYes; };
    history->BDelete->click();
    EXPECT_EQ(BoxTexts().back(), "Delete the selected entry from the history?");
    ASSERT_EQ(model.Total(), 1);
    EXPECT_EQ(model.Row(0).RemoteName, "b.bin");
    // The deletion reached the file and not only the model.
    EXPECT_EQ(UploadHistory(Database()).Count({}), 1);
}

// A history held by another connection must not stop the upload or its results, and the failure is
// reported in the results window's status bar, not in a box.
TEST_F(HistoryWindowTest, ALockedHistoryLeavesTheResultsAndSaysSoOnce)
{
    {
        // Opened and closed at once so the file and its schema exist before the other connection
        // locks it.
        UploadHistory create(Database());
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Database().c_str(), &other), SQLITE_OK);
    // The exclusive transaction lasts through the whole upload, so every attempt to write history
    // finds the file locked.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto window = UploadThroughTheWindow();
    // The lock is released only after the upload has ended.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // No message box at all: the failure is shown only in the status bar.
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(BoxTexts());
    ResultsWindow* results = window->FormSuccess();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(results->AllLines(), "https://example.org/up/a.txt\nhttps://example.org/up/b.bin");
    const QString message = results->StatusBar->currentMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("The upload was not recorded in the history."))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("locked"))) << message.toStdString();
    // The transfer itself completed in spite of the lock.
    EXPECT_EQ(ReadFile(ftp->Root() + "/up/b.bin"), std::string(2000, 'x'));
    // Nothing was recorded afterwards either, even though the lock is gone.
    EXPECT_EQ(UploadHistory(Database()).Count({}), 0);
}

// The notification service is a stand-in on a session bus of the test's own.
class NotificationTest : public HistoryWindowTest {
protected:
    void SetUp() override
    {
        HistoryWindowTest::SetUp();
        // When the base skipped (no FTP server), no bus or service is started.
        if (IsSkipped()) return;
        const std::string address = "unix:path=" + bus / "bus";
        busDaemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                                                             "--nopidfile", "--address=" + address},
                                                    bus / "bus.log");
        // The daemon runs on its own; its socket file appearing means it is ready for connections.
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(bus / "bus"); })) << ReadFile(bus / "bus.log");
        // Read once, at the first use of the session bus in this process.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // setenv must come before this first use, or the process would connect to some other bus.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The service records each notification to "shown" and, with "invoke", clicks the first
        // action right away.
        service_ = std::make_unique<ChildProcess>(std::vector<std::string>{COBALTERN_FAKE_NOTIFICATIONS, bus / "shown", "invoke"},
                                                  bus / "service.log");
        // Name registration is asynchronous; the notifier needs the name before its first call.
        ASSERT_TRUE(WaitForQt([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.Notifications"));
        })) << ReadFile(bus / "service.log");
        notifier = std::make_unique<UploadNotifier>();
    }
    std::vector<std::string> Shown() const
    {
        // No file yet means no notification has arrived.
        return std::filesystem::exists(bus / "shown") ? Lines(ReadFile(bus / "shown")) : std::vector<std::string>{};
    }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t from = 0;
        // Only lines that end in a newline are returned, so a line still being written is not
        // counted.
        for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end - from));
        return lines;
    }
    TempDir bus;

private:
    std::unique_ptr<ChildProcess> busDaemon_;
    std::unique_ptr<ChildProcess> service_;
};

// A background upload sends one notification whose action puts the links, in the configured tag
// style, on the clipboard.
TEST_F(NotificationTest, AnUploadEndingInTheBackgroundIsToldAndItsActionCopiesTheLinks)
{
    // With the clipboard cleared first, the wait below can pass only once the action has run.
    QGuiApplication::clipboard()->clear();
    // Never shown, so not the active window.
    auto window = UploadThroughTheWindow("<DefaultTag>2</DefaultTag>");
    ASSERT_TRUE(WaitForQt([&] { return Shown().size() == 1; })) << "no notification";
    // The fields are summary, body and action key with label, separated by '|' in the record
    // format.
    EXPECT_EQ(Shown()[0], "Upload complete!|2 of 2 files uploaded to Local|copy-links,Copy all links");
    // The stand-in clicked the action.
    ASSERT_TRUE(WaitForQt([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("[IMG]https://example.org/up/a.txt[/IMG]\n[IMG]https://example.org/up/b.bin[/IMG]"));

    // Destroying the window makes sure it takes no part in the uploads that follow.
    window.reset();

    // The active window shows the end itself, and AutoClose ends the program at once: neither is
    // told. A background upload after them is the second notification, so they sent none (the
    // bus keeps the order of one sender's messages).
    UploadThroughTheWindow("", true).reset();
    UploadThroughTheWindow("<AutoClose>True</AutoClose>").reset();
    UploadThroughTheWindow().reset();
    ASSERT_TRUE(WaitForQt([&] { return Shown().size() >= 2; }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Upload complete!|2 of 2 files uploaded to Local|copy-links,Copy all links",
                                                 "Upload complete!|2 of 2 files uploaded to Local|copy-links,Copy all links"}));
    // Four uploads of two files each make 8 rows, including the ones that sent no notification.
    EXPECT_EQ(UploadHistory(Database()).Count({}), 8) << "every upload was recorded";
}

}  // namespace
}  // namespace cobaltern
