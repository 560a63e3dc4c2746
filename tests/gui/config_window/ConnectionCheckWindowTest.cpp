// "Test" and "Preview" of the configuration window: the login tried against a real vsftpd on
// 127.0.0.1 while the window keeps running, and the results window filled with example uploads.
#include "tests/gui/config_window/ConfigWindowFixture.h"

#include "gui/config_window/ConnectionLogDialog.h"
#include "gui/dialogs/ResultsWindow.h"
#include "tests/support/FtpServers.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace cobaltern::test {
namespace {

constexpr const char* Success = "Login successful; your login information appears to be correct!";

// Waits for the test's report; the boxes it shows are answered by the fixture.
bool WaitForReport(ConfigWindow& window) { return WaitForQt([&] { return !window.Servers().Panel().TestRunning(); }, 30000); }

class ConnectionTestWindowTest : public ConfigWindowTest {
protected:
    void SetUp() override
    {
        if (const std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        // Started before the fixture points TMPDIR into the test's private directory, which the
        // server's account could not enter.
        ftp = std::make_unique<VsftpdServer>(options);
        ConfigWindowTest::SetUp();
    }
    // An FTP server of the catalogue pointed at the local server.
    void OpenOnLocalServer()
    {
        Open("", "<Servers><Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"" +
                     std::to_string(ftp->Port()) + "\"><Folders/></Server></Servers>");
        ASSERT_TRUE(Select({"Local"}));
    }

    VsftpdOptions options;
    std::unique_ptr<VsftpdServer> ftp;
};

TEST_F(ConnectionTestWindowTest, ReportsLoginUnreachableAndRefusedWithTheirFocus)
{
    struct Row {
        const char* name;
        std::string host, password, box;
        const char* focus;  // the field with the focus afterwards, by its name
    };
    const Row rows[] = {
        {"right password", "127.0.0.1", ftp->Password(), Success, nullptr},
        {"wrong password", "127.0.0.1", "wrong-password",
         "Login failed! Please check the login information you entered.", "Username"},
        {"unknown host", "no-such-host.invalid", ftp->Password(),
         "Connection to server failed! Please check the hostname and port you entered.", "Hostname"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        OpenOnLocalServer();
        boxes.clear();
        // Typed, not stored: the test uses the fields as they are.
        Type(Control<QLineEdit>("Hostname"), r.host);
        Type(Control<QLineEdit>("Username"), ftp->User());
        Type(Control<QLineEdit>("Password"), r.password);
        Control<QLineEdit>("Default Directory")->setFocus();
        Control<QPushButton>("Test")->click();
        EXPECT_TRUE(window->Servers().Panel().TestRunning());
        EXPECT_FALSE(Control<QPushButton>("Test")->isEnabled());
        ASSERT_NE(window->Servers().Panel().TestLog(), nullptr);
        EXPECT_TRUE(window->Servers().Panel().TestLog()->isVisible());
        // What the log window shows when the report comes.
        std::string logShown;
        answer = [&](const Box&) {
            if (window->Servers().Panel().TestLog()) logShown = window->Servers().Panel().TestLog()->Memo1->toPlainText().toStdString();
            return mb::IdOk;
        };
        ASSERT_TRUE(WaitForReport(*window));
        answer = nullptr;
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{r.box}));
        EXPECT_EQ(window->focusWidget(), Control<QLineEdit>(r.focus ? r.focus : "Default Directory"));
        EXPECT_EQ(window->Servers().Panel().TestLog(), nullptr) << "the log window closes with the report";
        EXPECT_TRUE(Control<QPushButton>("Test")->isEnabled());
        EXPECT_NE(logShown.find("Connecting to \"(testing)\"..."), std::string::npos) << logShown;
        EXPECT_EQ(logShown.find(r.password), std::string::npos) << "no password in the log window";
        // Nothing was stored by testing.
        const int32_t id = Node({"Local"})->data(0, Qt::UserRole).toInt();
        EXPECT_EQ(static_cast<ServerWithLogin&>(window->Servers().WorkingCopy(id, WorkingCopies::AnyKind)).Password, "");
    }
}

TEST_F(ConnectionTestWindowTest, AFormServerAlwaysLogsInAndABadPortIsReported)
{
    Open();
    ASSERT_TRUE(Select({"Gamma form"}));
    Control<QPushButton>("Test")->click();
    ASSERT_TRUE(WaitForReport(*window));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Success}));

    boxes.clear();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    Type(Control<QLineEdit>("Port"), "abc");
    Control<QPushButton>("Test")->click();
    ASSERT_TRUE(WaitForReport(*window));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.rfind("An error occurred: \r\n", 0), 0u);
    EXPECT_EQ(boxes[1].text, "Could not connect to server! Please check the settings you entered.");
    EXPECT_TRUE(Control<QPushButton>("Test")->isEnabled());
}

