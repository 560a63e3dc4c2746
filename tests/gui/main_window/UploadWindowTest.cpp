// Start Upload, Stop Upload and the results window, with the upload job speaking to a scripted
// in-memory server; the question window, the message boxes and the results window answered
// as a user would.
#include "core/platform/Common.h"
#include "core/settings/Settings.h"
#include "core/thumbnails/Thumbnail.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/dialogs/UploadQuestionDialog.h"
#include "tests/core/transfer/FakeProtocol.h"
#include "tests/gui/main_window/MainWindowFixture.h"
#include "tests/support/FtpServers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QtTest/QTest>

#include <pwd.h>
#include <unistd.h>

namespace cobaltern {
namespace {

using namespace test;

const char* const UploadServers = R"(
  <Servers>
    <Server Protocol="0" Description="Files" Hostname="files.example.org" Username="joe" Port="21"
            URLMask="http://$host/~$user$dir$file" AutoSort="png=pictures,TXT=texts"><Folders/></Server>
    <Server Protocol="0" Description="Unsorted" Hostname="other.example.org" Port="21"><Folders/></Server>
  </Servers>)";

class UploadWindowTest : public MainWindowTest {
protected:
    // Answers the question windows as a user would: "Create" for a missing directory, the
    // FileExistsAnswer button with "remember" ticked for an existing file.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        QObject::connect(&user_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<UploadQuestionDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            QString caption = QStringLiteral("Create");
            if (dialog->property("answered").toBool()) return;
            dialog->setProperty("answered", true);
            if (dialog->windowTitle() == QStringLiteral("File Exists")) {
                Asked.push_back(dialog->findChild<QLineEdit*>("EditFilename")->text().toStdString());
                dialog->findChild<QCheckBox*>("CRemember")->setChecked(true);
                caption = FileExistsAnswer;
            }
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->isVisible() && button->text() == caption) button->click();
        });
        user_.start(5);
    }
    QString FileExistsAnswer = QStringLiteral("Skip");
    std::vector<std::string> Asked;

    std::unique_ptr<MainWindow> StartWith(const std::string& settings, std::vector<std::string> args = {})
    {
        WriteConfig("<AutoUpdate>False</AutoUpdate><DefaultServer>1</DefaultServer><ThumbDefaultAction>2</ThumbDefaultAction>" +
                        settings,
                    UploadServers);
        auto window = Start(std::move(args));
        window->MakeProtocol = [this](ProtocolHost& host) { return std::make_unique<FakeProtocol>(host, server); };
        return window;
    }
    // Waits until the upload's result has been handled.
    static bool WaitForEnd(MainWindow& window) { return WaitForQt([&] { return !window.UploadRunning(); }, 20000); }
    static std::vector<std::string> Statuses(MainWindow& window)
    {
        std::vector<std::string> out;
        for (const auto& e : window.Queue().Entries())
            out.push_back(e->FileName + ":" + std::to_string(static_cast<int>(e->Status.load())));
        return out;
    }

    FakeServer server;

private:
    QTimer user_;
};

