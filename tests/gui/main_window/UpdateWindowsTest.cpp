// The update windows, and the main window's automatic check against a real HTTPS update server.
#include "tests/gui/main_window/MainWindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "core/settings/Settings.h"
#include "gui/config_window/ConfigWindow.h"
#include "gui/dialogs/AnnouncementDialog.h"
#include "gui/dialogs/DownloadProgressDialog.h"
#include "gui/main_window/WindowUpdater.h"
#include "tests/gui/config_window/Controls.h"
#include "tests/support/FtpServers.h"
#include "tests/support/UpdateServer.h"

namespace cobaltern::test {
namespace {

using namespace std::chrono_literals;

// The event goes through sendEvent, so the widget handles it before this returns. Only a press is
// sent, with no release, which is enough for Escape to reach a dialog's key handling.
void PressKey(QWidget& widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// A stand-in for xdg-open on PATH that records each start as "count|first argument".
std::string RecordXdgOpen(const TempDir& dir)
{
    const std::string bin = dir / "bin";
    const std::string record = dir / "opened.txt";
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    // Putting bin first on PATH makes the script found ahead of any other xdg-open. The new PATH
    // holds for the rest of the process.
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    return record;
}

TEST(AnnouncementWindow, ShowsTheTextAsItCameAndOnlyHttpsLinks)
{
    TempDir dir;
    const std::string record = RecordXdgOpen(dir);
    AnnouncementDialog form;
    EXPECT_EQ(form.windowTitle(), "Announcement");
    // The HTML holds markup, an image source and a plain-http link. The next check shows it comes
    // back from toPlainText unchanged, as literal text.
    const QString html = "<b>Bold?</b> <img src=\"file:///etc/passwd\"> <a href=\"http://evil.test\">x</a>";
    // The "&" in the address has to reach the opener as it stands, which the recorded line checks.
    form.SetAnnouncement(html, "<i>More</i>", "https://example.org/news?a=1&b=2");
    EXPECT_EQ(form.RichAnnouncement->toPlainText(), html);
    EXPECT_TRUE(form.RichAnnouncement->isReadOnly());
    EXPECT_FALSE(form.PLink->isHidden());
    EXPECT_EQ(form.LLink->accessibleName(), "<i>More</i>");
    // The caption is escaped: what shows is the text itself.
    EXPECT_NE(form.LLink->text().indexOf("&lt;i&gt;More&lt;/i&gt;"), -1) << form.LLink->text().toStdString();
    // The signal's argument is "#", yet the opened address is the one given to SetAnnouncement.
    form.LLink->linkActivated("#");
    // The script runs in its own process, so the record is polled until it has content.
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(record).empty(); }));
    EXPECT_EQ(ReadFile(record), "1|https://example.org/news?a=1&b=2\n");

    // Addresses that are not https, including the empty one, leave the link panel hidden.
    for (const char* address : {"http://example.org/news", "file:///etc/passwd", "javascript:alert(1)", ""}) {
        AnnouncementDialog plain;
        plain.SetAnnouncement("News", "More", address);
        EXPECT_TRUE(plain.PLink->isHidden()) << address;
    }
    // An https address without a caption hides the panel too.
    AnnouncementDialog noCaption;
    noCaption.SetAnnouncement("News", "", "https://example.org/");
    EXPECT_TRUE(noCaption.PLink->isHidden());
}