// A server with TLS whose certificate the system does not trust.
class ConnectionTestTlsTest : public ConnectionTestWindowTest {
protected:
    ConnectionTestTlsTest() { options.Tls = VsftpdTls::Explicit; }
};

TEST_F(ConnectionTestTlsTest, TheWindowKeepsWorkingWhileTheServerAsksAboutItsCertificate)
{
    OpenOnLocalServer();
    Type(Control<QLineEdit>("Username"), ftp->User());
    Type(Control<QLineEdit>("Password"), ftp->Password());
    Control<QComboBox>("TLS mode")->setCurrentIndex(2);  // "Require TLS"
    // The certificate question comes while the test runs; the window answers it on its own
    // thread, where it also keeps repainting the log.
    bool windowRanDuringQuestion = false;
    std::string finalLog;
    answer = [&](const Box& b) {
        if (b.text.find("SHA-256 fingerprint: " + Certificates().Fingerprint) == std::string::npos) {
            if (window->Servers().Panel().TestLog()) finalLog = window->Servers().Panel().TestLog()->Memo1->toPlainText().toStdString();
            return mb::IdOk;
        }
        windowRanDuringQuestion = window->Servers().Panel().TestRunning() && !Control<QPushButton>("Test")->isEnabled() && window->Servers().Panel().TestLog();
        return mb::IdYes;
    };
    Control<QPushButton>("Test")->click();
    ASSERT_TRUE(WaitForReport(*window));
    EXPECT_TRUE(windowRanDuringQuestion);
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(BoxTexts()) << ftp->Log();
    EXPECT_EQ(boxes[1].text, Success) << finalLog;
    EXPECT_EQ(boxes[1].text, Success);
}

TEST_F(ConnectionTestWindowTest, ClosingTheWindowDuringATestEndsIt)
{
    OpenOnLocalServer();
    Type(Control<QLineEdit>("Username"), ftp->User());
    Type(Control<QLineEdit>("Password"), ftp->Password());
    Control<QPushButton>("Test")->click();
    Control<QPushButton>("Cancel")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Servers().Panel().TestRunning());
    window.reset();  // no report arrives for a window that is gone
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(BoxTexts());
}

TEST_F(ConfigWindowTest, PreviewShowsTheExampleUploadsForTheFieldsAsTyped)
{
    Open("<DefaultTag>0</DefaultTag>");
    ASSERT_TRUE(Select({"Alpha FTP"}));
    Type(Control<QLineEdit>("Hostname"), "H");
    Type(Control<QLineEdit>("Username"), "");
    Type(Control<QLineEdit>("Default Directory"), "/pub");
    Type(Control<QLineEdit>("URL Mask"), "");
    Control<QPushButton>("Preview")->click();
    ResultsWindow* results = window->Servers().Panel().PreviewWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_TRUE(results->isWindow());
    EXPECT_EQ(results->AllLines(), "http://H/pub/exampleDirectory/exampleFile.exe\n"
                                   "http://H/pub/exampleDirectory/examplePicture.jpg");
    EXPECT_EQ(results->LInfo->text().toStdString(), "Existing file exampleFile.exe was renamed to exampleFile_003.exe");
    EXPECT_FALSE(results->ChKeepOpen->isChecked());
    EXPECT_FALSE(results->ChKeepOpen->isEnabled());
    // Tags with the thumbnail.
    results->CTags->setCurrentIndex(1);
    results->FillUrlList(1);
    EXPECT_NE(results->AllLines().find("examplePicture_thumb.jpg"), std::string::npos) << results->AllLines();

    // Closing the preview leaves the configuration window open; a second preview reuses it.
    results->close();
    EXPECT_TRUE(window->isVisible());
    Type(Control<QLineEdit>("URL Mask"), "https://$host/~$user$dir$file");
    Type(Control<QLineEdit>("Username"), "me");
    Control<QPushButton>("Preview")->click();
    EXPECT_EQ(window->Servers().Panel().PreviewWindow(), results);
    EXPECT_EQ(results->AllLines().substr(0, 45), "https://H/~me/pub/exampleDirectory/exampleFil");
    EXPECT_EQ(window->Servers().WorkingCopy(2, WorkingCopies::AnyKind).URLMask, "http://$host$dir$file") << "the preview stores nothing";
}

}  // namespace
}  // namespace cobaltern::test
