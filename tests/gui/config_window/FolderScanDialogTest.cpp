// "Synchronize Directories" in the configuration window: the FTP-only rule, the question, the
// status window over a real server, and what the working copy and the tree hold afterwards.
#include "tests/gui/config_window/ConfigWindowFixture.h"

#include "core/session/RemoteFolderScan.h"
#include "gui/config_window/FolderScanDialog.h"
#include "tests/support/FtpServers.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace cobaltern::test {
namespace {

// The count for the vsftpd tree below, made up of docs, images and images/2007.
constexpr const char* Succeeded3 = "Synchronization successful! Found 3 directories.";

class SyncDirsWindowTest : public ConfigWindowTest {
protected:
    // A catalogue whose FTP server "Local" points at the port and has the folder "stale/old".
    void OpenOn(int port, const std::string& user, const std::string& password)
    {
        // Three servers: protocol 0 (Local), 1 and 2. Only Local gets the port and login. Its
        // folders "stale" and "stale/old" show whether a scan replaced them.
        Open("", "<Servers><Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"" +
                     std::to_string(port) + "\" Username=\"" + user + "\" Password=\"" + password +
                     "\"><Folders><Folder Name=\"stale\"><Folder Name=\"old\"/></Folder></Folders></Server>"
                     "<Server Protocol=\"1\" Description=\"Secure\" Hostname=\"127.0.0.1\"><Folders>"
                     "<Folder Name=\"kept\"/></Folders></Server>"
                     "<Server Protocol=\"2\" Description=\"Form\" ActionURL=\"http://127.0.0.1/up\" "
                     "FormFieldFile=\"file\"/></Servers>");
        ASSERT_TRUE(Select({"Local"}));
    }
    // Confirms the question, answers every other box with OK.
    void AnswerYes()
    {
        answer = [](const Box& b) { return b.buttons & mb::Yes ? mb::IdYes : mb::IdOk; };
    }
    // Takes the folders from the window's working copy with that description, and falls back to
    // the stored server when none has been made.
    std::vector<std::string> Folders(const std::string& description)
    {
        for (int i = 0; i < window->Servers().WorkingCopyList().Count(); ++i) {
            const auto& copy = static_cast<const ServerRecord&>(*window->Servers().WorkingCopyList().At(i));
            if (copy.Description == description) return Paths(copy);
        }
        return Paths(*Live(description));
    }
    // The first visible status window among the top-level widgets, or nullptr once it has closed.
    static FolderScanDialog* OpenStatusWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* sync = qobject_cast<FolderScanDialog*>(w); sync && sync->isVisible()) return sync;
        return nullptr;
    }
};

TEST_F(SyncDirsWindowTest, OnlyServersCanBeSynchronisedAndOnlyFtpOnes)
{
    OpenOn(21, "u", "p");
    struct Row {
        std::vector<std::string> node;
        bool enabled;
    };
    // Selecting nothing or a folder disables the command. SFTP and form servers keep it enabled,
    // and are refused with a box when it is clicked.
    const Row rows[] = {{{}, false}, {{"Local"}, true}, {{"Local", "stale"}, false}, {{"Secure"}, true}, {{"Form"}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.node));
        ASSERT_TRUE(Select(r.node));
        EXPECT_EQ(Control<QPushButton>("Synchronize Directories")->isEnabled(), r.enabled);
        EXPECT_EQ(Action("Synchronize Directories")->isEnabled(), r.enabled);
    }
    for (const char* other : {"Secure", "Form"}) {
        SCOPED_TRACE(other);
        boxes.clear();
        ASSERT_TRUE(Select({other}));
        Control<QPushButton>("Synchronize Directories")->click();
        // The refusal is an error box, and the folders of Secure stay untouched.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{SyncTexts::FtpOnly});
        EXPECT_EQ(boxes[0].type, mb::ErrorBox);
    }
    EXPECT_EQ(Folders("Secure"), std::vector<std::string>{"kept"});
    // No at the question: nothing starts, nothing changes.
    ASSERT_TRUE(Select({"Local"}));
    boxes.clear();
    // No at the confirmation stops everything: the folders stay as they were and the window is not
    // modified.
    answer = [](const Box&) { return mb::IdNo; };
    Action("Synchronize Directories")->trigger();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{SyncTexts::Confirmation});
    EXPECT_EQ(boxes[0].type, mb::Confirmation);
    EXPECT_EQ(Folders("Local"), (std::vector<std::string>{"stale", "stale/old"}));
    EXPECT_FALSE(window->Modified());
}

