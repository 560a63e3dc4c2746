// A newcomer without any configuration: the welcome question leads to the server manager, where
// an FTP, an SFTP and a form server are made and the FTP login is tried against a real vsftpd;
// OK writes config.xml, the main window offers the servers and uploads to the FTP server, and
// cobaltern-cli reads the same catalogue.
#include "tests/gui/config_window/ConfigWindowFixture.h"

#include "gui/dialogs/ResultsWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/QueuePanel.h"
#include "tests/support/FtpServers.h"

#include <QPushButton>
#include <QTimer>

#include <pwd.h>

namespace cobaltern::test {
namespace {

// Adds a local FTP server to the configuration-window fixture, plus helpers that drive the server
// manager through its buttons and through the inline caption editor of its tree.
class NewcomerFlowTest : public ConfigWindowTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp before the base fixture's SetUp runs, so a machine that
        // cannot run the server gets a skipped test and none of the base setup; a non-empty reason
        // marks that case.
        if (const std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        // Started before the base SetUp, so the server already exists when the rest of the setup
        // runs.
        ftp = std::make_unique<VsftpdServer>();
        ConfigWindowTest::SetUp();
    }
    // Runs the test with its answer and waits for the report.
    std::string TestLogin(ConfigWindow& w)
    {
        // Emptied first so that back() below is a box shown by this run of the test and not one
        // left from an earlier step.
        boxes.clear();
        ControlOf<QPushButton>(w, "Test")->click();
        // Polls the panel's TestRunning flag; on a timeout the failure is recorded with EXPECT,
        // but the helper still returns the last box, if any.
        EXPECT_TRUE(WaitForQt([&] { return !w.Servers().Panel().TestRunning(); }, 30000));
        // No box gives an empty string, so the test sees a wrong report instead of calling back()
        // on an empty vector.
        return boxes.empty() ? std::string() : boxes.back().text;
    }
    void NewServer(ConfigWindow& w, const std::string& name)
    {
        // Relies on New Server leaving the tree's inline editor open on the new entry;
        // EditCaptionOf finds that editor and fills in the name.
        ControlOf<QPushButton>(w, "New Server")->click();
        EditCaptionOf(w, name);
    }
    void EditCaptionOf(ConfigWindow& w, const std::string& caption)
    {
        // The editor is the QLineEdit child of the tree's viewport; an ASSERT failing here returns
        // from this helper only, so the calling step goes on.
        QLineEdit* editor = ControlOf<QTreeWidget>(w, "Servers and folders")->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromStdString(caption));
        // Return commits the caption the way a user would finish editing.
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor is searched for again on every poll instead of reusing editor, since after
        // the commit it may be hidden or deleted; either counts as done.
        ASSERT_TRUE(WaitForQt([&] {
            QLineEdit* e = ControlOf<QTreeWidget>(w, "Servers and folders")->viewport()->findChild<QLineEdit*>();
            return !e || !e->isVisible();
        }));
        // Handles events queued by the commit before the caller starts typing into the server's
        // fields.
        QCoreApplication::processEvents();
    }

    // Owns the FTP server for the test; stays null when SetUp skipped.
    std::unique_ptr<VsftpdServer> ftp;
};

