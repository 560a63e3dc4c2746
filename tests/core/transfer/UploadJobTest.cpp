// The upload job's own algorithm, over a fake protocol that records what the job asks of it:
// the directory walk, the existing-file policies and questions, renames, resume, errors with
// Abort/Retry/Ignore, cancelling from another thread, and the log.
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <thread>

#include "core/i18n/Translation.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "tests/core/transfer/FakeProtocol.h"

namespace cobaltern {
namespace {

using test::FakeProtocol;
using test::FakeServer;
using Calls = std::vector<std::string>;

// OR-ed into an answer, it makes the job keep that answer as its policy for later files or
// directories, where the job allows it.
constexpr int Remember = UploadJob::RememberAnswer;

// One recorded call of OnAskQuestion, with its arguments in the same order.
struct Question {
    std::string Title, Label;
    int Highest = 0;
    std::vector<QuestionButton> Buttons;
    std::string Name, Text;
};

class UploadJobTest : public ::testing::Test {
protected:
    test::TempDir local;
    // Owned here but reached through the raw pointer, which the protocol factory reads when the
    // job creates its protocol. This lets Reset swap in a fresh server.
    std::unique_ptr<FakeServer> serverOwner = std::make_unique<FakeServer>();
    FakeServer* server = serverOwner.get();
    // Held by pointer so that Reset can give each case a fresh log.
    std::unique_ptr<LogLines> lines = std::make_unique<LogLines>();
    std::vector<Question> questions;
    std::deque<int> answers;  // for questions, in order
    std::vector<std::string> messages;
    // Answers for messages, one per message. None left means the message was not expected.
    std::deque<int> messageAnswers;
    // How often OnQueueDone ran. The rename list of its last call is kept in renamed.
    int queueDone = 0;
    RenameList renamed;
    int progressCalls = 0;
    std::unique_ptr<UploadJob> job;

    // A fresh server, log and answer record for the next case of a table.
    void Reset()
    {
        // The job goes first: its destructor writes a last line to the log, and its protocol
        // refers to the server. Both of these are replaced below.
        job.reset();
        serverOwner = std::make_unique<FakeServer>();
        server = serverOwner.get();
        lines = std::make_unique<LogLines>();
        questions.clear();
        answers.clear();
        messages.clear();
        messageAnswers.clear();
        queueDone = 0;
        renamed.clear();
        progressCalls = 0;
    }

    UploadJob& MakeJob(uint8_t overwrite, uint8_t directory)
    {
        // The factory captures this rather than the server, so the protocol is built on whatever
        // server the fixture holds when the job needs one.
        job = std::make_unique<UploadJob>(
            [this](ProtocolHost& host) { return std::make_unique<FakeProtocol>(host, *server); }, overwrite, directory);
        job->Lines = lines.get();
        job->OnAskQuestion = [this](const std::string& title, const std::string& label, int highest,
                                    const std::vector<QuestionButton>& buttons, const std::string& name,
                                    const std::string& text) {
            questions.push_back({title, label, highest, buttons, name, text});
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected question about " << name;
                // 128 is the answer for a closed dialog, which the tests show ending the upload or
                // skipping the file.
                return 128;
            }
            int a = answers.front();
            answers.pop_front();
            return a;
        };
        job->OnMessage = [this](const std::string& text, int, int) {
            messages.push_back(text);
            if (messageAnswers.empty()) {
                ADD_FAILURE() << "unexpected message: " << text;
                // Abort ends the queue, so an unexpected message cannot lead to more calls.
                return mb::IdAbort;
            }
            int a = messageAnswers.front();
            messageAnswers.pop_front();
            return a;
        };
        job->OnQueueDone = [this](const RenameList& list) {
            ++queueDone;
            renamed = list;
        };
        job->OnFileProgress = [this](QueueEntry&) { ++progressCalls; };
        return *job;
    }

    // level is the entry's depth below the local root: 0 for top.txt, 1 for pics/a.jpg, 2 for
    // pics/2008/c.jpg. The default content is 10 bytes long.
    std::unique_ptr<QueueEntry> Entry(const std::string& relPath, uint32_t level, const std::string& content = "0123456789")
    {
        test::WriteFile(local / relPath, content);
        auto entry = std::make_unique<QueueEntry>();
        entry->InitFromPath(local / relPath, level);
        return entry;
    }

