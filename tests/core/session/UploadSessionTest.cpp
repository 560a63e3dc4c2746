// The session's preparation of a queue, as the window and the CLI both run it: the transfer types,
// the question about partly uploaded files, the thumbnails, auto-sort and a form's missing folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/session/UploadSession.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace cobaltern {
namespace {

class UploadSessionTest : public ::testing::Test {
protected:
    test::CfgTestEnv env;
    Settings cfg;
    LogLines lines;
    QueueEntryList queue;
    std::vector<std::string> boxes;
    int answer = mb::IdYes;  // to every box
    MessageBoxHandler previous;

    void SetUp() override
    {
        previous = SetMessageBoxHandler([this](const std::string& text, int, int) {
            boxes.push_back(text);
            return answer;
        });
    }
    void TearDown() override { SetMessageBoxHandler(previous); }

    void Queue(const std::string& relPath, FileStatus status = FileStatus::Queued)
    {
        test::WriteFile(env / ("local/" + relPath), "x");
        queue.push_back(std::make_unique<QueueEntry>());
        queue.back()->InitFromPath(env / ("local/" + relPath), 1);
        queue.back()->Status = status;
    }
};

// A form has no directories: its entries leave their folders even where an auto-sort rule named one.
TEST_F(UploadSessionTest, AutoSortSendsToTheRulesDirectoriesButAFormGetsNone)
{
    Queue("s/shot.png");
    Queue("s/notes.txt");
    struct Case {
        ServerKind kind;
        bool autoSort;
        std::vector<std::string> dirs;
    } cases[] = {
        {ServerKind::Ftp, true, {"pictures", "s/"}},
        {ServerKind::Ftp, false, {"s/", "s/"}},
        {ServerKind::Form, true, {"", ""}},
        {ServerKind::Form, false, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.autoSort ? " auto-sort" : ""));
        for (auto& entry : queue) entry->RemoteDir = "s/";
        auto server = CreateServer(c.kind);
        server->AutoSort = {"png=pictures"};
        UploadSession session(cfg, server.get(), queue, lines);
        session.Choices.AutoSort = c.autoSort;
        session.Choices.ThumbnailAction = 2;
        EXPECT_TRUE(session.Prepare({}));
        std::vector<std::string> dirs;
        for (const auto& entry : queue) dirs.push_back(entry->RemoteDir);
        EXPECT_EQ(dirs, c.dirs);
        EXPECT_TRUE(boxes.empty());
    }
}

// Partly uploaded files: Yes queues them again, No leaves them as they are, Cancel ends the start.
// The transfer types are set whatever the answer, from the choice before the setting.
TEST_F(UploadSessionTest, PartlyUploadedFilesAreAskedAboutOnce)
{
    const std::string partial =
        "Some of the files in your queue have already been partially uploaded.\r\nDo you want to upload them again?";
    struct Case {
        int answer;
        bool prepared;
        FileStatus statusAfter;
    } cases[] = {
        {mb::IdYes, true, FileStatus::Queued},
        {mb::IdNo, true, FileStatus::Error},
        {mb::IdCancel, false, FileStatus::Error},
    };
    Queue("page.html");
    Queue("done.txt", FileStatus::Done);
    cfg.Set(setting::TransferType, 2);  // ASCII
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        answer = c.answer;
        queue[0]->Status = FileStatus::Error;
        queue[0]->TransferType = TransferMode::Ascii;
        UploadSession session(cfg, nullptr, queue, lines);
        session.Choices.TransferType = 1;  // binary
        session.Choices.ThumbnailAction = 2;
        EXPECT_EQ(session.Prepare({}), c.prepared);
        EXPECT_EQ(boxes, std::vector<std::string>{partial});
        EXPECT_EQ(queue[0]->Status, c.statusAfter);
        EXPECT_EQ(queue[1]->Status, FileStatus::Done);
        EXPECT_EQ(queue[0]->TransferType, TransferMode::Binary);
    }
}

// Thumbnails are made only for a queue with pictures, and only when the action or the user wants them.
TEST_F(UploadSessionTest, ThumbnailsAreMadeWhenPicturesAreQueuedAndWanted)
{
    const std::string question = "It looks like you are uploading some images.\r\nDo you want to create thumbnails for them?";
    struct Case {
        const char* file;
        int action;
        int answer;
        bool made;
        size_t questions;
    } cases[] = {
        {"a.jpg", 1, mb::IdNo, true, 0},  {"a.jpg", 2, mb::IdYes, false, 0}, {"a.jpg", 0, mb::IdYes, true, 1},
        {"a.jpg", 0, mb::IdNo, false, 1}, {"a.txt", 1, mb::IdYes, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.action));
        queue.clear();
        boxes.clear();
        Queue(c.file);
        answer = c.answer;
        cfg.Set(setting::ThumbDefaultAction, 2);
        UploadSession session(cfg, nullptr, queue, lines);
        session.Choices.ThumbnailAction = c.action;
        bool made = false;
        EXPECT_TRUE(session.Prepare([&](QueueEntryList& entries, const ThumbSettings& settings, const std::string& tempDir) {
            made = true;
            EXPECT_EQ(&entries, &queue);
            EXPECT_EQ(settings.ThumbWidth, cfg.Get(setting::ThumbWidth));
            EXPECT_EQ(tempDir, cfg.TempDir);
        }));
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(boxes, std::vector<std::string>(c.questions, question));
    }
}

}  // namespace
}  // namespace cobaltern