TEST(AnnouncementWindow, OkWithTheBoxTickedIsTheOnlyConfirmation)
{
    // Only the first case, a ticked box closed with OK, gives Accepted. A cleared box with OK, or
    // Escape with the box ticked, gives Rejected.
    const struct {
        bool ticked;
        bool byOk;
        int result;
    } cases[] = {
        {true, true, QDialog::Accepted},
        {false, true, QDialog::Rejected},
        {true, false, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        AnnouncementDialog form;
        EXPECT_TRUE(form.CheckRead->isChecked()) << "ticked at first";
        EXPECT_TRUE(form.BOK->isDefault());
        form.CheckRead->setChecked(c.ticked);
        // A zero delay runs the lambda once exec has started its own event loop. The click or key
        // therefore reaches the shown modal dialog, and exec returns its result.
        QTimer::singleShot(0, &form, [&] {
            if (c.byOk)
                form.BOK->click();
            else
                PressKey(form, Qt::Key_Escape);
        });
        EXPECT_EQ(form.exec(), c.result) << c.ticked << c.byOk;
    }
}

TEST(UpdateProgressWindow, BarFollowsTheDownloadAndAbortHidesIt)
{
    DownloadProgressDialog form;
    int aborts = 0;
    form.OnAbort = [&] { ++aborts; };
    // At a size of 1000 the bar counts bytes directly, so its maximum and value equal the byte
    // counts.
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.GDownload->title(), "Downloading Update");
    EXPECT_EQ(form.BAbort->text(), "Abort");
    form.show();
    form.SetSize(1000);
    form.SetReceived(250);
    EXPECT_EQ(form.PDownload->maximum(), 1000);
    EXPECT_EQ(form.PDownload->value(), 250);
    // Beyond what the bar counts, in KiB.
    form.SetSize(int64_t(5) << 30);
    // 5 GiB, 5 << 30 bytes, does not fit the bar's int range. The bar then counts KiB: maximum 5
    // << 20, and 1 GiB received gives 1 << 20.
    form.SetReceived(int64_t(1) << 30);
    EXPECT_EQ(form.PDownload->maximum(), 5 << 20);
    EXPECT_EQ(form.PDownload->value(), 1 << 20);
    // A negative size disables the bar.
    form.SetSize(-1);
    EXPECT_FALSE(form.PDownload->isEnabled());

    // Escape and Abort each call OnAbort once and hide the window. Showing it again in between
    // lets the second hide be seen.
    PressKey(form, Qt::Key_Escape);
    EXPECT_EQ(aborts, 1);
    EXPECT_FALSE(form.isVisible());
    form.show();
    form.BAbort->click();
    EXPECT_EQ(aborts, 2);
    EXPECT_FALSE(form.isVisible());
}

// Every control a screen reader reaches in the two windows has a name.
void FindUnnamed(QAccessibleInterface* node, std::vector<std::string>& unnamed)
{
    // A node counts as a control when it is focusable or has one of the listed roles. A control
    // whose Name is blank after trimming is recorded by its object's class name, or "?" when it
    // has no object. The function then recurses into every non-null child.
    const QAccessible::Role role = node->role();
    const bool control = node->state().focusable || role == QAccessible::PushButton ||
                         role == QAccessible::CheckBox || role == QAccessible::EditableText ||
                         role == QAccessible::ProgressBar || role == QAccessible::Link;
    if (control && node->text(QAccessible::Name).trimmed().isEmpty())
        unnamed.push_back(node->object() ? node->object()->metaObject()->className() : "?");
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* child = node->child(i)) FindUnnamed(child, unnamed);
}

TEST(UpdateWindows, EveryControlHasAName)
{
    AnnouncementDialog announcement;
    announcement.SetAnnouncement("News", "More", "https://example.org/");
    DownloadProgressDialog progress;
    // Each window is shown before its accessibility tree is walked from the window's own
    // interface.
    for (QWidget* window : {static_cast<QWidget*>(&announcement), static_cast<QWidget*>(&progress)}) {
        window->show();
        std::vector<std::string> unnamed;
        FindUnnamed(QAccessible::queryAccessibleInterface(window), unnamed);
        EXPECT_TRUE(unnamed.empty()) << window->metaObject()->className() << ": " << unnamed.front();
    }
}