TEST_F(UploadWindowTest, WholeUploadWithRenamesResultsAndClipboard)
{
    MakeFile("up/one/a.txt", 100);
    MakeFile("up/one/c.txt", 50);
    MakeFile("up/two/b.bin", 200);
    server.AddDir("/up/one");
    server.Files["/up/one/a.txt"] = "old";
    server.Files["/up/one/c.txt"] = "old";
    auto window = StartWith("<DefaultTag>1</DefaultTag>");
    window->GroupQueue->AddPathToQueue(temp / "files/up", 0);
    window->show();
    ASSERT_TRUE(WaitForQt([&] { return !window->FirstPaintPending(); }));
    ASSERT_EQ(window->Queue().Count(), 3u);

    FileExistsAnswer = QStringLiteral("Rename New");
    window->BUploadClick();
    EXPECT_TRUE(window->BStop->isVisible());
    EXPECT_FALSE(window->BUpload->isVisible());
    EXPECT_FALSE(window->CServer->isEnabled());
    EXPECT_FALSE(window->MenuAddFiles->isEnabled());
    EXPECT_EQ(window->TotalBytes(), 350);
    ASSERT_TRUE(WaitForEnd(*window));

    // Both remote files are shorter than the local ones, so the question offers Resume, and an
    // answer to that kind is not remembered: c.txt is asked again.
    EXPECT_EQ(Asked, (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(Statuses(*window), (std::vector<std::string>{"a.txt:3", "c.txt:3", "b.bin:3"}));
    EXPECT_FALSE(window->BUpload->isHidden());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cobaltern ") + MainWindow::Version());
    EXPECT_TRUE(window->isHidden());

    ResultsWindow* results = window->FormSuccess();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    // "Rename New" renames no existing file.
    EXPECT_FALSE(results->PInfo->isVisible());

    // The new files went up under new names; the old ones are untouched.
    EXPECT_EQ(server.Files["/up/one/a.txt"], "old");
    const std::string renamedA = window->Queue().At(0).RemoteName;
    EXPECT_NE(renamedA, "a.txt");
    const std::string base = "http://files.example.org/~joe/";
    const std::string urlA = base + "up/one/" + renamedA;
    const std::string urlC = base + "up/one/" + window->Queue().At(1).RemoteName;
    const std::string urlB = base + "up/two/b.bin";
    EXPECT_TRUE(server.HasFile("/up/one/" + renamedA));
    EXPECT_TRUE(server.HasFile("/up/two/b.bin"));
    EXPECT_EQ(results->CTags->currentIndex(), 1);
    const struct {
        int style;
        std::string firstLine;
    } styles[] = {
        {0, urlA},
        {1, "[URL=" + urlA + "]" + renamedA + "[/URL]"},
        {2, "[IMG]" + urlA + "[/IMG]"},
        {3, "<a href=\"" + urlA + "\">" + renamedA + "</a>"},
        {4, "<img src=\"" + urlA + "\" />"},
    };
    for (const auto& c : styles) {
        results->CTags->setCurrentIndex(c.style);
        Q_EMIT results->CTags->activated(c.style);
        const std::string text = results->MemoURLs->toPlainText().toStdString();
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine) << "style " << c.style;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    }

    results->CTags->setCurrentIndex(0);
    Q_EMIT results->CTags->activated(0);
    results->BCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), urlA + "\n" + urlC + "\n" + urlB);
    EXPECT_EQ(results->StatusBar->currentMessage(), "Copied all URLs to clipboard");

    // Ctrl+click on the second line copies exactly that line; a plain click copies nothing.
    QTextCursor second(results->MemoURLs->document()->findBlockByNumber(1));
    const QPoint at = results->MemoURLs->cursorRect(second).center() + QPoint(2, 0);
    QMouseEvent plain(QEvent::MouseButtonPress, at, results->MemoURLs->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(results->MemoURLs->viewport(), &plain);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), urlA + "\n" + urlC + "\n" + urlB);
    QMouseEvent ctrl(QEvent::MouseButtonPress, at, results->MemoURLs->viewport()->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(results->MemoURLs->viewport(), &ctrl);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), urlC);
    EXPECT_EQ(results->StatusBar->currentMessage().toStdString(), "Copied URL to clipboard: " + urlC);

    // Keep open: back to the main window with every entry queued again.
    results->ChKeepOpen->setChecked(true);
    results->BExit->click();
    EXPECT_FALSE(results->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Statuses(*window), (std::vector<std::string>{"a.txt:0", "c.txt:0", "b.bin:0"}));
    EXPECT_EQ(window->GroupQueue->ProgressUpload->value(), 0);

    // Again, now renaming the existing files: a line for each in the info bar.
    FileExistsAnswer = QStringLiteral("Rename Old");
    Asked.clear();
    server.Cwd = "/";  // a new connection starts at the root
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window));
    EXPECT_FALSE(Asked.empty());
    ASSERT_TRUE(results->isVisible());
    EXPECT_TRUE(results->PInfo->isVisible());
    EXPECT_EQ(results->PInfo->height(), 13 * 3 + 9);
    EXPECT_EQ(results->height(), 313 + 13 * 3 + 9) << "the window grows by the rename bar";
    EXPECT_EQ(results->LInfo->text().toStdString(),
              "Existing file a.txt was renamed to a_002.txt\nExisting file c.txt was renamed to c_002.txt\n"
              "Existing file b.bin was renamed to b_001.bin");
    EXPECT_EQ(results->AllLines(), "[URL=" + base + "up/one/a.txt]a.txt[/URL]\n[URL=" + base +
                                       "up/one/c.txt]c.txt[/URL]\n[URL=" + urlB + "]b.bin[/URL]");

    // Done without keep-open ends the program.
    results->ChKeepOpen->setChecked(false);
    results->BExit->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UploadWindowTest, StopDuringATransferCancelsTheEntry)
{
    MakeFile("big.bin", 1000);
    server.BlockPutOf = "big.bin";
    auto window = StartWith("");
    window->GroupQueue->AddPathToQueue(temp / "files/big.bin", 0);
    window->BUploadClick();
    {
        std::unique_lock lock(server.Mutex);
        ASSERT_TRUE(WaitForQt([&] {
            lock.unlock();
            QCoreApplication::processEvents();
            lock.lock();
            return server.PutBlocked;
        }));
    }
    // The worker's status notice may still be on its way to the window.
    EXPECT_TRUE(WaitForQt([&] { return window->StatusPanels[0]->text() == QStringLiteral("big.bin"); }));
    window->BStop->click();
    ASSERT_TRUE(WaitForEnd(*window));
    EXPECT_EQ(window->StatusPanels[0]->text(), "Upload cancelled");
    EXPECT_EQ(window->Queue().At(0).Status, FileStatus::Cancelled);
    EXPECT_FALSE(window->BUpload->isHidden());
    EXPECT_EQ(window->FormSuccess(), nullptr);
}