    bool Logged(const std::string& text) const
    {
        for (const auto& line : lines->Snapshot())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// ---- the walk through directories ----

TEST_F(UploadJobTest, EmptyRootAndTargetSendNoDirectoryCommandBeforeTheFirstFile)
{
    // Policies 1 and 1: overwrite existing files and create missing directories.
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    queue.push_back(Entry("top.txt", 0));
    j.ProcessQueue(queue, "", "");
    EXPECT_EQ(server->Calls, (Calls{"PUT /top.txt"}));
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_EQ(queue[0]->RemoteName, "top.txt");
    // OnQueueDone runs once per ProcessQueue.
    EXPECT_EQ(queueDone, 1);
}

TEST_F(UploadJobTest, WalksSubDirectoriesOnceEachAndCreatesMissingOnes)
{
    // /www/up exists, but pics and its subdirectories do not.
    server->AddDir("/www/up");
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    queue.push_back(Entry("top.txt", 0));
    queue.push_back(Entry("pics/a.jpg", 1));
    queue.push_back(Entry("pics/b.jpg", 1));
    queue.push_back(Entry("pics/2008/c.jpg", 2));
    queue.push_back(Entry("pics/2008/d.jpg", 2));
    queue.push_back(Entry("pics/2009/e.jpg", 2));
    queue.push_back(Entry("top2.txt", 0));
    // Root www and target up are entered one after the other before the first file.
    j.ProcessQueue(queue, "www", "up");

    // The job stays in a directory while consecutive entries share it, and goes back up one .. per
    // level before the next. A missing directory costs one failed CWD of the whole path, then the
    // component walk. For pics/2008 the walk finds pics and makes only 2008.
    EXPECT_EQ(server->Calls, (Calls{
                                "CWD www", "CWD up", "PUT /www/up/top.txt",
                                // missing: tried whole, then walked and created
                                "CWD pics", "CWD pics", "MKD pics", "CWD pics",
                                "PUT /www/up/pics/a.jpg", "PUT /www/up/pics/b.jpg",
                                // up one level, then down; only the missing part is created
                                "CWD ..", "CWD pics/2008", "CWD pics", "CWD 2008", "MKD 2008", "CWD 2008",
                                "PUT /www/up/pics/2008/c.jpg", "PUT /www/up/pics/2008/d.jpg",
                                "CWD ../..", "CWD pics/2009", "CWD pics", "CWD 2009", "MKD 2009", "CWD 2009",
                                "PUT /www/up/pics/2009/e.jpg",
                                "CWD ../..", "PUT /www/up/top2.txt"}));
    for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
    EXPECT_TRUE(Logged("New working directory \"pics/2008\" (was: \"pics\")"));
    // The count covers all seven entries, including the files in subdirectories.
    EXPECT_TRUE(Logged("Uploading 7 files..."));
    EXPECT_TRUE(Logged("Queue done."));
}

TEST_F(UploadJobTest, EntryDirectoriesAreTakenBelowTheTargetWhateverTheirSlashes)
{
    // All entry directories exist, and directory policy 2 would refuse to create any.
    server->AddDir("/t/img");
    server->AddDir("/t/x/y");
    server->AddDir("/t/b");
    UploadJob& j = MakeJob(1, 2);
    QueueEntryList queue;
    // A leading slash, doubled slashes, . and .., and a trailing slash are all normalised to a
    // path below t: img, x/y, b and img.
    const char* dirs[] = {"/img", "x//y/", "./a/../b/", "img/"};
    for (int n = 0; n < 4; ++n) {
        queue.push_back(Entry("f" + std::to_string(n) + ".txt", 0));
        queue.back()->RemoteDir = dirs[n];
    }
    j.ProcessQueue(queue, "", "t");
    // f3 goes back up from b and into img again, although f0 went there before: only the previous
    // entry's directory counts.
    EXPECT_EQ(server->Calls, (Calls{"CWD t", "CWD img", "PUT /t/img/f0.txt", "CWD ..", "CWD x/y", "PUT /t/x/y/f1.txt",
                                   "CWD ../..", "CWD b", "PUT /t/b/f2.txt", "CWD ..", "CWD img", "PUT /t/img/f3.txt"}));
}

TEST_F(UploadJobTest, DirectoryAboveTheTargetFailsThatEntryOnly)
{
    server->AddDir("/t");
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    queue.push_back(Entry("a.txt", 0));
    // ../up/ would lead out of the target t.
    queue.back()->RemoteDir = "../up/";
    queue.push_back(Entry("b.txt", 0));
    messageAnswers = {mb::IdIgnore};
    j.ProcessQueue(queue, "", "t");
    // No command at all is sent for a.txt, and Ignore lets b.txt go on.
    EXPECT_EQ(server->Calls, (Calls{"CWD t", "PUT /t/b.txt"}));
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("leads out of the target directory"), std::string::npos) << messages[0];
}

TEST_F(UploadJobTest, MissingTargetWithoutCreationCancelsTheUpload)
{
    // Directory policy 2: missing directories are neither created nor asked about.
    UploadJob& j = MakeJob(1, 2);
    QueueEntryList queue;
    queue.push_back(Entry("a.txt", 0));
    j.ProcessQueue(queue, "", "missing");
    EXPECT_EQ(server->Calls, (Calls{"CWD missing"}));
    EXPECT_TRUE(questions.empty());
    // A missing target ends the whole upload. The job is cancelled and disconnected, the entry
    // stays queued, and OnQueueDone is still called.
    EXPECT_TRUE(j.Cancelled());
    EXPECT_TRUE(server->Disconnected);
    EXPECT_TRUE(Logged("Upload cancelled."));
    EXPECT_EQ(queue[0]->Status, FileStatus::Queued);
    EXPECT_EQ(queueDone, 1);
}

TEST_F(UploadJobTest, MissingEntryDirectoryWithoutCreationFailsTheEntryAndEndsTheQueue)
{
    UploadJob& j = MakeJob(1, 2);
    QueueEntryList queue;
    queue.push_back(Entry("sub/a.txt", 1));
    queue.push_back(Entry("b.txt", 0));
    j.ProcessQueue(queue, "", "");
    // The failed entry ends the queue without a message, so b.txt is never tried.
    EXPECT_EQ(server->Calls, (Calls{"CWD sub"}));
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    EXPECT_EQ(queue[1]->Status, FileStatus::Queued);
    EXPECT_EQ(queueDone, 1);
}

TEST_F(UploadJobTest, DirectoryQuestionAndItsRememberedAnswer)
{
    struct Case {
        int answer;
        size_t questionsAsked;
        uint8_t policyAfter;
    } cases[] = {
        {1 | Remember, 1, 1},  // "Create", remembered: the second directory is created unasked
        {1, 2, 0},             // "Create" once: asked again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Reset();
        // Directory policy 0 asks. Both the target a/b and then sub are missing.
        UploadJob& j = MakeJob(1, 0);
        // The second answer is used only when the first was not remembered.
        answers = {c.answer, 1};
        QueueEntryList queue;
        queue.push_back(Entry("sub/a.txt", 1));
        j.ProcessQueue(queue, "", "a/b");
        EXPECT_EQ(questions.size(), c.questionsAsked);
        // A remembered Create becomes policy 1; a plain Create leaves policy 0.
        EXPECT_EQ(j.DirectoryPolicy(), c.policyAfter);
        EXPECT_TRUE(server->HasFile("/a/b/sub/a.txt"));
        ASSERT_FALSE(questions.empty());
        const Question& q = questions[0];
        EXPECT_EQ(q.Title, "Directory Not Found");
        EXPECT_EQ(q.Label, "Directory:");
        EXPECT_EQ(q.Name, "a/b");
        // Highest is the index of the last button, Create.
        EXPECT_EQ(q.Highest, 1);
        ASSERT_EQ(q.Buttons.size(), 2u);
        EXPECT_EQ(q.Buttons[0].Caption, "Cancel");
        EXPECT_EQ(q.Buttons[0].Answer, 2);
        EXPECT_EQ(q.Buttons[1].Caption, "Create");
        EXPECT_EQ(q.Buttons[1].Answer, 1);
        EXPECT_EQ(q.Text.rfind("The directory you are trying to upload files to does not exist", 0), 0u);
    }
}

TEST_F(UploadJobTest, DirectoryQuestionAnsweredCancelOrClosedLeavesTheQueueUntouched)
{
    // 2 is the Cancel button; 128 means the dialog was closed without a button.
    for (int answer : {2, 128}) {
        SCOPED_TRACE(answer);
        Reset();
        UploadJob& j = MakeJob(1, 0);
        answers = {answer};
        QueueEntryList queue;
        queue.push_back(Entry("a.txt", 0));
        j.ProcessQueue(queue, "", "pub");
        EXPECT_EQ(server->Calls, (Calls{"CWD pub"}));
        EXPECT_TRUE(Logged("Upload cancelled."));
        EXPECT_TRUE(Logged("Dialog result: " + std::to_string(answer)));
        EXPECT_EQ(queue[0]->Status, FileStatus::Queued);
        EXPECT_EQ(queueDone, 1);
    }
}

TEST_F(UploadJobTest, CreateDirectoriesWalksComponentByComponent)
{
    struct Case {
        const char* path;
        const char* existing;
        Calls calls;
        unsigned start;
    } cases[] = {
        {"a/b/c", "/a", {"CWD a", "CWD b", "MKD b", "CWD b", "MKD c", "CWD c"}, 1},
        {"/x/y", "/x", {"CWD /x", "CWD y", "MKD y", "CWD y"}, 2},
        {"./n", "/", {"CWD n", "MKD n", "CWD n"}, 3},
        {"a//b", "/", {"CWD a", "MKD a", "CWD a"}, 1},  // a doubled slash ends the walk
        {"/", "/", {}, 2},
    };
    // start is the 1-based position where the walk begins, past a leading / or ./. So /x/y gives
    // 2, ./n gives 3, and a/b/c gives 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Reset();
        server->AddDir(c.existing);
        UploadJob& j = MakeJob(1, 1);
        EXPECT_TRUE(j.CreateDirectories(c.path));
        // After one MKD the walk treats the rest as missing and makes each component without
        // trying CWD first. For a/b/c: CWD b fails, then MKD b, CWD b, MKD c, CWD c.
        EXPECT_EQ(server->Calls, c.calls);
        EXPECT_TRUE(Logged("Creating directory " + std::string(c.path) + " [I = " + std::to_string(c.start) + "]"));
    }
}

TEST_F(UploadJobTest, RefusedDirectoryCreationRaisesTheCreationError)
{
    // The fake refuses every MKD.
    server->RefuseMkd = true;
    UploadJob& j = MakeJob(1, 1);
    try {
        j.CreateDirectories("new");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), UploadErrors::DirectoryCreation);
    }
}

