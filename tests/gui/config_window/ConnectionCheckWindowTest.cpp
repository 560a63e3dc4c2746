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
bool WaitForReport(ConfigWindow& window) { return WaitForQt([&] { return !window.TestRunning(); }, 30000); }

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
        QLineEdit* ConfigWindow::*focus;
    };
    const Row rows[] = {
        {"right password", "127.0.0.1", ftp->Password(), Success, nullptr},
        {"wrong password", "127.0.0.1", "wrong-password",
         "Login failed! Please check the login information you entered.", &ConfigWindow::EditUser},
        {"unknown host", "no-such-host.invalid", ftp->Password(),
         "Connection to server failed! Please check the hostname and port you entered.", &ConfigWindow::EHost},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        OpenOnLocalServer();
        boxes.clear();
        // Typed, not stored: the test uses the fields as they are.
        Type(window->EHost, r.host);
        Type(window->EditUser, ftp->User());
        Type(window->EditPass, r.password);
        window->EditDefaultDir->setFocus();
        window->BTest->click();
        EXPECT_TRUE(window->TestRunning());
        EXPECT_FALSE(window->BTest->isEnabled());
        ASSERT_NE(window->FormLog(), nullptr);
        EXPECT_TRUE(window->FormLog()->isVisible());
        // What the log window shows when the report comes.
        std::string logShown;
        answer = [&](const Box&) {
            if (window->FormLog()) logShown = window->FormLog()->Memo1->toPlainText().toStdString();
            return mb::IdOk;
        };
        ASSERT_TRUE(WaitForReport(*window));
        answer = nullptr;
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{r.box}));
        EXPECT_EQ(window->focusWidget(), r.focus ? window.get()->*r.focus : window->EditDefaultDir);
        EXPECT_EQ(window->FormLog(), nullptr) << "the log window closes with the report";
        EXPECT_TRUE(window->BTest->isEnabled());
        EXPECT_NE(logShown.find("Connecting to \"(testing)\"..."), std::string::npos) << logShown;
        EXPECT_EQ(logShown.find(r.password), std::string::npos) << "no password in the log window";
        // Nothing was stored by testing.
        const int32_t id = Node({"Local"})->data(0, Qt::UserRole).toInt();
        EXPECT_EQ(static_cast<ServerWithLogin&>(window->WorkingCopy(id, ConfigWindow::AnyKind)).Password, "");
    }
}

TEST_F(ConnectionTestWindowTest, AFormServerAlwaysLogsInAndABadPortIsReported)
{
    Open();
    ASSERT_TRUE(Select({"Gamma form"}));
    window->BTest->click();
    ASSERT_TRUE(WaitForReport(*window));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Success}));

    boxes.clear();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    Type(window->EPort, "abc");
    window->BTest->click();
    ASSERT_TRUE(WaitForReport(*window));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.rfind("An error occurred: \r\n", 0), 0u);
    EXPECT_EQ(boxes[1].text, "Could not connect to server! Please check the settings you entered.");
    EXPECT_TRUE(window->BTest->isEnabled());
}

// A server with TLS whose certificate the system does not trust.
class ConnectionTestTlsTest : public ConnectionTestWindowTest {
protected:
    ConnectionTestTlsTest() { options.Tls = VsftpdTls::Explicit; }
};

TEST_F(ConnectionTestTlsTest, TheWindowKeepsWorkingWhileTheServerAsksAboutItsCertificate)
{
    OpenOnLocalServer();
    Type(window->EditUser, ftp->User());
    Type(window->EditPass, ftp->Password());
    window->CUseTLS->setCurrentIndex(2);  // "Require TLS"
    // The certificate question comes while the test runs; the window answers it on its own
    // thread, where it also keeps repainting the log.
    bool windowRanDuringQuestion = false;
    std::string finalLog;
    answer = [&](const Box& b) {
        if (b.text.find("SHA-256 fingerprint: " + Certificates().Fingerprint) == std::string::npos) {
            if (window->FormLog()) finalLog = window->FormLog()->Memo1->toPlainText().toStdString();
            return mb::IdOk;
        }
        windowRanDuringQuestion = window->TestRunning() && !window->BTest->isEnabled() && window->FormLog();
        return mb::IdYes;
    };
    window->BTest->click();
    ASSERT_TRUE(WaitForReport(*window));
    EXPECT_TRUE(windowRanDuringQuestion);
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(BoxTexts()) << ftp->Log();
    EXPECT_EQ(boxes[1].text, Success) << finalLog;
    EXPECT_EQ(boxes[1].text, Success);
}

TEST_F(ConnectionTestWindowTest, ClosingTheWindowDuringATestEndsIt)
{
    OpenOnLocalServer();
    Type(window->EditUser, ftp->User());
    Type(window->EditPass, ftp->Password());
    window->BTest->click();
    window->BCancel->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->TestRunning());
    window.reset();  // no report arrives for a window that is gone
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(BoxTexts());
}

TEST_F(ConfigWindowTest, PreviewShowsTheExampleUploadsForTheFieldsAsTyped)
{
    Open("<DefaultTag>0</DefaultTag>");
    ASSERT_TRUE(Select({"Alpha FTP"}));
    Type(window->EHost, "H");
    Type(window->EditUser, "");
    Type(window->EditDefaultDir, "/pub");
    Type(window->EditURL, "");
    window->BTestUrl->click();
    ResultsWindow* results = window->FormSuccess();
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
    Type(window->EditURL, "https://$host/~$user$dir$file");
    Type(window->EditUser, "me");
    window->BTestUrl->click();
    EXPECT_EQ(window->FormSuccess(), results);
    EXPECT_EQ(results->AllLines().substr(0, 45), "https://H/~me/pub/exampleDirectory/exampleFil");
    EXPECT_EQ(window->WorkingCopy(2, ConfigWindow::AnyKind).URLMask, "http://$host$dir$file") << "the preview stores nothing";
}

}  // namespace
}  // namespace cobaltern::test