TEST_F(UploadWindowTest, RefusedLoginEndsWithCouldNotConnect)
{
    MakeFile("a.txt");
    server.ConnectResult = ConnectResult::LoginRefused;
    auto window = StartWith("");
    window->GroupQueue->AddPathToQueue(temp / "files/a.txt", 0);
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window));
    EXPECT_EQ(window->StatusPanels[0]->text(), "Could not connect to server");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not connect to server: Login failed!"});
    EXPECT_EQ(window->Queue().At(0).Status, FileStatus::Queued);
}

// Only Done entries: no question, nothing sent, and the results window lists them again.
TEST_F(UploadWindowTest, QueueOfDoneEntriesIsListedAgain)
{
    MakeFile("a.txt");
    auto window = StartWith("");
    window->GroupQueue->AddPathToQueue(temp / "files/a.txt", 0);
    window->Queue().At(0).Status = FileStatus::Done;
    window->Queue().At(0).RemoteName = "a.txt";
    window->BUploadClick();
    EXPECT_EQ(window->TotalBytes(), 0);
    ASSERT_TRUE(WaitForEnd(*window));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    for (const auto& call : server.Calls) EXPECT_EQ(call.find("PUT"), std::string::npos) << call;
    ASSERT_NE(window->FormSuccess(), nullptr);
    EXPECT_EQ(window->FormSuccess()->MemoURLs->toPlainText().toStdString(),
              "http://files.example.org/~joe/a.txt\n");
}

TEST_F(UploadWindowTest, EveryFailedFileShowsNoFilesUploaded)
{
    MakeFile("a.txt");
    server.FailPuts["a.txt"] = 100;
    auto window = StartWith("");
    window->GroupQueue->AddPathToQueue(temp / "files/a.txt", 0);
    window->show();
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "No files uploaded.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->FormSuccess(), nullptr);
}

// The checks before the start: empty queue, locked logins, partly uploaded files, transfer types,
// the thumbnail question and the auto-sort rules.
TEST_F(UploadWindowTest, ChecksAndQuestionsBeforeTheStart)
{
    MakeFile("s/script.CGI");
    MakeFile("s/page.html");
    MakeFile("s/pic.bmp");
    MakeFile("s/shot.png");
    struct Case {
        std::string settings;
        int server;
        bool autoSort;
        int answer;  // to every question
        std::vector<std::string> texts;
        bool started;
    };
    const std::string partial =
        "Some of the files in your queue have already been partially uploaded.\r\nDo you want to upload them again?";
    const std::string thumbs = "It looks like you are uploading some images.\r\nDo you want to create thumbnails for them?";
    const Case cases[] = {
        {"", 1, false, mb::IdCancel, {partial}, false},
        {"", 1, false, mb::IdNo, {partial}, true},
        {"<ThumbDefaultAction>0</ThumbDefaultAction>", 1, false, mb::IdNo, {partial, thumbs}, true},
        {"", 2, true, mb::IdNo, {partial, "No auto-sort rules have been defined for this server!"}, true},
    };
    for (const Case& c : cases) {
        boxes.clear();
        answer = [&](const Box&) { return c.answer; };
        auto window = StartWith(c.settings, c.autoSort ? std::vector<std::string>{":" + std::to_string(c.server) + ":?_auto:"}
                                                       : std::vector<std::string>{});
        window->GroupQueue->AddPathToQueue(temp / "files/s", 0);
        window->Queue().Sort();
        window->Queue().At(0).Status = FileStatus::Error;  // page.html
        window->BUploadClick();
        EXPECT_EQ(BoxTexts(), c.texts) << c.settings;
        EXPECT_EQ(window->UploadRunning(), c.started);
        if (c.started) {
            ASSERT_TRUE(WaitForEnd(*window));
        }
        std::map<std::string, TransferMode> types;
        for (const auto& e : window->Queue().Entries()) types[e->FileName] = e->TransferType;
        EXPECT_EQ(types["script.CGI"], TransferMode::Ascii);
        EXPECT_EQ(types["page.html"], TransferMode::Binary);
    }
}