TEST_F(UploadJobTest, ChangeDirectoryTrimsTrailingSlashesAndSkipsEmptyPaths)
{
    server->AddDir("/up");
    UploadJob& j = MakeJob(1, 2);
    // An empty path sends nothing and counts as success.
    EXPECT_TRUE(j.ChangeDirectory(""));
    // Trailing slashes are dropped, but a lone / is kept.
    EXPECT_TRUE(j.ChangeDirectory("up///"));
    EXPECT_TRUE(j.ChangeDirectory("/"));
    EXPECT_EQ(server->Calls, (Calls{"CWD up", "CWD /"}));
}

TEST_F(UploadJobTest, RelativePathsAreCreatedOnlyAfterTheWarningIsAnsweredYes)
{
    struct Case {
        int answer;
        bool created;
    } cases[] = {{mb::IdNo, false}, {mb::IdYes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Reset();
        // The current directory is /base/here, so ../new means /base/new.
        server->AddDir("/base/here");
        server->Cwd = "/base/here";
        // Directory policy 1 creates without asking, but a path with .. still gets a warning
        // first.
        UploadJob& j = MakeJob(1, 1);
        messageAnswers = {c.answer};
        // No declines and returns false; Yes creates the directory.
        EXPECT_EQ(j.ChangeDirectory("../new"), c.created);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("The directory you are trying to create contains relative paths ('/../').", 0),
                  0u);
        EXPECT_EQ(server->Dirs.count("/base/new") > 0, c.created);
    }
}

