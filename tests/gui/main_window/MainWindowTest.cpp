// The main window started as the program starts it: a real config.xml in a configuration
// directory of the test's own, real files, real argument vectors; message boxes, the input box
// and the master-password question answered by the test.
#include <gtest/gtest.h>

#include "core/i18n/Translation.h"
#include "core/platform/MessageBox.h"
#include "core/settings/LoginCipher.h"
#include "core/settings/Settings.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/QueueView.h"
#include "tests/core/queue/PathKinds.h"
#include "tests/gui/main_window/MainWindowFixture.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {
namespace {

using namespace test;

// Logging on, no update check at the first paint, and server id 1 (Beta SFTP in StandardServers)
// as the default.
constexpr const char* LogOn = "<Log>True</Log><AutoUpdate>False</AutoUpdate><DefaultServer>1</DefaultServer>";

TEST_F(MainWindowTest, StartUpWritesItsLinesToTheLogFile)
{
    // The program's entry takes the language from the environment before the window starts.
    setenv("LANG", "de_DE.UTF-8", 1);
    // No catalogue exists in this directory: the log still names de_DE from LANG, while every text
    // stays English.
    translation::Initialize(temp / "no-catalogues");
    // A file at the extension path is enough for the start-up log to report the module as
    // registered.
    test::WriteFile(temp / "ext/libcobaltern-context.so", "\x7f" "ELF module");
    WriteConfig(LogOn);
    const std::string a = MakeFile("a.jpg");
    MakeFile("pics/2008/b.jpg");
    const std::string dir = temp / "files/pics";

    // The server parameter comes first on the command line, yet its log line follows the file
    // lines; the directory is walked level by level, so b.jpg gets level 2 for pics/2008/.
    auto window = Start({":2:photos/2008:", a, dir + "/"});
    const std::vector<std::string> startUp = {
        "# Cobaltern v1.2",
        "# Language: de_DE",
        "# Finished loading CFG.",
        "# Command: Cobaltern :2:photos/2008: " + a + " " + dir + "/",
        "# DLL is registered",
        "# Extracted 3 icons.",
        "File added: a.jpg [L=0]",
        "File not found: " + dir,
        "Directory found: " + dir,
        "File not found: " + dir + "/2008",
        "Directory found: " + dir + "/2008",
        "File added: b.jpg [L=2]",
        "# Server parameter: :2:photos/2008:",
        "# Auto-starting upload.",
        "# ------------------------------",
    };
    // The log file already holds these lines while the window is still alive.
    EXPECT_EQ(Lines(test::ReadFile(ProgramTemp() + "_log.txt")), startUp);
    EXPECT_EQ(window->windowTitle().toStdString(), "Cobaltern 1.2");
    // The streamed message is only built when the expectation fails, so front() is never called on
    // an empty vector.
    EXPECT_TRUE(boxes.empty()) << BoxTexts().front();

    // Destroying the window appends an empty line and "# EOF" to the same file.
    window.reset();
    std::vector<std::string> atExit = startUp;
    atExit.insert(atExit.end(), {"", "# EOF"});
    EXPECT_EQ(Lines(test::ReadFile(ProgramTemp() + "_log.txt")), atExit);
}

TEST_F(MainWindowTest, WithLogOffOnlyTheUnconditionalLinesAreKeptAndNoFileIsWritten)
{
    WriteConfig("<Log>False</Log>");
    // The per-user folder is made ahead of the program, with owner access, so that a log from an
    // earlier run can be placed in it.
    fs::create_directories(ProgramTemp());
    fs::permissions(ProgramTemp(), fs::perms::owner_all);
    test::WriteFile(ProgramTemp() + "_log.txt", "previous run");
    const std::string a = MakeFile("a.jpg");

    auto window = Start({a});
    EXPECT_EQ(Queued(*window), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(window->Log().Snapshot()[2], "# LOGGING DISABLED.");
    EXPECT_EQ(window->Log().Snapshot().back(), "# ------------------------------");
    // With logging off, only four lines stay in memory, with the disabled notice at index 2.
    EXPECT_EQ(window->Log().Count(), 4u);
    window.reset();
    EXPECT_FALSE(fs::exists(ProgramTemp() + "_log.txt"));
    // The earlier log is moved to _log_old.txt even though no new log is written.
    EXPECT_EQ(test::ReadFile(ProgramTemp() + "_log_old.txt"), "previous run");
}

TEST_F(MainWindowTest, CommandLineChoosesFilesServerDirectoryAndAutoStart)
{
    WriteConfig(LogOn);
    const std::string a = MakeFile("a.jpg");
    const std::string b = MakeFile("b.jpg");
    struct Case {
        std::vector<std::string> args;
        // Empty means the input box must not be asked; the lambda below dereferences it only for
        // cases that set it.
        std::optional<std::string> inputAnswer;
        // Expected names are in sorted order, so {b, a} queues a.jpg before b.jpg.
        std::vector<std::string> queued;
        int serverId;
        std::string dir;
        bool autoStart;
        bool autoSort;
        std::vector<std::string> boxes;
    } cases[] = {
        {{a}, {}, {"a.jpg"}, 1, "", false, false, {}},
        {{b, a}, {}, {"a.jpg", "b.jpg"}, 1, "", false, false, {}},
        {{"-shortcut", a}, {}, {"a.jpg"}, 1, "", false, false, {}},
        {{"-shortcut"}, {}, {}, 1, "", false, false, {}},
        {{":0::", a}, {}, {"a.jpg"}, 1, "", false, false, {}},
        {{":2:photos/2008:", a}, {}, {"a.jpg"}, 2, "photos/2008", true, false, {}},
        {{":2:a:b:", a}, {}, {"a.jpg"}, 2, "a", true, false, {}},
        // Without paths the server argument chooses the server and the directory, nothing more.
        {{":2:photos/2008:"}, {}, {}, 2, "photos/2008", false, false, {}},
        {{":2:x", a}, {}, {"a.jpg"}, 2, "uploads", true, false, {}},
        {{":2", a}, {}, {"a.jpg"}, 2, "uploads", true, false, {}},
        {{":2:?_auto:", a}, {}, {"a.jpg"}, 2, "uploads", true, true, {}},
        {{":2:?_ask:", a}, "photos/new", {"a.jpg"}, 2, "photos/new", true, false, {}},
        // Cancel gives back the preset text: the server is chosen but nothing starts.
        {{":2:?_ask:", a}, "uploads", {"a.jpg"}, 2, "uploads", false, false, {}},
        {{":99::", a}, {}, {"a.jpg"}, 1, "", false, false, {"Invalid parameter - server \"99\" not found."}},
        {{":4::", a}, {}, {"a.jpg"}, 1, "", false, false, {"Invalid parameter - server \"4\" not found."}},
        {{":abc::", a}, {}, {"a.jpg"}, 1, "", false, false, {}},
        {{":-1::", a}, {}, {"a.jpg"}, 1, "", false, false, {}},
    };
    for (const Case& c : cases) {
        const std::string label = c.args.empty() ? "" : c.args.front();
        boxes.clear();
        std::vector<std::string> asked;
        MainWindow::Setup setup;
        // Captures c by reference, so each loop round answers with that round's inputAnswer.
        setup.InputBox = [&](const std::string& caption, const std::string& prompt, const std::string& text) {
            asked = {caption, prompt, text};
            return *c.inputAnswer;
        };
        auto window = Start(c.args, setup);
        EXPECT_EQ(Queued(*window), c.queued) << label;
        EXPECT_EQ(window->Cfg().Servers().CurrentId.load(), c.serverId) << label;
        // The box's item data holds the server id, and it must agree with the configuration's
        // CurrentId.
        EXPECT_EQ(window->CServer->currentData().toInt(), c.serverId) << label;
        EXPECT_EQ(window->TargetDir(), c.dir) << label;
        EXPECT_EQ(window->AutoStart(), c.autoStart) << label;
        EXPECT_EQ(window->AutoSort(), c.autoSort) << label;
        EXPECT_EQ(BoxTexts(), c.boxes) << label;
        if (c.inputAnswer)
            EXPECT_EQ(asked, (std::vector<std::string>{"Target Directory", "Upload files to:", "uploads"}));
        else
            EXPECT_TRUE(asked.empty()) << label;
        const auto log = window->Log().Snapshot();
        // Each flag must produce exactly one log line when set, and none when clear.
        EXPECT_EQ(std::count(log.begin(), log.end(), "# Auto-starting upload."), c.autoStart ? 1 : 0) << label;
        EXPECT_EQ(std::count(log.begin(), log.end(), "# Auto-sort enabled."), c.autoSort ? 1 : 0) << label;
    }
}

TEST_F(MainWindowTest, DuplicatesAndMissingPathsAreReportedAndTheRestIsQueued)
{
    WriteConfig(LogOn);
    const std::string a = MakeFile("a.jpg");
    const std::string b = MakeFile("b.jpg");
    const std::string missing = temp / "files/missing.jpg";

    // The boxes follow argument order: the repeated a gives a Warning, and the missing path an
    // ErrorBox; a.jpg and b.jpg are still queued.
    auto window = Start({a, a, missing, b});
    EXPECT_EQ(Queued(*window), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, a + " is already in the queue.");
    EXPECT_EQ(boxes[0].type, mb::Warning);
    EXPECT_EQ(boxes[1].text, "Could not add file \"" + missing + "\" to queue: File not found!");
    EXPECT_EQ(boxes[1].type, mb::ErrorBox);
}

// A directory named relative to the working directory, with a trailing "/": every file below it
// is queued with its depth as level, hidden ones included; a link back up the tree and a pipe
// are passed over.
TEST_F(MainWindowTest, DirectoryTreeIsQueuedWithLevels)
{
    WriteConfig(LogOn);
    MakeFile("pics/x.txt");
    MakeFile("pics/.hidden");
    MakeFile("pics/2008/a.jpg");
    MakeFile("pics/2008/deep/z.png", 3000);
    // From deep/, "../.." resolves back to pics/, so following this link would walk the tree
    // again.
    fs::create_directory_symlink("../..", temp / "files/pics/2008/deep/up");
    ASSERT_EQ(::mkfifo((temp / "files/pics/pipe").c_str(), 0600), 0);
    const fs::path cwd = fs::current_path();
    // The relative "pics/" is resolved during construction, so the old working directory can be
    // restored right after Start.
    fs::current_path(temp / "files");

    auto window = Start({"pics/"});
    fs::current_path(cwd);
    EXPECT_TRUE(boxes.empty()) << BoxTexts().front();

    struct Expected {
        std::string name;
        uint32_t level;
        std::string remoteDir;
        std::string localPath;
    };
    std::map<std::string, Expected> expected;
    for (const Expected& e : std::initializer_list<Expected>{
             {"pics/x.txt", 1, "pics/", temp / "files/pics/x.txt"},
             {"pics/.hidden", 1, "pics/", temp / "files/pics/.hidden"},
             {"pics/2008/a.jpg", 2, "pics/2008/", temp / "files/pics/2008/a.jpg"},
             {"pics/2008/deep/z.png", 3, "pics/2008/deep/", temp / "files/pics/2008/deep/z.png"},
         })
        expected[e.name] = e;
    const auto& entries = window->Queue().Entries();
    ASSERT_EQ(entries.size(), expected.size());
    for (const auto& e : entries) {
        const std::string name = e->RelativeDir + e->FileName;
        ASSERT_TRUE(expected.count(name)) << name;
        EXPECT_EQ(e->Level, expected[name].level) << name;
        EXPECT_EQ(e->RemoteDir, expected[name].remoteDir) << name;
        EXPECT_EQ(e->LocalPath, expected[name].localPath) << name;
    }
    // 10 + 10 + 10 + 3000 bytes, as written by MakeFile.
    EXPECT_EQ(window->Queue().At(0).Size + window->Queue().At(1).Size + window->Queue().At(2).Size +
                  window->Queue().At(3).Size,
              3030);
    // Consecutive entries must never compare greater, i.e. the queue is kept in CompareEntries
    // order.
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_LE(CompareEntries(*entries[i - 1], *entries[i]), 0);
}

// The window queues through the core's builder: the table of path kinds gives the same entries
// and boxes here, and what the walk passed over goes to the log.
TEST_F(MainWindowTest, EachKindOfPathGivesTheEntriesAndMessagesOfTheTable)
{
    WriteConfig(LogOn);
    auto window = Start({});
    // The temporary tree is opened for reading and traversal by others, since the kinds are added
    // while an AsOrdinaryUser object is alive.
    fs::permissions(temp.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const std::vector<PathKind> kinds = MakePathKinds(temp / "files/kinds");
    std::optional<AsOrdinaryUser> user(std::in_place);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Kind);
        const std::vector<std::string> before = Queued(*window);
        const size_t boxesBefore = boxes.size();
        const size_t logBefore = window->Log().Count();
        // Level 0, as for a path named on the command line.
        window->GroupQueue->AddPathToQueue(kind.Path, 0);
        std::vector<std::string> added;
        // Only the names that this kind added are compared, sorted, so the table does not depend
        // on queue order.
        for (const std::string& name : Queued(*window))
            if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
        std::sort(added.begin(), added.end());
        EXPECT_EQ(added, kind.Entries);
        std::vector<PathKindBox> shown;
        for (size_t i = boxesBefore; i < boxes.size(); ++i) shown.push_back({boxes[i].type, boxes[i].text});
        EXPECT_EQ(shown, kind.Boxes);
        const auto log = window->Log().Snapshot();
        // Each skipped text is looked for only among log lines written since this kind began.
        for (const std::string& text : kind.Skipped)
            EXPECT_NE(std::find(log.begin() + static_cast<std::ptrdiff_t>(logBefore), log.end(), text), log.end())
                << text;
    }
    // The user object is reset before the locked directory is given full owner access again.
    user.reset();
    fs::permissions(temp / "files/kinds/locked", fs::perms::owner_all);
}

TEST_F(MainWindowTest, ServerBoxAndDirectoryBoxFollowTheChosenServer)
{
    WriteConfig(LogOn);
    auto window = Start({});
    QComboBox& servers = *window->CServer;
    QComboBox& dirs = *window->CSubdir;
    // The items are sorted by description, not by id; the default id 1 selects Beta SFTP.
    EXPECT_EQ(ComboItems(servers), (std::vector<std::string>{"Alpha FTP", "Beta SFTP", "Gamma form"}));
    EXPECT_EQ(servers.currentText(), "Beta SFTP");
    // Beta has no RootDir, so "/" is shown; Alpha's RootDir "www" shows as "/www/".
    EXPECT_EQ(window->LRootDir->text(), "/");
    EXPECT_TRUE(window->PRootDir->isVisibleTo(window.get()));
    EXPECT_EQ(window->StatusPanels[0]->text(), "Ready");

    auto choose = [&](const char* description) {
        // Setting the index does not run the change handler here, so the test calls CServerChange
        // itself.
        servers.setCurrentIndex(servers.findText(description));
        window->CServerChange();
    };
    choose("Alpha FTP");
    EXPECT_EQ(window->Cfg().Servers().CurrentId.load(), 2);
    EXPECT_EQ(window->TargetDir(), "uploads");
    EXPECT_EQ(window->LRootDir->text(), "/www/");
    // The nested folders are flattened into paths and sorted, so photos/2008 precedes photos/2009
    // although the file lists 2009 first.
    EXPECT_EQ(ComboItems(dirs), (std::vector<std::string>{"archive", "docs", "photos", "photos/2008", "photos/2009"}));
    EXPECT_EQ(dirs.itemIcon(0).cacheKey(), window->ImageServers[2].cacheKey());
    EXPECT_EQ(servers.itemIcon(0).cacheKey(), window->ImageServers[1].cacheKey());

    // An untouched default directory gives way to the next server's; a typed one stays.
    choose("Beta SFTP");
    // Beta has no DefaultDir, so the untouched "uploads" is replaced by an empty directory.
    EXPECT_EQ(window->TargetDir(), "");
    EXPECT_TRUE(ComboItems(dirs).empty());
    choose("Alpha FTP");
    dirs.setEditText("mine");
    choose("Beta SFTP");
    EXPECT_EQ(window->TargetDir(), "mine");

    // A form server (protocol 2) disables the directory box and hides the root label.
    choose("Gamma form");
    EXPECT_FALSE(dirs.isEnabled());
    EXPECT_FALSE(window->PRootDir->isVisibleTo(window.get()));
    choose("Alpha FTP");
    EXPECT_TRUE(dirs.isEnabled());
    EXPECT_TRUE(window->PRootDir->isVisibleTo(window.get()));
}

TEST_F(MainWindowTest, WithoutAValidServerNothingIsSelected)
{
    // Id 1 is the deleted server, so the default points at nothing; only id 2, "Only", is listed.
    WriteConfig("<DefaultServer>1</DefaultServer>", R"(<Servers>
        <Server Protocol="0" Description="Gone" Deleted="1"/>
        <Server Protocol="0" Description="Only" Hostname="h"/></Servers>)");
    auto window = Start({});
    EXPECT_EQ(ComboItems(*window->CServer), std::vector<std::string>{"Only"});
    EXPECT_EQ(window->CServer->currentIndex(), -1);
    EXPECT_EQ(window->StatusPanels[0]->text(), "No server selected!");
}

TEST_F(MainWindowTest, TransferTypeMenuIsTickedFromTheSettingAndSavesAtOnce)
{
    WriteConfig(std::string(LogOn) + "<TransferType>1</TransferType>");
    auto window = Start({});
    EXPECT_FALSE(window->MenuTransferAscii->isChecked());
    EXPECT_TRUE(window->MenuTransferBinary->isChecked());
    EXPECT_FALSE(window->MenuTransferAuto->isChecked());

    struct Case {
        QAction* item;
        int value;
    } cases[] = {{window->MenuTransferAscii, 2}, {window->MenuTransferAuto, 0}, {window->MenuTransferBinary, 1}};
    for (const Case& c : cases) {
        c.item->trigger();
        EXPECT_TRUE(c.item->isChecked());
        EXPECT_EQ(window->Cfg().GetSetting(setting::TransferType).AsInt(), c.value);
        // The trailing "<" makes the match exact, so "1" cannot match inside a longer number.
        EXPECT_NE(test::ReadFile(ConfigDir() + "config.xml").find("<TransferType>" + std::to_string(c.value) + "<"),
                  std::string::npos);
    }
}

TEST_F(MainWindowTest, PopupMenuAndDeleteKeyWorkOnTheSelectedRow)
{
    WriteConfig(LogOn);
    auto window = Start({MakeFile("a.txt"), MakeFile("b.txt"), MakeFile("c.txt")});
    auto enabled = [&] {
        // The popup call updates the menu items' enabled states, so each reading refreshes them
        // first.
        window->GroupQueue->PopFilesPopup();
        return std::vector<bool>{window->GroupQueue->PMResetStatus->isEnabled(), window->GroupQueue->PMRemove->isEnabled(),
                                 window->GroupQueue->PMRemoveAll->isEnabled()};
    };
    auto pressDelete = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(window->GroupQueue->DGFiles, &key);
    };
    // With no current row, only Remove All is enabled, and Delete does nothing.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));
    pressDelete();
    EXPECT_EQ(window->Queue().Count(), 3u);