// "No files uploaded." deletes the thumbnails made for the run, folders included, and the entries
// forget them: the next upload of the same queue makes them again instead of failing to find them.
TEST_F(UploadWindowTest, ThumbnailsDeletedAfterAFailedRunAreMadeAgainForTheNext)
{
    const std::string picture = temp / "files/pic.png";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    server.FailPuts["pic.png"] = 1;
    auto window = StartWith("<ThumbDefaultAction>1</ThumbDefaultAction><DefaultTag>1</DefaultTag>");
    window->GroupQueue->AddPathToQueue(picture, 0);
    window->show();
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "No files uploaded.");
    const QueueEntry& entry = window->Queue().At(0);
    EXPECT_EQ(entry.ThumbState.load(), ThumbStates::None);
    const std::string folder = ThumbnailDir(window->Cfg().TempDir, picture);
    EXPECT_FALSE(fs::exists(folder)) << "the thumbnail's folder is left behind";

    boxes.clear();
    answer = [](const Box& box) { return box.buttons & mb::Yes ? mb::IdYes : mb::IdOk; };  // upload it again
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window));
    EXPECT_EQ(Statuses(*window), std::vector<std::string>{"pic.png:3"}) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(server.HasFile("/pic_thumb.png"));
    ASSERT_NE(window->FormSuccess(), nullptr);
    // The results keep the thumbnail's link although its file is gone.
    EXPECT_NE(window->FormSuccess()->AllLines().find("pic_thumb.png"), std::string::npos)
        << window->FormSuccess()->AllLines();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(entry.ThumbState.load(), ThumbStates::None);
}

// Waits until the scripted server holds a put of BlockPutOf.
bool WaitForBlockedPut(FakeServer& server)
{
    std::unique_lock lock(server.Mutex);
    return WaitForQt([&] {
        lock.unlock();
        QCoreApplication::processEvents();
        lock.lock();
        return server.PutBlocked;
    });
}

bool Activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return WaitForQt([&] { return window.isActiveWindow(); });
}

// The window behaves as a dialog whose default button is "Start Upload" and whose cancel button
// is "Stop Upload": Enter starts from any control, Escape stops, each only while its button shows.
TEST_F(UploadWindowTest, EnterStartsAndEscapeStopsFromAnyControl)
{
    auto window = StartWith("");
    ASSERT_TRUE(Activate(*window));
    const std::pair<const char*, QWidget*> controls[] = {
        {"queue", window->GroupQueue->DGFiles},
        {"server box", window->CServer},
        {"directory box", window->CSubdir},
        {"start button", window->BUpload},
    };
    for (const auto& [name, control] : controls) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            boxes.clear();
            control->setFocus();
            QTest::keyClick(control, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            // An empty queue: the start says so, once.
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The queue is empty!"}) << name << " key " << key;
        }
    }
    boxes.clear();
    QTest::keyClick(window->GroupQueue->DGFiles, Qt::Key_Escape);  // nothing to stop
    EXPECT_TRUE(boxes.empty());
    // The menu bar, when it has the keyboard, keeps Enter for itself.
    window->menuBar()->setFocus();
    QTest::keyClick(window->menuBar(), Qt::Key_Return);
    EXPECT_TRUE(boxes.empty());

    MakeFile("big.bin", 1000);
    server.BlockPutOf = "big.bin";
    window->GroupQueue->AddPathToQueue(temp / "files/big.bin", 0);
    window->GroupQueue->DGFiles->setFocus();
    QTest::keyClick(window->GroupQueue->DGFiles, Qt::Key_Return);
    ASSERT_TRUE(window->UploadRunning());
    ASSERT_TRUE(WaitForBlockedPut(server));
    QTest::keyClick(window->GroupQueue->DGFiles, Qt::Key_Return);  // "Start Upload" is hidden now
    EXPECT_TRUE(boxes.empty());
    window->CSubdir->setFocus();
    QTest::keyClick(window->CSubdir, Qt::Key_Escape);
    ASSERT_TRUE(WaitForEnd(*window));
    EXPECT_EQ(window->StatusPanels[0]->text(), "Upload cancelled");
    EXPECT_EQ(window->Queue().At(0).Status, FileStatus::Cancelled);
}