TEST_F(UploadJobTest, AskingWithoutAnAnswererIsAnError)
{
    UploadJob& j = MakeJob(1, 0);
    // Policy 0 needs a question for the missing directory. With no answerer, that is an Error.
    j.OnAskQuestion = nullptr;
    EXPECT_THROW(j.ChangeDirectory("missing"), Error);
}

// ---- existing files ----

TEST_F(UploadJobTest, ExistingFilePolicies)
{
    // The local file holds 10 bytes; the remote one is given per case.
    struct Case {
        const char* what;
        int policy;
        const char* remote;
        bool canResume;
        int answer;            // -1: no question expected
        int kind;              // 0 without Resume, 1 with Resume
        Calls calls;           // CWD/MKD/PUT/RENAME
        const char* result;    // RemoteName; empty: not uploaded
        // ResumeOffset after the run. For a resumed upload it equals the remote file's length.
        int64_t resumeOffset;
        const char* skipLine;  // expected log line, or empty
    } cases[] = {
        {"overwrite", 1, "old", true, -1, 0, {"PUT /f.txt"}, "f.txt", 0, ""},
        {"rename old", 2, "old", true, -1, 0, {"RENAME f.txt f_001.txt", "PUT /f.txt"}, "f.txt", 0, ""},
        {"rename new", 3, "old", true, -1, 0, {"PUT /f_002.txt"}, "f_002.txt", 0, ""},
        {"resume", 4, "0123", true, -1, 0, {"PUT /f.txt RESUME"}, "f.txt", 4, ""},
        {"resume, same size", 4, "abcdefghij", true, 5, 0, {}, "", 0, "--- Skipping f.txt [overwrite = 5]"},
        {"resume, protocol cannot", 4, "0123", false, 1, 0, {"PUT /f.txt"}, "f.txt", 0, ""},
        {"do not upload", 128, "old", true, -1, 0, {}, "", 0, "--- Skipping f.txt [overwrite = 128]"},
        {"ask, resumable", 0, "0123", true, 4, 1, {"PUT /f.txt RESUME"}, "f.txt", 4, ""},
        {"ask, empty remote", 0, "", true, 1, 0, {"PUT /f.txt"}, "f.txt", 0, ""},
        {"ask, closed", 0, "old", true, 128, 1, {}, "", 0, "--- Skipping f.txt [overwrite = 128]"},
    };
    // When policy 4 cannot resume, because the sizes match or the protocol cannot, the job asks
    // instead. Resuming 0123 of the 10-byte file continues at offset 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        server->CanResume = c.canResume;
        server->Files["/f.txt"] = c.remote;
        // _001 is taken, so rename new must go on to _002.
        server->Files["/f_001.txt"] = "taken";
        // For rename old the _001 name is free and receives the old file.
        if (c.policy == 2) server->Files.erase("/f_001.txt");
        UploadJob& j = MakeJob(static_cast<uint8_t>(c.policy), 1);
        if (c.answer >= 0) answers = {c.answer};
        QueueEntryList queue;
        queue.push_back(Entry("f.txt", 0));
        j.ProcessQueue(queue, "", "");

        EXPECT_EQ(server->Calls, c.calls);
        EXPECT_EQ(queue[0]->RemoteName, c.result);
        // A skipped file is left in Uploading, not Done.
        EXPECT_EQ(queue[0]->Status, *c.result ? FileStatus::Done : FileStatus::Uploading);
        EXPECT_EQ(queue[0]->ResumeOffset.load(), c.resumeOffset);
        // Every case logs the existing file with its remote size in bytes.
        EXPECT_TRUE(Logged("File exists: f.txt - " + std::to_string(std::string(c.remote).size()) + "b"));
        if (*c.skipLine) {
            EXPECT_TRUE(Logged(c.skipLine));
            EXPECT_TRUE(Logged("File not uploaded."));
        }
        if (*c.result) {
            EXPECT_EQ(server->Files["/" + std::string(c.result)], "0123456789");
        }
        ASSERT_EQ(questions.size(), c.answer >= 0 ? 1u : 0u);
        if (c.answer >= 0) {
            // Across these cases, Resume is offered only when the remote file is non-empty and
            // shorter than the local one, and the protocol can resume.
            EXPECT_EQ(questions[0].Buttons.size(), c.kind == 1 ? 5u : 4u);
        }
        if (c.policy == 2) {
            EXPECT_EQ(server->Files["/f_001.txt"], "old");
            EXPECT_EQ(renamed, (RenameList{{"f.txt", "f_001.txt"}}));
        } else {
            EXPECT_TRUE(renamed.empty());
        }
    }
}