    window->GroupQueue->DGFiles->setCurrentIndex(window->GroupQueue->DGFiles->model()->index(1, 0));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    // The status is set directly, so that Reset Status has something to reset.
    window->Queue().At(1).Status = FileStatus::Error;
    window->GroupQueue->PMResetStatus->trigger();
    EXPECT_EQ(window->Queue().At(1).Status.load(), FileStatus::Queued);

    pressDelete();
    EXPECT_EQ(Queued(*window), (std::vector<std::string>{"a.txt", "c.txt"}));
    // After the delete, the current row stays at index 1, now c.txt, so Remove takes c.txt.
    window->GroupQueue->PMRemove->trigger();
    EXPECT_EQ(Queued(*window), (std::vector<std::string>{"a.txt"}));

    // While an upload runs the queue is left alone.
    window->SetUploadControls(false);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    pressDelete();
    EXPECT_EQ(window->Queue().Count(), 1u);
    window->SetUploadControls(true);

    // The first Remove All is answered No and leaves the queue as it is; only the second, answered
    // Yes, empties it. The box check below therefore looks at index 1.
    answer = [](const Box&) { return mb::IdNo; };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    window->GroupQueue->PMRemoveAll->trigger();
    EXPECT_EQ(window->Queue().Count(), 1u);
    answer = [](const Box&) { return mb::IdYes; };
    window->GroupQueue->PopFilesPopup();
    window->GroupQueue->PMRemoveAll->trigger();
    EXPECT_TRUE(window->Queue().Empty());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Do you really want to remove all files from the queue?");
    EXPECT_EQ(boxes[1].type, mb::Confirmation);
    EXPECT_EQ(boxes[1].buttons, mb::Yes | mb::No);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    // The grid's model still reports a single row once the queue is empty.
    EXPECT_EQ(window->GroupQueue->DGFiles->model()->rowCount(), 1);
}