// Closing during an upload: the worker ends first, so its last lines are in the log file before
// the closing "# EOF".
TEST_F(UploadWindowTest, ClosingEndsTheWorkerBeforeTheLogIsWritten)
{
    MakeFile("big.bin", 1000);
    server.BlockPutOf = "big.bin";
    auto window = StartWith("<Log>True</Log>");
    window->GroupQueue->AddPathToQueue(temp / "files/big.bin", 0);
    window->BUploadClick();
    ASSERT_TRUE(WaitForBlockedPut(server));
    window->close();
    window.reset();
    const std::vector<std::string> lines = Lines(test::ReadFile(ProgramTemp() + "_log.txt"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "# EOF");
    const auto cancel = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() > 7 && line.compare(line.size() - 7, 7, "\tCANCEL") == 0;
    });
    EXPECT_NE(cancel, lines.end()) << "the worker's cancel line is missing from the log";
}

// Speed and time left come from the time the transfer ran, not from the time since Start Upload
// (which holds the questions), and the speed panel shows its whole text at LAN speeds.
TEST_F(UploadWindowTest, SpeedAndTimeLeftCountTransferTimeOnly)
{
    MakeFile("big.bin", 1000);
    server.BlockPutOf = "big.bin";
    auto window = StartWith("");
    window->GroupQueue->AddPathToQueue(temp / "files/big.bin", 0);
    window->show();
    window->BUploadClick();
    ASSERT_TRUE(WaitForBlockedPut(server));
    // The transfer has run for 10 s and sent half the file; Start Upload was pressed a moment ago.
    QueueEntry& entry = window->Queue().At(0);
    entry.StartTime = NowDateTime() - 10.0 / 86400.0;
    entry.BytesDone = 500;
    window->UploadProgress(entry);
    EXPECT_TRUE(window->EstimatedEnd().isValid()) << "a speed is known after 10 s of transfer";
    if (window->EstimatedEnd().isValid()) {
        const qint64 left = QDateTime::currentDateTime().secsTo(window->EstimatedEnd());
        EXPECT_GE(left, 9);
        EXPECT_LE(left, 10);
    }

    // 60 MiB/s.
    entry.BytesDone = 600ll << 20;
    window->UploadProgress(entry);
    QLabel* speed = window->StatusPanels[2];
    EXPECT_EQ(speed->text(), "61440.00 KiB/s     ");
    // Right-aligned: a text wider than the panel loses its first digits.
    const int needed = speed->fontMetrics().horizontalAdvance(speed->text());
    EXPECT_TRUE(WaitForQt([&] { return speed->contentsRect().width() >= needed; }))
        << speed->contentsRect().width() << " < " << needed;
    EXPECT_GE(speed->width(), 100);

    window->BStopClick();
    ASSERT_TRUE(WaitForEnd(*window));
}

// Files sent at the same time: the speed, the bar and the time left add up what each has sent.
TEST_F(UploadWindowTest, FilesSentAtOnceAddUpTheirProgress)
{
    MakeFile("a.bin", 1000);
    MakeFile("b.bin", 1000);
    server.BlockPutOf = "a.bin";
    auto window = StartWith("");
    window->GroupQueue->AddPathToQueue(temp / "files/a.bin", 0);
    window->GroupQueue->AddPathToQueue(temp / "files/b.bin", 0);
    window->show();
    window->BUploadClick();
    ASSERT_TRUE(WaitForBlockedPut(server));
    QueueEntry& a = window->Queue().At(0);
    QueueEntry& b = window->Queue().At(1);
    ASSERT_EQ(a.FileName, "a.bin");
    // Both have run for 10 s: a sent 300 bytes, b (as if on a second connection) 200.
    for (auto [entry, sent] : {std::pair{&a, 300}, std::pair{&b, 200}}) {
        entry->StartTime = NowDateTime() - 10.0 / 86400.0;
        entry->BytesDone = sent;
    }
    b.Status = FileStatus::Uploading;
    window->UploadProgress(a);
    window->UploadProgress(b);
    EXPECT_EQ(window->StatusPanels[2]->text(), "0.05 KiB/s     ");  // 30 + 20 bytes/s
    EXPECT_EQ(window->GroupQueue->ProgressUpload->value() * 2000 / std::max(1, window->GroupQueue->ProgressUpload->maximum()), 500);
    ASSERT_TRUE(window->EstimatedEnd().isValid());
    const qint64 left = QDateTime::currentDateTime().secsTo(window->EstimatedEnd());
    EXPECT_GE(left, 29);  // 1500 bytes at 50 bytes/s
    EXPECT_LE(left, 30);

    b.Status = FileStatus::Queued;
    b.BytesDone = 0;
    window->BStopClick();
    ASSERT_TRUE(WaitForEnd(*window));
}