TEST_F(UploadJobTest, FileQuestionsCarryTheirButtonsInOrder)
{
    using B = std::vector<std::pair<std::string, int>>;
    struct Case {
        bool resumable;
        B buttons;
    } cases[] = {
        {false, {{"Skip", 5}, {"Overwrite", 1}, {"Rename Old", 2}, {"Rename New", 3}}},
        {true, {{"Skip", 5}, {"Overwrite", 1}, {"Resume", 4}, {"Rename Old", 2}, {"Rename New", 3}}},
    };
    for (const auto& c : cases) {
        Reset();
        // 0123 is shorter than the 10-byte local file and can be resumed; a file of equal length
        // cannot.
        server->Files["/f.txt"] = c.resumable ? "0123" : "0123456789";
        UploadJob& j = MakeJob(0, 1);
        // 5 skips the file.
        answers = {5};
        QueueEntryList queue;
        queue.push_back(Entry("f.txt", 0));
        j.ProcessQueue(queue, "", "");
        ASSERT_EQ(questions.size(), 1u);
        const Question& q = questions[0];
        EXPECT_EQ(q.Title, "File Exists");
        EXPECT_EQ(q.Label, "Filename:");
        EXPECT_EQ(q.Name, "f.txt");
        EXPECT_EQ(q.Highest, static_cast<int>(c.buttons.size()) - 1);
        EXPECT_EQ(q.Text.rfind("A file you are trying to upload already exists on the server.", 0), 0u);
        B got;
        for (const auto& b : q.Buttons) got.emplace_back(b.Caption, b.Answer);
        EXPECT_EQ(got, c.buttons);
        // The log records 1 or 0 for whether Resume was offered, followed by the file name.
        EXPECT_TRUE(Logged("Showing dialog... [" + std::string(c.resumable ? "1" : "0") + ": f.txt]"));
    }
}

TEST_F(UploadJobTest, RememberedSkipAppliesToLaterFilesButResumeDoesNot)
{
    struct Case {
        const char* remote;  // both files exist with this content
        int answer;
        size_t asked;
        uint8_t policyAfter;
        const char* secondLine;
    } cases[] = {
        {"old-content", 5 | Remember, 1, 5, "--- Skipping g.txt [overwrite = 5]"},
        {"0123", 4 | Remember, 2, 0, ""},
    };
    // A remembered Skip becomes policy 5, and g.txt is skipped unasked. A remembered Resume is not
    // kept, so the second file is asked about too and the policy stays 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Reset();
        server->Files["/f.txt"] = c.remote;
        server->Files["/g.txt"] = c.remote;
        UploadJob& j = MakeJob(0, 1);
        answers = {c.answer, c.answer};
        QueueEntryList queue;
        queue.push_back(Entry("f.txt", 0));
        queue.push_back(Entry("g.txt", 0));
        j.ProcessQueue(queue, "", "");
        EXPECT_EQ(questions.size(), c.asked);
        EXPECT_EQ(j.OverwritePolicy(), c.policyAfter);
        if (*c.secondLine) {
            EXPECT_TRUE(Logged(c.secondLine));
        }
    }
}

TEST_F(UploadJobTest, FindFreeNameNumbersBeforeTheExtension)
{
    server->Files["/photo_001.jpg"] = "x";
    UploadJob& j = MakeJob(1, 1);
    // photo_001.jpg is taken, so the numbering goes on to 002.
    EXPECT_EQ(j.FindFreeName("photo.jpg"), "photo_002.jpg");
    // Without an extension, the number goes at the end.
    EXPECT_EQ(j.FindFreeName("README"), "README_001");
    // Only the last extension is kept after the number.
    EXPECT_EQ(j.FindFreeName("a.tar.gz"), "a.tar_001.gz");
}

TEST_F(UploadJobTest, NoFreeNameAfter999IsAnErrorForThatFileOnly)
{
    server->Files["/photo.jpg"] = "old";
    // %.3d pads to three digits, so photo_001 to photo_999 are all taken.
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/photo_%.3d.jpg", n);
        server->Files[name] = "taken";
    }
    // Policy 3 renames the new file, which needs a free name.
    UploadJob& j = MakeJob(3, 1);
    messageAnswers = {mb::IdIgnore};
    QueueEntryList queue;
    queue.push_back(Entry("photo.jpg", 0));
    queue.push_back(Entry("next.txt", 0));
    j.ProcessQueue(queue, "", "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "An error occurred while uploading file photo.jpg: \r\n\r\n"
                           "Could not rename file - no free filename found");
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    EXPECT_EQ(queue[1]->Status, FileStatus::Done);
    EXPECT_EQ(server->Calls, (Calls{"PUT /next.txt"}));
    EXPECT_EQ(server->Files["/photo.jpg"], "old");
    EXPECT_TRUE(Logged("!! Exception Exception in ProcessQueueAction: Could not rename file - no free filename found"));
}

TEST_F(UploadJobTest, RefusedRenameNeverOverwritesTheExistingFile)
{
    server->Files["/f.txt"] = "precious";
    // The fake refuses every rename.
    server->RefuseRename = true;
    UploadJob& j = MakeJob(2, 1);
    messageAnswers = {mb::IdIgnore};
    QueueEntryList queue;
    queue.push_back(Entry("f.txt", 0));
    j.ProcessQueue(queue, "", "");
    // No PUT follows the refused rename, so the file that could not be moved aside is not
    // overwritten.
    EXPECT_EQ(server->Calls, (Calls{"RENAME f.txt f_001.txt"}));
    EXPECT_EQ(server->Files["/f.txt"], "precious");
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    EXPECT_TRUE(renamed.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("not overwritten"), std::string::npos) << messages[0];
}

// ---- errors, results, thumbnails ----