// The program's own wiring: the first paint runs the check, the announcement window and the
// question appear, the progress window shows the download, and the verified installer is
// opened when the main window closes.
class UpdateMainWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first. The two variables then point the program's check at the local
        // HTTPS server and its certificate authority file, and TearDown removes both before the
        // base teardown.
        MainWindowTest::SetUp();
        setenv("COBALTERN_UPDATE_URL", server.Address().c_str(), 1);
        setenv("COBALTERN_UPDATE_TEST_CA", UpdateServer::AuthorityFile().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("COBALTERN_UPDATE_URL");
        unsetenv("COBALTERN_UPDATE_TEST_CA");
        MainWindowTest::TearDown();
    }

    // Answers the next modal announcement window: ticks or clears its box and presses OK.
    void AnswerAnnouncement(bool tick)
    {
        // The announcement window appears later, from inside the check, and is modal, so a 10 ms
        // timer parented to the application polls for it. The first tick that finds an
        // AnnouncementDialog as the active modal widget stops and deletes the timer, so only one
        // window is answered.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [this, timer, tick] {
            auto* form = qobject_cast<AnnouncementDialog*>(QApplication::activeModalWidget());
            if (!form) return;
            timer->stop();
            timer->deleteLater();
            // Text and icon are read before OK closes the form.
            shownAnnouncement = form->RichAnnouncement->toPlainText().toStdString();
            announcementIcon = !form->windowIcon().isNull();
            form->CheckRead->setChecked(tick);
            form->BOK->click();
        });
        timer->start(10);
    }

    UpdateServer server;
    // This stays empty when no announcement window appeared, which the manual-check test relies
    // on.
    std::string shownAnnouncement;
    bool announcementIcon = false;
};

TEST_F(UpdateMainWindowTest, FirstPaintChecksAndTheInstallerOpensAtClose)
{
    const std::string record = RecordXdgOpen(temp);
    WriteConfig("<AutoUpdate>True</AutoUpdate>");
    // The hash of these 2 MiB goes into the server's answer, next to the setup address PutFile
    // returns and announcement ID 7.
    const std::string data = RandomData(2 << 20, 4);
    server.SetAnswer("Status=1,Version=1.3,Setup=" + server.PutFile("cobaltern.deb", data) +
                     ",SHA256=" + Sha256Hex(data) + ",\"Announcement=Hello <b>you</b>\",AnnouncementID=7");
    bool progressWindowSeen = false;
    bool progressWindowGoneAtMessage = false;
    std::unique_ptr<WindowUpdater> updater;
    // The update question, the only box with Yes, gets Yes. Every other box gets OK, and at such a
    // box the hook records whether the progress window was already gone.
    answer = [&](const Box& box) {
        if (box.buttons & mb::Yes) return mb::IdYes;
        progressWindowGoneAtMessage = updater && !updater->FormUpdate();
        return mb::IdOk;
    };
    auto window = Start({});
    // Attaching comes before show, because the first paint starts the check.
    updater = WindowUpdater::Attach(*window);
    AnswerAnnouncement(true);
    window->show();
    ASSERT_TRUE(WaitForQt(
        [&] {
            // progressWindowSeen latches true the first time a poll finds a progress window. The
            // wait ends once an installer is pending and at least two boxes were shown, or after
            // 30 s.
            progressWindowSeen = progressWindowSeen || updater->FormUpdate();
            return !window->PendingInstaller.empty() && boxes.size() >= 2;
        },
        30000));
    EXPECT_EQ(shownAnnouncement, "Hello <b>you</b>");
    EXPECT_TRUE(announcementIcon);
    EXPECT_TRUE(progressWindowSeen);
    EXPECT_TRUE(progressWindowGoneAtMessage);
    EXPECT_EQ(ReadFile(window->PendingInstaller), data);
    ASSERT_TRUE(WaitForQt([&] { return !updater->Checker().Running(); }));
    EXPECT_EQ(updater->FormUpdate(), nullptr);
    EXPECT_EQ(BoxTexts().back(), "The update will be started as soon as you close Cobaltern.");
    // Ticking "read" and pressing OK stores the announcement's ID 7 in the config file.
    EXPECT_NE(ReadFile(ConfigDir() + "config.xml").find("<LastAnnouncementRead>7</LastAnnouncementRead>"),
              std::string::npos);

    // Welcome question (no servers) is not asked: there are servers. After the results the
    // check does not run again.
    window->AutoUpdateCheck();
    // A second call starts nothing, and the server's request count stays at the two already made.
    EXPECT_FALSE(updater->Checker().Running());
    EXPECT_EQ(server.Requests().size(), 2u);

    const std::string installer = window->PendingInstaller;
    // Closing the main window starts the opener with the pending installer path as its only
    // argument.
    window->close();
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(record).empty(); }));
    EXPECT_EQ(ReadFile(record), "1|" + installer + "\n");
}