TEST_F(NewcomerFlowTest, CreatesServersTestsTheLoginAndUploads)
{
    // The upload's target directory exists on the server and belongs to its account.
    fs::create_directories(ftp->Root() + "/incoming");
    // The account's uid and gid let incoming be handed to the server's user, so the upload can be
    // written there.
    const passwd* account = getpwnam(ftp->User().c_str());
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(chown((ftp->Root() + "/incoming").c_str(), account->pw_uid, account->pw_gid), 0);
    // A 1234-byte file; the check after the upload compares the stored copy with 1234 'x'
    // characters.
    const std::string file = MakeFile("report.txt", 1234);

    // Filled by the driver with the three login reports in the order the logins were tried.
    std::vector<std::string> reports;
    // Set once the driver has taken the window, so later timer ticks leave it alone.
    bool driven = false;
    // rfind(..., 0) == 0 is a starts-with test: the welcome question gets Yes, every other box
    // whatever CautiousAnswer picks for its buttons.
    answer = [](const Box& b) {
        return b.text.rfind("Welcome to Cobaltern!", 0) == 0 ? mb::IdYes : CautiousAnswer(b.buttons);
    };
    // The configuration window is modal: it is driven from the event loop it runs.
    QTimer driver;
    // Every 20 ms the timer looks for the modal configuration window.
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Null until the configuration window is the active modal widget; other modal boxes fail
        // the cast.
        auto* w = qobject_cast<ConfigWindow*>(QApplication::activeModalWidget());
        if (!w || driven) return;
        // driven is set and the timer stopped before any step, so a later tick cannot start the
        // script a second time while it is still running.
        driven = true;
        driver.stop();
        EXPECT_EQ(ControlOf<QTabWidget>(*w, "Pages")->currentWidget(), (&w->Servers()));

        // The FTP server: local host, the port the test server listens on, its account, and a URL
        // mask built from $dir and $file.
        NewServer(*w, "Local FTP");
        Type(ControlOf<QLineEdit>(*w, "Hostname"), "127.0.0.1");
        Type(ControlOf<QLineEdit>(*w, "Port"), std::to_string(ftp->Port()));
        Type(ControlOf<QLineEdit>(*w, "Username"), ftp->User());
        Type(ControlOf<QLineEdit>(*w, "Password"), ftp->Password());
        Type(ControlOf<QLineEdit>(*w, "URL Mask"), "http://files.example.org$dir$file");
        // Queued for the InputBox hook set up below, which hands "incoming" to New Folder as the
        // folder name.
        inputs = {"incoming"};
        ControlOf<QPushButton>(*w, "New Folder")->click();
        // The right login first, then a wrong password and an unknown host; their reports are
        // compared in this order once the window has closed.
        reports.push_back(TestLogin(*w));
        Type(ControlOf<QLineEdit>(*w, "Password"), "not-the-password");
        reports.push_back(TestLogin(*w));
        // A failed login leaves the focus on Username, a failed connection on Hostname.
        EXPECT_EQ(w->focusWidget(), ControlOf<QLineEdit>(*w, "Username"));
        // Password and host are put back, so config.xml keeps the working login that the upload
        // uses later.
        Type(ControlOf<QLineEdit>(*w, "Password"), ftp->Password());
        Type(ControlOf<QLineEdit>(*w, "Hostname"), "no-such-host.invalid");
        reports.push_back(TestLogin(*w));
        EXPECT_EQ(w->focusWidget(), ControlOf<QLineEdit>(*w, "Hostname"));
        Type(ControlOf<QLineEdit>(*w, "Hostname"), "127.0.0.1");

        ControlOf<QPushButton>(*w, "Preview")->click();
        // Only the first 47 characters, the length of the expected text, are compared: the mask's
        // prefix followed by what the preview puts in for $dir and the start of $file.
        EXPECT_EQ(w->Servers().Panel().PreviewWindow()->AllLines().substr(0, 47), "http://files.example.org/exampleDirectory/examp");
        // Closed before the next server is made, so the preview does not stay open.
        w->Servers().Panel().PreviewWindow()->close();
        NewServer(*w, "Local SFTP");
        // Kind 1 gives the SFTP server and 2 the form server, as the names and config.xml checks
        // show; no port is typed here, so Port="22" in the file comes from the SFTP default.
        ChooseKind(*w, 1);
        Type(ControlOf<QLineEdit>(*w, "Hostname"), "sftp.example.org");
        inputs = {"pub"};
        ControlOf<QPushButton>(*w, "New Folder")->click();

        NewServer(*w, "Local form");
        ChooseKind(*w, 2);
        // The form server gets only an action URL and a field name; it is never contacted.
        Type(ControlOf<QLineEdit>(*w, "Form Action URL"), "http://127.0.0.1:1/upload");
        Type(ControlOf<QLineEdit>(*w, "Form Field"), "file");

        // OK closes the modal window and writes config.xml; the wait after main->show ends once no
        // modal widget is left.
        ControlOf<QPushButton>(*w, "OK")->click();
    });
    driver.start();
    // No server yet: the first paint asks, "Yes" opens the server manager.
    MainWindow::Setup setup;
    // Hands out the queued names one per input box, so New Folder gets "incoming" and then "pub";
    // with the queue empty the proposed text is returned unchanged.
    setup.InputBox = [this](const std::string&, const std::string&, const std::string& text) {
        if (inputs.empty()) return text;
        std::string name = inputs.front();
        inputs.pop_front();
        return name;
    };
    auto main = Start({}, setup);
    main->show();
    // The limit covers the whole scripted session, including the three login tests, each of which
    // waits on its own.
    ASSERT_TRUE(WaitForQt([&] { return driven && !QApplication::activeModalWidget(); }, 120000));
    ASSERT_TRUE(driven);

    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Login successful; your login information appears to be correct!",
                           "Login failed! Please check the login information you entered.",
                           "Connection to server failed! Please check the hostname and port you entered."}));
    // The main window offers what the window committed.
    // (C locale: upper case before lower case.)
    EXPECT_EQ(ComboItems(*main->CServer), (std::vector<std::string>{"Local FTP", "Local SFTP", "Local form"}));
    // Each fragment must appear in the written file; a failure prints the fragment and the whole
    // file.
    const std::string config = ConfigText();
    for (const char* piece : {"Description=\"Local FTP\"", "Hostname=\"127.0.0.1\"", "<Folder Name=\"incoming\"",
                              "Description=\"Local SFTP\"", "Port=\"22\"", "<Folder Name=\"pub\"",
                              "ActionURL=\"http://127.0.0.1:1/upload\"", "URLMask=\"http://files.example.org$dir$file\""})
        EXPECT_NE(config.find(piece), std::string::npos) << piece << "\n" << config;
    // The FTP password must not appear verbatim anywhere in config.xml.
    EXPECT_EQ(config.find(ftp->Password()), std::string::npos) << "logins are stored encrypted";

    // Upload to the new FTP server from the main window.
    main->CServer->setCurrentIndex(main->CServer->findText(QStringLiteral("Local FTP")));
    main->CServerChange();
    main->CSubdir->setEditText(QStringLiteral("incoming"));
    main->GroupQueue->AddPathToQueue(file, 0);
    // Cleared so the failure message below lists only boxes raised during the upload.
    boxes.clear();
    main->BUploadClick();
    // A timeout prints the FTP server's log.
    ASSERT_TRUE(WaitForQt([&] { return !main->UploadRunning(); }, 30000)) << ftp->Log();
    EXPECT_EQ(test::ReadFile(ftp->Root() + "/incoming/report.txt"), std::string(1234, 'x'))
        << ::testing::PrintToString(BoxTexts());

    // The command-line front end reads the same catalogue.
    const std::string out = temp / "servers.json";
    const std::string summary = temp / "summary.txt";
    {
        // The CLI writes its JSON to out; the scope ends the ChildProcess only after the wait.
        ChildProcess cli({COBALTERN_CLI_PATH, "--config-dir", ConfigDir(), "servers", "--json"}, out);
        ASSERT_TRUE(WaitFor([&] { return !cli.Running(); }, std::chrono::seconds(30)));
    }
    {
        // One line per server; s.get gives None for a missing key and an empty username prints as
        // nothing, so SFTP gives "22  ['pub']" with two spaces and the form server "None None None
        // []".
        ChildProcess python({"/usr/bin/python3", "-c",
                             "import json,sys\n"
                             "d=json.load(open(sys.argv[1]))\n"
                             "for s in d['Servers']:\n"
                             "  print(s['Description'], s.get('Hostname'), s.get('Port'), s.get('Username'),"
                             " s.get('Folders'))\n",
                             out},
                            summary);
        ASSERT_TRUE(WaitFor([&] { return !python.Running(); }, std::chrono::seconds(30)));
    }
    EXPECT_EQ(test::ReadFile(summary),
              "Local FTP 127.0.0.1 " + std::to_string(ftp->Port()) + " " + ftp->User() + " ['incoming']\n"
              "Local SFTP sftp.example.org 22  ['pub']\n"
              "Local form None None None []\n")
        << test::ReadFile(out);
}

}  // namespace
}  // namespace cobaltern::test