TEST_F(UploadJobTest, AbortRetryIgnoreAfterAFailedFile)
{
    struct Case {
        int answer;
        std::vector<FileStatus> status;
        size_t puts;
    } cases[] = {
        {mb::IdRetry, {FileStatus::Done, FileStatus::Done, FileStatus::Done}, 4},
        {mb::IdAbort, {FileStatus::Error, FileStatus::Queued, FileStatus::Queued}, 1},
        {mb::IdIgnore, {FileStatus::Error, FileStatus::Done, FileStatus::Done}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Reset();
        // The put of a.txt fails once.
        server->FailPuts["a.txt"] = 1;
        UploadJob& j = MakeJob(1, 1);
        messageAnswers = {c.answer};
        QueueEntryList queue;
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) queue.push_back(Entry(n, 0));
        j.ProcessQueue(queue, "", "");
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(queue[k]->Status, c.status[k]) << k;
        // Retry repeats a.txt and then uploads all three, giving 4 puts. Abort stops after the one
        // failed put with the rest still queued. Ignore marks a.txt and goes on, giving 3 puts.
        EXPECT_EQ(server->Calls.size(), c.puts);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "An error occurred while uploading file a.txt: \r\n\r\n"
                               "Lost connection to the server. Please try again.");
        EXPECT_EQ(queueDone, 1);
    }
}

TEST_F(UploadJobTest, MissingLocalFileIsReportedForThatEntry)
{
    UploadJob& j = MakeJob(1, 1);
    messageAnswers = {mb::IdIgnore};
    QueueEntryList queue;
    queue.push_back(Entry("gone.txt", 0));
    // The entry was made from the file, which is then deleted, so only the upload finds it
    // missing.
    std::remove((local / "gone.txt").c_str());
    j.ProcessQueue(queue, "", "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(UploadErrors::MissingLocalFile), std::string::npos);
    EXPECT_TRUE(server->Calls.empty());
}

// The user's language reaches every question and message of the job; its log stays English.
TEST_F(UploadJobTest, QuestionsAndMessagesComeInTheUsersLanguage)
{
    translation::Initialize(COBALTERN_LOCALE_DIR);
    translation::UseLanguage("de_DE");
    server->Files["/neu/f.txt"] = "0123456789";
    // Policy 0 for both: the missing neu and the existing f.txt are each asked about.
    UploadJob& j = MakeJob(0, 0);
    answers = {1, 5};  // create the directory, skip the existing file
    messageAnswers = {mb::IdIgnore};
    QueueEntryList queue;
    queue.push_back(Entry("f.txt", 0));
    queue.push_back(Entry("gone.txt", 0));
    std::remove((local / "gone.txt").c_str());
    j.ProcessQueue(queue, "", "neu");
    // Switched back before the assertions, since a failing ASSERT would return and leave German in
    // place for later tests.
    translation::UseLanguage("C");

    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].Title, "Verzeichnis nicht gefunden");
    EXPECT_EQ(questions[0].Label, "&Verzeichnis:");
    // Captions keep their & accelerator markers.
    EXPECT_EQ(questions[0].Buttons[1].Caption, "&Anlegen");
    EXPECT_EQ(questions[0].Text.rfind("Das Verzeichnis, in das Sie Dateien hochladen möchten,", 0), 0u);
    EXPECT_EQ(questions[1].Title, "Datei vorhanden");
    std::vector<std::string> captions;
    for (const auto& b : questions[1].Buttons) captions.push_back(b.Caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Ü&berspringen", "Übersc&hreiben", "&Alte umbenennen", "&Neue umbenennen"}));
    EXPECT_EQ(questions[1].Text.rfind("Eine Datei, die Sie hochladen möchten, ist auf dem Server bereits vorhanden.", 0), 0u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Beim Hochladen der Datei gone.txt ist ein Fehler aufgetreten: \r\n\r\n"
                           "Eine Datei, die Sie hochladen möchten, existiert nicht.");
    // The log line stays English although the dialog was German.
    EXPECT_TRUE(Logged("Showing dialog... [2: neu]"));
}

TEST_F(UploadJobTest, EntriesThatAreNotQueuedAreLeftAlone)
{
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    queue.push_back(Entry("done.txt", 0));
    // An entry already marked Done is passed over with a log line naming its status.
    queue[0]->SetResult(FileStatus::Done, "done.txt");
    j.ProcessQueue(queue, "", "");
    EXPECT_TRUE(server->Calls.empty());
    EXPECT_TRUE(Logged("File.Status = 3 is != 0"));
}