TEST_F(MainWindowTest, DroppedFilesAreQueuedButRefusedWhileAnUploadRuns)
{
    WriteConfig(LogOn);
    const std::string a = MakeFile("a.jpg");
    const std::string b = MakeFile("sub/b.jpg");
    auto window = Start({});
    auto drop = [&](const std::vector<std::string>& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(p)));
        // A non-file URL rides along with each drop and adds nothing to the queue.
        urls.append(QUrl(QStringLiteral("https://example.org/not-a-file")));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // Enter is accepted even while an upload runs; only the drop itself is refused.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return dropped.isAccepted();
    };
    // b.jpg arrives twice, once directly and once from the sub directory, so the second arrival
    // gives the already-queued warning.
    EXPECT_TRUE(drop({b, temp / "files/sub"}));
    EXPECT_EQ(Queued(*window), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{b + " is already in the queue."});

    window->SetUploadControls(false);
    EXPECT_FALSE(drop({a}));
    EXPECT_EQ(Queued(*window), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(window->StatusPanels[0]->text(), "Files cannot be added to the queue while an upload is running.");
}

TEST_F(MainWindowTest, FirstPaintWelcomesAUserWithoutServers)
{
    // An empty servers string leaves no servers; AutoUpdate is on, so the first paint runs the
    // update check exactly once.
    WriteConfig("<AutoUpdate>True</AutoUpdate>", "");
    auto window = Start({});
    int updateChecks = 0;
    window->AutoUpdateCheck = [&] { ++updateChecks; };
    EXPECT_TRUE(window->FirstPaintPending());
    window->show();
    ASSERT_TRUE(WaitForQt([&] { return !window->FirstPaintPending() && !boxes.empty(); }));
    EXPECT_EQ(updateChecks, 1);
    ASSERT_EQ(boxes.size(), 1u);
    // 27 is "Welcome to Cobaltern!" (21 characters) plus three CR LF pairs; the default answer to
    // Yes|No is No.
    EXPECT_EQ(boxes[0].text.substr(0, 27), "Welcome to Cobaltern!\r\n\r\n\r\n");
    EXPECT_EQ(boxes[0].type, mb::Confirmation);
    EXPECT_EQ(boxes[0].buttons, mb::Yes | mb::No);
    EXPECT_EQ(window->CServer->count(), 0);
    EXPECT_EQ(window->StatusPanels[0]->text(), "No server selected!");
}