TEST_F(UploadWindowTest, AutoSortMovesEntriesByTheServersRules)
{
    MakeFile("s/shot.png");
    MakeFile("s/notes.txt");
    MakeFile("s/data.bin");
    auto window = StartWith("", {":1:?_auto:"});
    ASSERT_TRUE(window->AutoSort());
    window->GroupQueue->AddPathToQueue(temp / "files/s", 0);
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window));
    std::map<std::string, std::string> dirs;
    for (const auto& e : window->Queue().Entries()) dirs[e->FileName] = e->RemoteDir;
    EXPECT_EQ(dirs["shot.png"], "pictures");
    EXPECT_EQ(dirs["notes.txt"], "texts");
    EXPECT_EQ(dirs["data.bin"], "s/");
}

}  // namespace
}  // namespace cobaltern


namespace cobaltern {
namespace {

// The same flow against a real vsftpd on 127.0.0.1.
class UploadWindowFtpTest : public UploadWindowTest {
protected:
    void SetUp() override
    {
        if (const std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        // Started before the fixture points TMPDIR into the test's private directory, where the
        // server's account could not reach its files.
        ftp = std::make_unique<VsftpdServer>();
        UploadWindowTest::SetUp();
    }
    std::unique_ptr<VsftpdServer> ftp;
};

TEST_F(UploadWindowFtpTest, UploadsTwoSubDirectoriesAndRenamesNew)
{
    MakeFile("up/one/a.txt", 100);
    MakeFile("up/two/b.bin", 200);
    fs::create_directories(ftp->Root() + "/up/one");
    test::WriteFile(ftp->Root() + "/up/one/a.txt", "old");
    // What the test puts on the server belongs to the server's account, as its uploads would.
    const passwd* account = getpwnam(ftp->User().c_str());
    ASSERT_NE(account, nullptr);
    for (const char* p : {"/up", "/up/one", "/up/one/a.txt"})
        ASSERT_EQ(chown((ftp->Root() + p).c_str(), account->pw_uid, account->pw_gid), 0);
    WriteConfig("<AutoUpdate>False</AutoUpdate><DefaultServer>1</DefaultServer><ThumbDefaultAction>2</ThumbDefaultAction>"
                "<DefaultTag>1</DefaultTag>",
                "<Servers><Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"" +
                    std::to_string(ftp->Port()) + "\" Username=\"" + ftp->User() + "\" Password=\"" + ftp->Password() +
                    "\" URLMask=\"http://example.org$dir$file\"><Folders/></Server></Servers>");
    auto window = Start({});
    window->GroupQueue->AddPathToQueue(temp / "files/up", 0);
    FileExistsAnswer = QStringLiteral("Rename New");
    window->BUploadClick();
    ASSERT_TRUE(WaitForEnd(*window)) << ftp->Log();

    EXPECT_EQ(Asked, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(Statuses(*window), (std::vector<std::string>{"a.txt:3", "b.bin:3"})) << ::testing::PrintToString(BoxTexts());
    const std::string renamed = window->Queue().At(0).RemoteName;
    EXPECT_EQ(renamed, "a_001.txt");
    EXPECT_EQ(test::ReadFile(ftp->Root() + "/up/one/a.txt"), "old");
    EXPECT_EQ(test::ReadFile(ftp->Root() + "/up/one/a_001.txt"), std::string(100, 'x'));
    EXPECT_EQ(test::ReadFile(ftp->Root() + "/up/two/b.bin"), std::string(200, 'x'));

    ResultsWindow* results = window->FormSuccess();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->AllLines(), "[URL=http://example.org/up/one/a_001.txt]a_001.txt[/URL]\n"
                                   "[URL=http://example.org/up/two/b.bin]b.bin[/URL]");
    results->BCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), results->AllLines());
}

}  // namespace
}  // namespace cobaltern