TEST_F(UploadJobTest, ProgressIsReportedForTheFileButNotForItsThumbnail)
{
    UploadJob& j = MakeJob(1, 1);
    std::vector<int64_t> seen;
    j.OnFileProgress = [&](QueueEntry& e) { seen.push_back(e.BytesDone); };
    QueueEntryList queue;
    queue.push_back(Entry("photo.jpg", 0, std::string(100, 'p')));
    // The 40-byte thumbnail goes up under ThumbName after the file.
    test::WriteFile(local / "thumbs/1/photo.jpg", std::string(40, 't'));
    queue[0]->ThumbState = ThumbStates::Made;
    queue[0]->ThumbPath = local / "thumbs/1/photo.jpg";
    queue[0]->ThumbName = "tn_photo.jpg";
    int done = 0;
    // OnFileDone runs once for the entry, which is already Done at that point.
    j.OnFileDone = [&](QueueEntry& e) {
        ++done;
        EXPECT_EQ(e.Status, FileStatus::Done);
    };
    j.ProcessQueue(queue, "", "");
    // taken up, then the two reports of the file; none of the thumbnail's
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 50, 100}));
    EXPECT_EQ(server->Calls, (Calls{"PUT /photo.jpg", "PUT /tn_photo.jpg"}));
    EXPECT_EQ(server->Files["/tn_photo.jpg"], std::string(40, 't'));
    EXPECT_EQ(queue[0]->ThumbState, ThumbStates::Uploaded);
    EXPECT_EQ(queue[0]->ThumbRemoteName, "tn_photo.jpg");
    EXPECT_EQ(queue[0]->RemoteName, "photo.jpg");
    // No result came from the server, so no address is recorded.
    EXPECT_TRUE(queue[0]->URL.empty());
    EXPECT_EQ(done, 1);
    // With no entry in progress, ReportProgress changes nothing and calls no callback.
    j.ReportProgress(7);  // outside a queue: no entry to update
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(UploadJobTest, FormServerResultsBecomeAddresses)
{
    // The fake returns these results for the named files. The scheme is accepted in either letter
    // case.
    server->Results["photo.jpg"] = "https://img.example/x/photo.jpg";
    server->Results["tn.jpg"] = "HTTP://img.example/x/tn.jpg";
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    queue.push_back(Entry("photo.jpg", 0));
    test::WriteFile(local / "t/tn.jpg", "t");
    queue[0]->ThumbState = ThumbStates::Made;
    // No ThumbName is set, so the thumbnail goes up under its file name, tn.jpg.
    queue[0]->ThumbPath = local / "t/tn.jpg";
    j.ProcessQueue(queue, "", "");
    EXPECT_EQ(queue[0]->URL, "https://img.example/x/photo.jpg");
    // A result that is an address replaces the remote name as well.
    EXPECT_EQ(queue[0]->RemoteName, "https://img.example/x/photo.jpg");
    EXPECT_EQ(queue[0]->ThumbURL, "HTTP://img.example/x/tn.jpg");
    EXPECT_EQ(queue[0]->ThumbRemoteName, "HTTP://img.example/x/tn.jpg");
}

// A result with control characters, white space or quotes is kept as the remote name only.
TEST_F(UploadJobTest, ResultsWithControlsBlanksOrQuotesAreNoAddresses)
{
    // Each is an address spoiled by one character: an escape sequence, a space, a double quote, a
    // single quote, a tab or DEL.
    const std::string results[] = {
        "http://img.example/a.jpg\x1b]52;c;aGk=\x07",
        "http://img.example/a b.jpg",
        "http://img.example/a.jpg\" onmouseover=\"x",
        "http://img.example/a.jpg'",
        "http://img.example/\ta.jpg",
        "http://img.example/a.jpg\x7f",
    };
    // There is no Reset between cases. Each builds a fresh job on the same server and checks only
    // its own entry.
    for (const auto& result : results) {
        SCOPED_TRACE(result);
        server->Results["a.jpg"] = result;
        UploadJob& j = MakeJob(1, 1);
        QueueEntryList queue;
        queue.push_back(Entry("a.jpg", 0));
        j.ProcessQueue(queue, "", "");
        EXPECT_EQ(queue[0]->Status, FileStatus::Done);
        EXPECT_EQ(queue[0]->URL, "");
        // The result is kept verbatim as the remote name, but no URL is made.
        EXPECT_EQ(queue[0]->RemoteName, result);
    }
}

TEST_F(UploadJobTest, RetryAfterAThumbnailFailureUploadsTheImageAgainWithTheQuestion)
{
    // Policy 0: the retry finds the image stored by the first attempt and asks about it.
    UploadJob& j = MakeJob(0, 1);
    QueueEntryList queue;
    queue.push_back(Entry("photo.jpg", 0));
    queue[0]->ThumbState = ThumbStates::Made;
    // The thumbnail file does not exist, so its upload fails after the image is stored.
    queue[0]->ThumbPath = local / "no-such-thumbnail.jpg";
    std::vector<ThumbStates> thumbStatesAtRetry;
    // Retry the first failure, then Ignore the second.
    messageAnswers = {mb::IdRetry, mb::IdIgnore};
    answers = {1};  // overwrite the image stored by the first attempt
    // Progress is reported when an entry is taken up, and the thumbnail state at each report is
    // kept.
    j.OnFileProgress = [&](QueueEntry& e) { thumbStatesAtRetry.push_back(e.ThumbState); };
    j.ProcessQueue(queue, "", "");
    EXPECT_EQ(server->Calls, (Calls{"PUT /photo.jpg", "PUT /photo.jpg"}));
    EXPECT_EQ(questions.size(), 1u);
    ASSERT_GE(thumbStatesAtRetry.size(), 2u);
    EXPECT_EQ(thumbStatesAtRetry[1], ThumbStates::Made);  // taken up again with the thumbnail waiting
    // After the ignored second failure, the entry stays in error although the image is on the
    // server.
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    EXPECT_EQ(messages[0], "An error occurred while uploading file photo.jpg: \r\n\r\nFile not found!");
}

TEST_F(UploadJobTest, CancelFromAnotherThreadDuringAPut)
{
    // The fake blocks inside the put of b.txt and sets PutBlocked.
    server->BlockPutOf = "b.txt";
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) queue.push_back(Entry(n, 0));
    std::thread worker([&] { j.ProcessQueue(queue, "", ""); });
    // PutBlocked is written by the worker thread, so it is read under the fake's mutex.
    EXPECT_TRUE(test::WaitFor([&] {
        std::lock_guard lock(server->Mutex);
        return server->PutBlocked;
    }));
    j.Cancel();
    worker.join();
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    // The interrupted file is Cancelled and the rest stay queued. A cancel asks no
    // Abort/Retry/Ignore question.
    EXPECT_EQ(queue[1]->Status, FileStatus::Cancelled);
    EXPECT_EQ(queue[2]->Status, FileStatus::Queued);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Logged("CANCEL"));
    EXPECT_TRUE(Logged("!! Exception Exception in ProcessQueueAction: Lost connection to the server."));
    EXPECT_EQ(queueDone, 1);
}