class SyncDirsVsftpdTest : public SyncDirsWindowTest {
protected:
    void SetUp() override
    {
        if (const std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        VsftpdOptions options;
        // With dot files shown, ".hidden" is listed by the server. Still, neither it nor the
        // symlink "link" is among the folders found, so the count stays 3.
        options.ShowDotFiles = true;
        ftp = std::make_unique<VsftpdServer>(options);
        for (const char* dir : {"images/2007", "docs", ".hidden"}) fs::create_directories(ftp->Root() + "/" + dir);
        fs::create_directory_symlink("docs", ftp->Root() + "/link");
        // A plain file, which must not be counted as a directory.
        test::WriteFile(ftp->Root() + "/index.html", "<html></html>");
        SyncDirsWindowTest::SetUp();
    }
    std::unique_ptr<VsftpdServer> ftp;
};

TEST_F(SyncDirsVsftpdTest, FindsTheServersDirectoriesAndCancelDiscardsThem)
{
    OpenOn(ftp->Port(), ftp->User(), ftp->Password());
    AnswerYes();
    // The click returns only after the scan and its boxes, so the results can be checked right
    // away.
    Control<QPushButton>("Synchronize Directories")->click();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{SyncTexts::Confirmation, Succeeded3}));
    EXPECT_EQ(boxes.back().type, mb::Information);
    EXPECT_EQ(Folders("Local"), (std::vector<std::string>{"docs", "images", "images/2007"}));
    // The tree shows the top-level folders under the server, and the nested ones under their
    // parent.
    EXPECT_EQ(Children(Node({"Local"})), (std::vector<std::string>{"docs", "images"}));
    EXPECT_EQ(Children(Node({"Local", "images"})), std::vector<std::string>{"2007"});
    EXPECT_TRUE(Node({"Local", "images"})->isExpanded());
    EXPECT_TRUE(window->Modified());
    EXPECT_EQ(OpenStatusWindow(), nullptr);

    // Not saved until OK: Cancel (and No to saving) keeps the stored folders.
    answer = [](const Box&) { return mb::IdNo; };
    Control<QPushButton>("Cancel")->click();
    EXPECT_EQ(Paths(*Live("Local")), (std::vector<std::string>{"stale", "stale/old"}));
    EXPECT_NE(ConfigText().find("stale"), std::string::npos);
}

TEST_F(SyncDirsVsftpdTest, OkStoresTheFoldersAndAWrongPasswordChangesNothing)
{
    OpenOn(ftp->Port(), ftp->User(), ftp->Password());
    AnswerYes();
    Action("Synchronize Directories")->trigger();
    // OK stores the found folders, and "stale" disappears from the written configuration.
    Control<QPushButton>("OK")->click();
    EXPECT_EQ(Paths(*Live("Local")), (std::vector<std::string>{"docs", "images", "images/2007"}));
    EXPECT_EQ(ConfigText().find("stale"), std::string::npos);

    // Reopens with the wrong password. The two boxes are the confirmation and the failure.
    OpenOn(ftp->Port(), ftp->User(), "wrong");
    AnswerYes();
    boxes.clear();
    Control<QPushButton>("Synchronize Directories")->click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].type, mb::ErrorBox);
    EXPECT_EQ(boxes[1].text.rfind(SyncTexts::Failed, 0), 0u) << boxes[1].text;
    EXPECT_EQ(Folders("Local"), (std::vector<std::string>{"stale", "stale/old"}));
    EXPECT_EQ(Children(Node({"Local"})), std::vector<std::string>{"stale"});
}

TEST_F(SyncDirsWindowTest, ADroppedConnectionPutsTheFoldersBack)
{
    PyFtpOptions options;
    // The server drops the connection while listing. The failure box then says that the earlier
    // folders were put back.
    options.Faults = {"drop-list"};
    PyFtpServer ftp(options);
    for (const char* dir : {"a/inner", "b"}) fs::create_directories(ftp.Root() + "/" + dir);
    OpenOn(ftp.Port(), ftp.User(), ftp.Password());
    AnswerYes();
    Control<QPushButton>("Synchronize Directories")->click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text.rfind(SyncTexts::Failed, 0), 0u);
    EXPECT_NE(boxes[1].text.find(SyncTexts::Restored), std::string::npos) << boxes[1].text;
    EXPECT_EQ(Folders("Local"), (std::vector<std::string>{"stale", "stale/old"}));
    EXPECT_EQ(Children(Node({"Local"})), std::vector<std::string>{"stale"});
}

TEST_F(SyncDirsWindowTest, ClosingTheStatusWindowKeepsWhatWasFound)
{
    PyFtpOptions options;
    // Each listing takes a second, so the status window can be closed after the first "Found: "
    // line and before the walk ends.
    options.SlowCommand = "MLSD";  // each listing takes its time: the walk is still running when closed
    options.SlowSeconds = 1;
    PyFtpServer ftp(options);
    for (const char* dir : {"a/inner", "b/inner"}) fs::create_directories(ftp.Root() + "/" + dir);
    OpenOn(ftp.Port(), ftp.User(), ftp.Password());
    AnswerYes();
    std::string shown;
    // Runs every 20 ms inside the status window's modal loop. It records the log once a folder has
    // been found, then closes the window.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        FolderScanDialog* status = OpenStatusWindow();
        if (!status || !status->Memo1->toPlainText().contains("Found: ")) return;
        shown = status->Memo1->toPlainText().toStdString();
        status->close();
    });
    closer.start();
    Control<QPushButton>("Synchronize Directories")->click();
    // Stopped after the click returns, so it never fires on a later window.
    closer.stop();
    // Newest line on top.
    const size_t found = shown.find("Found: ");
    ASSERT_NE(found, std::string::npos) << shown;
    // The newest line is on top, so the "Found: " line starts the log.
    EXPECT_EQ(found, 0u) << shown;
    EXPECT_NE(shown.find("Connected."), std::string::npos);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{SyncTexts::Confirmation});  // a stop says nothing
    const auto kept = Folders("Local");
    ASSERT_EQ(kept.size(), 1u);
    // Only the folder found before closing is kept. Which of a or b comes first depends on the
    // listing order.
    EXPECT_TRUE(kept[0] == "a" || kept[0] == "b") << kept[0];
    EXPECT_EQ(Children(Node({"Local"})), kept);
    EXPECT_TRUE(window->Modified());
    // Cancel discards them.
    answer = [](const Box&) { return mb::IdNo; };
    // Cancel with No to saving discards the kept folder and leaves the stored ones.
    Control<QPushButton>("Cancel")->click();
    EXPECT_EQ(Paths(*Live("Local")), (std::vector<std::string>{"stale", "stale/old"}));
}

}  // namespace
}  // namespace cobaltern::test