// The auto-start presses Start Upload instead of the welcome and the update check; with an
// empty queue that reports the empty queue; "Minimize" then minimises the window.
TEST_F(MainWindowTest, FirstPaintAutoStartsTheUpload)
{
    WriteConfig("<AutoUpdate>True</AutoUpdate><Minimize>True</Minimize>");
    // A named path that has gone: the start is still pressed and finds the queue empty.
    const std::string gone = temp / "files/gone.txt";
    // Server 1 with an empty directory and a path: an auto-start even though the path is gone.
    auto window = Start({":1::", gone});
    int updateChecks = 0;
    window->AutoUpdateCheck = [&] { ++updateChecks; };
    EXPECT_TRUE(window->AutoStart());
    window->show();
    ASSERT_TRUE(WaitForQt([&] { return !window->FirstPaintPending(); }));
    // The first paint uses up the auto-start flag.
    EXPECT_FALSE(window->AutoStart());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Could not add file \"" + gone + "\" to queue: File not found!",
                                                    "The queue is empty!"}));
    EXPECT_EQ(updateChecks, 0);
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
}

TEST_F(MainWindowTest, GridDrawsStripesBarsAndStatusTexts)
{
    WriteConfig(LogOn);
    // Four files of 1000 bytes each, so 500 bytes done is exactly half.
    auto window = Start({MakeFile("a.bin", 1000), MakeFile("b.bin", 1000), MakeFile("c.bin", 1000),
                         MakeFile("d.bin", 1000)});
    window->resize(640, 480);
    window->show();
    ASSERT_TRUE(WaitForQt([&] { return !window->FirstPaintPending(); }));
    FileQueue& queue = window->Queue();
    queue.At(1).Status = FileStatus::Done;
    queue.At(2).Status = FileStatus::Uploading;
    queue.At(2).BytesDone = 500;
    queue.At(3).Status = FileStatus::Error;
    // The statuses were changed behind the view, so it is refreshed before the grab.
    window->GroupQueue->RefreshQueueView();

    QTableView& grid = *window->GroupQueue->DGFiles;
    const QImage image = grid.viewport()->grab().toImage();
    // Logical coordinates are scaled by the device pixel ratio to address the grabbed image.
    const double ratio = image.devicePixelRatio();
    auto pixel = [&](int x, int y) { return QColor(image.pixel(int(x * ratio), int(y * ratio))); };
    const int statusX = grid.columnViewportPosition(QueueModel::ColumnStatus);
    const int statusW = grid.columnWidth(QueueModel::ColumnStatus);
    const int rowH = grid.rowHeight(0);
    const QColor base = grid.palette().color(QPalette::Base);
    auto top = [&](int row) { return grid.rowViewportPosition(row); };

    // Data row 1 on the window colour, row 2 on light grey (checked right of the file name).
    const int fileRight = grid.columnWidth(QueueModel::ColumnFile) - 4;
    EXPECT_EQ(pixel(fileRight, top(0) + 2), base);
    EXPECT_EQ(pixel(fileRight, top(1) + 2), QColor(238, 238, 238));
    // Done: green frame 2 pixels in, filled all along.
    EXPECT_EQ(pixel(statusX + 2, top(1) + rowH / 2), QColor(0, 128, 0));
    EXPECT_EQ(pixel(statusX + statusW - 6, top(1) + rowH / 2), QColor(0, 128, 0));
    // One pixel further left is still the row's grey, so the frame starts 2 pixels in.
    EXPECT_EQ(pixel(statusX + 1, top(1) + rowH / 2), QColor(238, 238, 238));
    // Uploading at 50 %: blue frame, filled up to half the width.
    EXPECT_EQ(pixel(statusX + 2, top(2) + rowH / 2), QColor(0, 0, 255));
    EXPECT_EQ(pixel(statusX + 6, top(2) + rowH / 2), QColor(0, 0, 255));
    // The rows alternate in colour: rows 0 and 2 are on the base colour, rows 1 and 3 on grey;
    // past the half-way point, row 2 shows the base colour.
    EXPECT_EQ(pixel(statusX + statusW - 8, top(2) + rowH / 2), base);
    // Error: red text, no bar.
    int red = 0;
    // Counts the strongly red pixels in row 3's status cell; more than 5 shows that red text was
    // drawn.
    for (int x = statusX; x < statusX + statusW; ++x)
        for (int y = top(3); y < top(3) + rowH; ++y)
            if (pixel(x, y).red() > 200 && pixel(x, y).green() < 80 && pixel(x, y).blue() < 80) ++red;
    EXPECT_GT(red, 5);
    EXPECT_EQ(pixel(statusX + 2, top(3) + rowH / 2), QColor(238, 238, 238));

    // Column widths: Status and Size a fifth each of the width less 3, File the rest.
    for (int width : {640, 500}) {
        window->resize(width, 480);
        ASSERT_TRUE(WaitForQt([&] { return window->width() == width; }));
        // Once the size has changed, events are processed once more so the column widths follow
        // it.
        QCoreApplication::processEvents();
        const int w = grid.viewport()->width();
        // Integer division: a viewport 600 wide gives side (600 - 3) / 5 = 119 and a File width of
        // 600 - 238 = 362.
        const int side = (w - 3) / 5;
        EXPECT_EQ(grid.columnWidth(QueueModel::ColumnStatus), side) << width;
        EXPECT_EQ(grid.columnWidth(QueueModel::ColumnSize), side) << width;
        EXPECT_EQ(grid.columnWidth(QueueModel::ColumnFile), w - 2 * side) << width;
    }
}