TEST_F(UploadJobTest, NamesWithLineBreaksNeverReachTheProtocol)
{
    UploadJob& j = MakeJob(1, 1);
    messageAnswers = {mb::IdIgnore, mb::IdIgnore};
    QueueEntryList queue;
    // A line break in a file name or in an entry's directory fails that entry before any command
    // is sent.
    queue.push_back(Entry("bad\nname.txt", 0));
    queue.push_back(Entry("ok.txt", 0));
    queue.back()->RemoteDir = "sub\r/";
    queue.push_back(Entry("fine.txt", 0));
    j.ProcessQueue(queue, "", "");
    // Names lists every name the protocol was given; none may hold CR or LF.
    for (const auto& name : server->Names) EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos) << name;
    EXPECT_EQ(server->Calls, (Calls{"PUT /fine.txt"}));
    ASSERT_EQ(messages.size(), 2u);
    // Messages show the line break escaped.
    EXPECT_NE(messages[0].find("\"bad\\nname.txt\" contains a line break"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("\"sub\\r\" contains a line break"), std::string::npos) << messages[1];
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    EXPECT_EQ(queue[1]->Status, FileStatus::Error);
    EXPECT_EQ(queue[2]->Status, FileStatus::Done);
}

TEST_F(UploadJobTest, TargetDirectoryWithALineBreakEndsTheUploadBeforeAnyCommand)
{
    server->AddDir("/www");
    UploadJob& j = MakeJob(1, 1);
    QueueEntryList queue;
    queue.push_back(Entry("a.txt", 0));
    // The root www is entered first. The target's line break is then refused before its CWD.
    j.ProcessQueue(queue, "www", "up\nDELE x");
    EXPECT_EQ(server->Calls, (Calls{"CWD www"}));
    EXPECT_TRUE(Logged("!! Exception Exception in ProcessQueue: The name \"up\\nDELE x\" contains a line break"));
    // The error ends the upload without a message. The entry stays queued, and OnQueueDone still
    // runs.
    EXPECT_EQ(queue[0]->Status, FileStatus::Queued);
    EXPECT_EQ(queueDone, 1);
}

// ---- connecting and the log ----

TEST_F(UploadJobTest, ConnectLogsTheOutcome)
{
    struct Case {
        ConnectResult code;
        const char* line;
    } cases[] = {{ConnectResult::Connected, "Connected."},
                 {ConnectResult::Failed, "NOT connected."},
                 {ConnectResult::LoginRefused, "NOT connected."}};
    for (const auto& c : cases) {
        Reset();
        // The fake's connect returns the case's result.
        server->ConnectResult = c.code;
        UploadJob& j = MakeJob(1, 1);
        FtpServer record;
        record.Description = "My server";
        EXPECT_EQ(j.Connect(record), c.code);
        // The job keeps a pointer to the record it connected with.
        EXPECT_EQ(j.Server(), &record);
        auto all = lines->Snapshot();
        // There are exactly two lines, the attempt and the outcome. A refused login logs like any
        // other failure.
        ASSERT_EQ(all.size(), 2u);
        EXPECT_NE(all[0].find("\tConnecting to \"My server\"..."), std::string::npos);
        EXPECT_NE(all[1].find(std::string("\t") + c.line), std::string::npos);
    }
}

TEST_F(UploadJobTest, LogLinesCarryTheTimeAndFollowTheLogSetting)
{
    bool logOn = false;
    int saves = 0;
    UploadJob& j = MakeJob(1, 1);
    // Logging starts switched off.
    j.LogEnabled = [&] { return logOn; };
    j.SaveLog = [&] { ++saves; };
    j.Log("info");
    j.Log("warning", 1);
    // Exception lines are kept even while logging is off, but the info and warning lines are
    // dropped.
    j.LogException(ConvertError("bad number"), "Ctx");
    j.LogException(std::runtime_error("plain"), "Ctx");
    logOn = true;
    // In Debug mode the log is saved after each kept line.
    j.Debug = true;
    j.Log("now kept", 0);
    auto all = lines->Snapshot();
    ASSERT_EQ(all.size(), 3u);
    // Every line starts with a date, a time and a tab.
    std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t.*)");
    for (const auto& line : all) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    EXPECT_NE(all[0].find("\t!! Exception EConvertError in Ctx: bad number"), std::string::npos);
    EXPECT_NE(all[1].find("\t!! Exception std::runtime_error in Ctx: plain"), std::string::npos);
    EXPECT_NE(all[2].find("\tnow kept"), std::string::npos);
    EXPECT_EQ(saves, 1);  // debug mode saves after each line
    // Destroying the job writes a closing line.
    job.reset();
    EXPECT_NE(lines->Snapshot().back().find("\t[TUpload.Destroy]"), std::string::npos);
}

TEST(UploadJobConstruction, UnknownProtocolIsRefused)
{
    // 99 is no known server kind, so the constructor throws.
    EXPECT_THROW(UploadJob(ServerKindOf(99), 1, 1), Error);
}

}  // namespace
}  // namespace cobaltern