TEST_F(UpdateMainWindowTest, AbortInTheProgressWindowSchedulesNothing)
{
    WriteConfig("<AutoUpdate>True</AutoUpdate>");
    const std::string data = RandomData(4 << 20, 4);
    // The file is served with "stall", and the server signals "stalled", so Abort is pressed while
    // the download is still in progress.
    server.SetAnswer("Status=1,Version=1.3,Setup=" + server.PutFile("cobaltern.deb", data, "stall") +
                     ",SHA256=" + Sha256Hex(data));
    answer = [&](const Box& box) { return box.buttons & mb::Yes ? mb::IdYes : mb::IdOk; };
    auto window = Start({});
    auto updater = WindowUpdater::Attach(*window);
    window->show();
    // The wait needs the progress window both created and visible, within 30 s.
    ASSERT_TRUE(WaitForQt([&] { return updater->FormUpdate() && updater->FormUpdate()->isVisible(); }, 30000));
    ASSERT_TRUE(server.WaitForEvent("stalled"));
    updater->FormUpdate()->BAbort->click();
    ASSERT_TRUE(WaitForQt([&] { return !updater->Checker().Running(); }, 5000));
    EXPECT_EQ(updater->FormUpdate(), nullptr);
    EXPECT_TRUE(window->PendingInstaller.empty());
    // Two boxes are shown: the update question, then the abort message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("The download was aborted."), std::string::npos) << boxes[1].text;
    // After the abort, no file whose name contains "Cobaltern_Updater" is left in the temp
    // directory.
    for (const auto& entry : fs::directory_iterator(window->Cfg().TempDir))
        EXPECT_EQ(entry.path().filename().string().find("Cobaltern_Updater"), std::string::npos) << entry.path();
}

TEST_F(UpdateMainWindowTest, CheckNowInTheOptionsIsAManualCheckWithoutAnnouncements)
{
    // With AutoUpdate off, the first paint makes no request, so the single request comes from the
    // button.
    WriteConfig("<AutoUpdate>False</AutoUpdate>");
    // The answer carries an announcement, but shownAnnouncement staying empty shows that a manual
    // check does not open the announcement window.
    server.SetAnswer("Status=0,Version=1.2,Announcement=News,AnnouncementID=9");
    answer = [](const Box&) { return mb::IdOk; };
    auto window = Start({});
    auto updater = WindowUpdater::Attach(*window);
    window->show();
    AnswerAnnouncement(true);
    bool enabled = false;
    bool finished = false;
    // trigger() blocks inside the modal options window's loop, so this timer acts from within it.
    // It reads and clicks "Check now", waits up to 30 s for one request and an idle checker, then
    // rejects the window so trigger returns and the captured flags can be checked.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* form = qobject_cast<ConfigWindow*>(QApplication::activeModalWidget());
        if (!form) return;
        timer->stop();
        timer->deleteLater();
        enabled = ControlOf<QPushButton>(*form, "Check now")->isEnabled();
        ControlOf<QPushButton>(*form, "Check now")->click();
        finished = WaitForQt([&] { return server.Requests().size() == 1 && !updater->Checker().Running(); }, 30000);
        form->reject();
    });
    timer->start(10);
    window->MenuOptions->trigger();
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(finished);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(shownAnnouncement.empty()) << shownAnnouncement;
    EXPECT_FALSE(boxes.empty()) << "a manual check always says what it found";
}

}  // namespace
}  // namespace cobaltern::test