TEST(SizeText, UnitsAndTheUsersDecimalSeparator)
{
    QLocale::setDefault(QLocale::c());
    struct Case {
        int64_t size;
        const char* text;
    } cases[] = {
        {0, "0.00 KiB"},           {512, "0.50 KiB"},           {1048576, "1024.00 KiB"},
        {1048577, "1.00 MiB"},     {1073741824, "1024.00 MiB"}, {1073741825, "1.00 GiB"},
        {5368709120, "5.00 GiB"},  {1099511627776, "1024.00 GiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeText(c.size).toStdString(), c.text) << c.size;
    // The separator comes from QLocale's default, so German gives a comma; the default is reset to
    // C afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SizeText(1048576).toStdString(), "1024,00 KiB");
    QLocale::setDefault(QLocale::c());
}

TEST_F(MainWindowTest, AddFilesDialogQueuesTheChosenFiles)
{
    WriteConfig(LogOn);
    const std::string a = MakeFile("a.txt");
    const std::string b = MakeFile("b.txt");
    std::vector<std::string> chosen = {b, a};
    MainWindow::Setup setup;
    setup.ChooseFiles = [&] { return chosen; };
    auto window = Start({}, setup);
    // The chosen b, a are queued sorted as a, b.
    window->MenuAddFiles->trigger();
    EXPECT_EQ(Queued(*window), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Level 1 keeps the one parent folder "0/" in the name, and the entry is appended without
    // sorting.
    window->GroupQueue->AddPathToQueue(MakeFile("0/z.txt"), 1);
    EXPECT_EQ(Queued(*window), (std::vector<std::string>{"a.txt", "b.txt", "0/z.txt"}));

    // A file that joined without a refresh is sorted in when the dialog is cancelled.
    chosen.clear();
    window->MenuAddFiles->trigger();
    EXPECT_EQ(Queued(*window), (std::vector<std::string>{"0/z.txt", "a.txt", "b.txt"}));
}

TEST_F(MainWindowTest, UploadDebuggingIsConfirmedOnlyWhenTicked)
{
    WriteConfig(LogOn);
    auto window = Start({});
    // Switching debugging on shows a warning; Cancel leaves it off.
    answer = [](const Box&) { return mb::IdCancel; };
    window->MenuUploadDebugging->trigger();
    EXPECT_FALSE(window->UploadDebugging());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, mb::Warning);
    EXPECT_EQ(boxes[0].buttons, mb::Ok | mb::Cancel);

    answer = [](const Box&) { return mb::IdOk; };
    window->MenuUploadDebugging->trigger();
    EXPECT_TRUE(window->UploadDebugging());
    // Switching it off again asks nothing, so only the two boxes from switching on exist.
    window->MenuUploadDebugging->trigger();
    EXPECT_FALSE(window->UploadDebugging());
    EXPECT_EQ(boxes.size(), 2u);
}

// "Open Temp Directory..." and the pending installer at closing go to xdg-open as one argument
// each; a stand-in on PATH records what it was given.
TEST_F(MainWindowTest, OpenTempDirectoryAndPendingInstallerUseXdgOpen)
{
    WriteConfig(LogOn);
    const std::string bin = temp / "bin";
    const std::string record = temp / "opened.txt";
    // Each run appends its argument count and first argument; "1|" therefore proves that exactly
    // one argument was passed.
    test::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    // TearDown restores PATH from the value saved in SetUp.
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);

    auto window = Start({});
    window->MenuOpenTempDirClick();
    // The stand-in writes one line per start; the file appears before its line does.
    auto lines = [&] {
        const std::string text = test::ReadFile(record);
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_TRUE(test::WaitFor([&] { return lines() == 1; }));
    EXPECT_EQ(test::ReadFile(record), "1|" + ProgramTemp() + "\n");

    // The space and semicolon must reach xdg-open inside that single argument.
    window->PendingInstaller = temp / "dir with space/setup; rm -rf x";
    window->close();
    ASSERT_TRUE(test::WaitFor([&] { return lines() == 2; }));
    EXPECT_EQ(test::ReadFile(record), "1|" + ProgramTemp() + "\n1|" + window->PendingInstaller + "\n");
}

TEST_F(MainWindowTest, LoadEncryptedSettingsUnlocksTheLoginsAndKeepsTheChosenServer)
{
    // The settings hold a master-password hash, so the window asks for the password at
    // construction.
    WriteConfig(std::string(LogOn) + "<PassHash>" + PasswordHash("secret") + "</PassHash>");
    std::optional<std::string> password;
    int asked = 0;
    MainWindow::Setup setup;
    setup.AskMasterPassword = [&](const std::string&) {
        ++asked;
        // Returns nullopt at first, which leaves the logins locked; the test sets "secret" before
        // the second request.
        return password;
    };
    auto window = Start({}, setup);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->Cfg().Master().LoginsLocked);
    EXPECT_TRUE(window->MenuLoadEncrypted->isVisible());
    EXPECT_TRUE(window->MenuLoadEncryptedSeparator->isVisible());
    const auto log = window->Log().Snapshot();
    EXPECT_EQ(std::count(log.begin(), log.end(), "# Master password missing."), 1);

    window->CServer->setCurrentIndex(window->CServer->findText("Alpha FTP"));
    window->CServerChange();
    password = "secret";
    window->MenuLoadEncrypted->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(window->Cfg().Master().LoginsLocked);
    EXPECT_FALSE(window->MenuLoadEncrypted->isVisible());
    // Unlocking keeps the server chosen before it, together with that server's default directory.
    EXPECT_EQ(window->Cfg().Servers().CurrentId.load(), 2);
    EXPECT_EQ(window->CServer->currentText(), "Alpha FTP");
    EXPECT_EQ(window->TargetDir(), "uploads");
}

TEST_F(MainWindowTest, WindowPositionIsSavedAtClosingAndRestoredAtStart)
{
    WriteConfig(LogOn);
    auto window = Start({});
    window->show();
    window->resize(610, 470);
    ASSERT_TRUE(WaitForQt([&] { return window->size() == QSize(610, 470); }));
    const QRect frame = window->frameGeometry();
    // The check needs a real frame, so that frame and client sizes differ.
    ASSERT_NE(frame.size(), window->size()) << "the platform gives the window a frame";
    window->close();
    window.reset();
    const std::string positions = test::ReadFile(ConfigDir() + "positions.ini");
    EXPECT_NE(positions.find("[Main]"), std::string::npos);
    // The stored width and height are the frame's, not the client area's.
    EXPECT_NE(positions.find("Width=" + std::to_string(frame.width())), std::string::npos) << positions;
    EXPECT_NE(positions.find("Height=" + std::to_string(frame.height())), std::string::npos) << positions;

    // The stored values are the outer frame's: start after start, the window has exactly that
    // frame once it is on the screen, and does not grow by it.
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    // Starts two to four each close the window again and store its position, so growth would build
    // up; each start must reach the stored frame within 3000 ms.
    for (int start = 2; start <= 4; ++start) {
        window = Start({});
        window->show();
        EXPECT_TRUE(WaitForQt([&] { return window->frameGeometry() == frame; }, 3000))
            << "start " << start << ": " << text(window->frameGeometry()) << " instead of " << text(frame);
        window->close();
        window.reset();
    }
}

}  // namespace
}  // namespace cobaltern
