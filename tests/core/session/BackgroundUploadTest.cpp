// The upload worker thread over the fake protocol, with a dispatcher whose "main thread" is the
// test's own: how each upload ends (ReturnValue), Stop, questions and message boxes handed to the
// main thread and answered there, notifications arriving there, and destruction mid-question.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/platform/Dispatcher.h"
#include "core/platform/Error.h"
#include "tests/core/session/BackgroundUploadFixture.h"

namespace cobaltern {
namespace {

using namespace std::chrono_literals;
using test::BoxShown;
using Calls = std::vector<std::string>;

// A main thread for tests: posted calls wait in a queue until the test thread runs them.
class LoopDispatcher final : public Dispatcher {
public:
    // The call is queued under the lock, and the notification is sent after the lock is released
    // so that a waiting RunUntil can take the call at once.
    void Post(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(fn));
        }
        posted_.notify_all();
    }
    // Blocks the calling worker thread until the test thread runs fn inside RunUntil or
    // RunPending; if the test never runs the loop, Call never returns. m, cv and ran live in this
    // frame, which lasts because Call returns only after ran is set. ran is set under m, so the
    // wait cannot miss the notification.
    void Call(std::function<void()> fn) override
    {
        std::mutex m;
        std::condition_variable cv;
        bool ran = false;
        Post([&] {
            fn();
            std::lock_guard lock(m);
            ran = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ran; });
    }
    // Runs posted calls on this thread until the condition holds; false after the time-out. The
    // condition may also come true without a call (a worker blocking), so it is checked often.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::function<void()> next;
            {
                std::unique_lock lock(mutex_);
                // Waits at most 5 ms for a posted call and then checks done again, so a condition
                // that comes true without any call, such as a blocked worker, is still seen. The
                // predicate form also catches calls posted before the wait began.
                if (!posted_.wait_for(lock, 5ms, [&] { return !calls_.empty(); })) continue;
                next = std::move(calls_.front());
                calls_.pop_front();
            }
            // Runs outside the lock, so the call may itself Post, or the worker may Post
            // meanwhile, without a deadlock.
            next();
        }
        return true;
    }
    // Runs what is queued now.
    void RunPending()
    {
        // Keeps going until the queue is empty, including calls posted by the calls it runs, but
        // never waits for new ones.
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty()) return;
                next = std::move(calls_.front());
                calls_.pop_front();
            }
            next();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    // Guarded by mutex_; posted_ signals each addition.
    std::deque<std::function<void()>> calls_;
};

// One status text together with its kind, as OnStatusText reported it.
struct Status {
    std::string Text;
    StatusKind Code;
};

class ThreadedUploadTest : public test::UploadThreadFixture {
protected:
    LoopDispatcher mainLoop;
    // Taken at construction on the test thread, which is the only thread that runs mainLoop's
    // calls.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Status> statuses;
    std::vector<QueueEntry*> progressed;
    std::vector<QueueEntry*> done;
    std::vector<std::string> doneNames;  // RemoteName as the file-done handler saw it
    int handlersOffMainThread = 0;
    int handlersAfterTheEnd = 0;  // handler calls that saw ReturnValue already set
    std::unique_ptr<BackgroundUpload> worker;

    // Each call replaces the member worker, destroying the previous one, while the fixture keeps
    // every session alive. The handlers all go through seen, which reads the worker member when a
    // handler runs, so it checks the current worker's ReturnValue.
    BackgroundUpload& MakeWorker(const std::string& target = "")
    {
        worker = UploadThreadFixture::MakeWorker(mainLoop, target);
        auto seen = [this] {
            if (std::this_thread::get_id() != mainThread) ++handlersOffMainThread;
            // A handler running after ReturnValue has left Running means a notification arrived
            // after the end was reported.
            if (worker->ReturnValue() != UploadResult::Running) ++handlersAfterTheEnd;
        };
        worker->OnStatusText = [this, seen](const std::string& text, StatusKind code) {
            seen();
            statuses.push_back({text, code});
        };
        worker->OnFileProgress = [this, seen](QueueEntry& entry) {
            seen();
            progressed.push_back(&entry);
        };
        worker->OnFileDone = [this, seen](QueueEntry& entry) {
            seen();
            done.push_back(&entry);
            doneNames.push_back(entry.RemoteName);
        };
        return *worker;
    }

    // Runs the main loop until the worker has reported its end; returns the result.
    UploadResult RunToEnd()
    {
        // The worker's notifications only run inside RunUntil, on this thread. The result is
        // checked with EXPECT_TRUE so that the 20 s time-out fails the test instead of hanging; in
        // that case Running is returned.
        EXPECT_TRUE(mainLoop.RunUntil([&] { return worker->ReturnValue() != UploadResult::Running; }));
        return worker->ReturnValue();
    }

    bool StatusShown(const std::string& text, StatusKind code) const
    {
        for (const auto& s : statuses)
            if (s.Text == text && s.Code == code) return true;
        return false;
    }
};

// ---- how an upload ends ----

TEST_F(ThreadedUploadTest, ProcessedQueueReportsDoneOnlyAfterEveryNotificationReachedTheMainThread)
{
    QueueEntry& a = Queue("a.txt");
    // At level 1, RelativeDir is "pics/"; RemoteDir is set without the slash, and the fake server
    // needs /pics to exist for the CWD.
    QueueEntry& b = Queue("pics/b.jpg", 1);
    b.RemoteDir = "pics";
    server.AddDir("/pics");
    BackgroundUpload& w = MakeWorker();
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);

    EXPECT_EQ(handlersOffMainThread, 0);
    // Done appears only after every handler has run, so no handler may see an end result.
    EXPECT_EQ(handlersAfterTheEnd, 0);
    // The worker changes directory only for the entry in "pics"; the fake server records PUTs with
    // absolute paths.
    EXPECT_EQ(server.Calls, (Calls{"PUT /a.txt", "CWD pics", "PUT /pics/b.jpg"}));
    EXPECT_EQ(done, (std::vector<QueueEntry*>{&a, &b}));
    EXPECT_EQ(doneNames, (std::vector<std::string>{"a.txt", "b.jpg"}));
    // Each entry is reported when taken up; reports of one entry may arrive as one.
    EXPECT_NE(std::find(progressed.begin(), progressed.end(), &a), progressed.end());
    EXPECT_NE(std::find(progressed.begin(), progressed.end(), &b), progressed.end());
    EXPECT_TRUE(StatusShown("Login successful", StatusKind::Step));
    EXPECT_TRUE(StatusShown("Changing directory...", StatusKind::Step));
    EXPECT_TRUE(StatusShown("Changing directory to \"pics\"...", StatusKind::Step));
    EXPECT_TRUE(StatusShown("a.txt", StatusKind::File));
    ASSERT_FALSE(statuses.empty());
    // The last status is always an empty text of kind QueueEnd.
    EXPECT_EQ(statuses.back().Text, "");
    EXPECT_EQ(statuses.back().Code, StatusKind::QueueEnd);
    EXPECT_TRUE(Session().Renamed().empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Logged("Connecting to \"Test server\"..."));
    EXPECT_TRUE(Logged("[TUpload.Destroy]"));
}

TEST_F(ThreadedUploadTest, RenamedExistingFilesAreHandedOverWithTheResult)
{
    // With this Overwrite value both files already on the server are kept, and the uploads are
    // stored under new names that the session collects as pairs.
    cfg.Set(setting::Overwrite, 2);
    server.Files["/a.txt"] = "old";
    server.Files["/b.txt"] = "old";
    Queue("a.txt");
    Queue("b.txt");
    BackgroundUpload& w = MakeWorker();
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);
    EXPECT_EQ(Session().Renamed(), (RenameList{{"a.txt", "a_001.txt"}, {"b.txt", "b_001.txt"}}));
}

// A warning of the connection (TLS refused) is shown as a status text and handed over at the end.
TEST_F(ThreadedUploadTest, WarningsAreShownAndHandedOverWithTheResult)
{
    server.ConnectWarning = "The server refused TLS: the login and the files go unencrypted.";
    Queue("a.txt");
    BackgroundUpload& w = MakeWorker();
    // Shadows the fixture's member: this handler replaces the fixture's recorder for this worker,
    // so seen is not called here.
    std::vector<std::string> statuses;
    w.OnStatusText = [&](const std::string& text, StatusKind) { statuses.push_back(text); };
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);
    EXPECT_EQ(Session().Warnings(), std::vector<std::string>{server.ConnectWarning});
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), server.ConnectWarning), statuses.end());
}

TEST_F(ThreadedUploadTest, RefusedConnectionsAreShownOnTheMainThreadAndLeaveTheQueue)
{
    struct Case {
        ConnectResult code;
        const char* text;
    } cases[] = {
        {ConnectResult::Failed, "An unknown error occurred while connecting to the server."},
        {ConnectResult::Unreachable, "Could not connect to server: Server not found!"},
        {ConnectResult::LoginRefused, "Could not connect to server: Login failed!"},
    };
    // One entry serves every case, because a refused connection leaves it Queued.
    QueueEntry& a = Queue("a.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        boxes.clear();
        server.ConnectResult = c.code;
        // Every case makes a new worker, destroying the previous one; boxes is cleared so that
        // each case counts only its own.
        MakeWorker().Start();
        EXPECT_EQ(RunToEnd(), UploadResult::ConnectFailed);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, c.text);
        EXPECT_EQ(boxes[0].Type, mb::ErrorBox);
        EXPECT_EQ(boxes[0].Buttons, mb::Ok);
        // The box handler records the thread it runs on, so this shows the box went through the
        // dispatcher to the test thread.
        EXPECT_EQ(boxes[0].Thread, mainThread);
        EXPECT_TRUE(server.Calls.empty());
        EXPECT_EQ(a.Status, FileStatus::Queued);
        EXPECT_FALSE(StatusShown("Login successful", StatusKind::Step));
    }
}

TEST_F(ThreadedUploadTest, UnexpectedErrorsEndAsFatalWithTheirMessage)
{
    struct Case {
        const char* name;
        std::function<void(BackgroundUpload&)> arrange;
        std::string message;
        std::string logLine;
    } cases[] = {
        {"missing current server", [this](BackgroundUpload&) { cfg.Servers().CurrentId = 999; },
         "Could not load server with ID = 999!",
         "!! Upload failed with exception Exception: \"Could not load server with ID = 999!\""},
        {"protocol cannot start",
         [this](BackgroundUpload&) {
             // MakeProtocol runs when the worker starts, so this exception arrives before any
             // server call.
             Session().MakeProtocol = [](ProtocolHost&) -> std::unique_ptr<Protocol> {
                 throw Error(UploadErrors::ProgramMissing);
             };
         },
         UploadErrors::ProgramMissing,
         std::string("!! Upload failed with exception Exception: \"") + UploadErrors::ProgramMissing + "\""},
        {"debug question declined",
         [this](BackgroundUpload&) {
             Session().Choices.Debug = true;
             // Only the debug question is declined; the fatal-error box that follows is answered
             // OK.
             answerBox = [](const BoxShown& box) { return box.Text == "Debug enabled!" ? mb::IdCancel : mb::IdOk; };
         },
         "Operation aborted", "!! Upload failed with exception EAbort: \"Operation aborted\""},
    };
    QueueEntry& a = Queue("a.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Restores the current server, because the first case points it at 999 and cfg outlives
        // the cases.
        cfg.Servers().CurrentId = record->ID;
        BackgroundUpload& w = MakeWorker();
        // arrange runs after MakeWorker, so Session() is already this worker's session, and it
        // runs before Start.
        c.arrange(w);
        w.Start();
        EXPECT_EQ(RunToEnd(), UploadResult::Fatal);
        ASSERT_FALSE(boxes.empty());
        // back() is used because the debug case shows its question box before the error box.
        EXPECT_EQ(boxes.back().Text, "A fatal error occurred:\r\n\r\n" + c.message);
        EXPECT_EQ(boxes.back().Type, mb::ErrorBox);
        EXPECT_EQ(boxes.back().Buttons, mb::Ok);
        EXPECT_EQ(boxes.back().Thread, mainThread);
        EXPECT_TRUE(Logged(c.logLine));
        EXPECT_TRUE(server.Calls.empty());
        EXPECT_EQ(a.Status, FileStatus::Queued);
    }
}

TEST_F(ThreadedUploadTest, DebugModeAsksFirstAndThenSavesTheLogAsItGoes)
{
    cfg.Set(setting::Log, true);
    Queue("a.txt");
    BackgroundUpload& w = MakeWorker();
    Session().Choices.Debug = true;
    // Confirming the question lets the upload go on.
    answerBox = [](const BoxShown&) { return mb::IdOk; };
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Debug enabled!");
    EXPECT_EQ(boxes[0].Type, mb::Warning);
    EXPECT_EQ(boxes[0].Buttons, mb::Ok | mb::Cancel);
    EXPECT_TRUE(Logged("# Debug enabled!"));
    // Written during the run, without anyone asking for the log to be saved.
    EXPECT_NE(test::ReadFile(cfg.TempDir + "_log.txt").find("Queue done."), std::string::npos);
}

TEST_F(ThreadedUploadTest, TargetDirectoryStaysBelowTheRootDirectory)
{
    struct Case {
        const char* root;
        const char* target;
        Calls calls;
    } cases[] = {
        {"www", "/pub", {"CWD www", "CWD ./pub", "PUT /www/pub/a.txt"}},
        {"", "/pub", {"CWD /pub", "PUT /pub/a.txt"}},
        {"www", "pub", {"CWD www", "CWD pub", "PUT /www/pub/a.txt"}},
        {"www", "", {"CWD www", "PUT /www/a.txt"}},
    };
    // Cases one and three store the same remote path, /www/pub/a.txt; the expected calls show the
    // second upload going through under its own name.
    cfg.Set(setting::Overwrite, 1);
    server.AddDir("/www/pub");
    server.AddDir("/pub");
    Queue("a.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " + " + c.target);
        server.Calls.clear();
        server.Cwd = "/";
        // The previous case left the entry Done; setting it back to Queued makes each case upload
        // it again.
        queue[0]->Status = FileStatus::Queued;
        record->RootDir = c.root;
        MakeWorker(c.target).Start();
        EXPECT_EQ(RunToEnd(), UploadResult::Done);
        EXPECT_EQ(server.Calls, c.calls);
    }
}

// ---- Stop ----

TEST_F(ThreadedUploadTest, StopDuringATransferCancelsItsEntryAndEndsAsStopped)
{
    QueueEntry& a = Queue("a.txt");
    QueueEntry& b = Queue("b.txt");
    QueueEntry& c = Queue("c.txt");
    // The fake server holds the PUT of b.txt until the upload is stopped.
    server.BlockPutOf = "b.txt";
    BackgroundUpload& w = MakeWorker();
    w.Start();
    ASSERT_TRUE(mainLoop.RunUntil([&] {
        std::lock_guard lock(server.Mutex);
        // The condition comes true on the worker's side without any posted call, which is why
        // RunUntil checks it between waits.
        return server.PutBlocked;
    }));
    // Called from the test thread while the worker is blocked inside the PUT.
    w.Stop();
    EXPECT_EQ(RunToEnd(), UploadResult::Stopped);
    EXPECT_EQ(a.Status, FileStatus::Done);
    EXPECT_EQ(b.Status, FileStatus::Cancelled);
    // The entry that was never started stays Queued.
    EXPECT_EQ(c.Status, FileStatus::Queued);
    EXPECT_TRUE(Logged("CANCEL"));
    EXPECT_TRUE(boxes.empty());  // a failure caused by Stop is not shown
    EXPECT_EQ(handlersOffMainThread, 0);
}

TEST_F(ThreadedUploadTest, StopBeforeTheJobExistsStillCancelsIt)
{
    QueueEntry& a = Queue("a.txt");
    BackgroundUpload& w = MakeWorker();
    // Stop comes before Start, while the job does not exist yet; the request is kept and ends the
    // run before it connects.
    w.Stop();
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Stopped);
    EXPECT_TRUE(server.Calls.empty());
    EXPECT_EQ(a.Status, FileStatus::Queued);
    EXPECT_TRUE(Logged("Upload cancelled."));
}

TEST_F(ThreadedUploadTest, ErrorAfterStopIsOnlyLogged)
{
    Queue("a.txt");
    BackgroundUpload& w = MakeWorker();
    Session().Choices.Debug = true;
    // The user presses Stop while the debug question is open, then declines it.
    answerBox = [&](const BoxShown&) {
        // Runs on the test thread inside RunUntil, while the worker waits in Call for the answer.
        w.Stop();
        return mb::IdCancel;
    };
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Stopped);
    // Only the debug question is shown; the abort that follows the Stop is not shown as a fatal
    // error.
    EXPECT_EQ(boxes.size(), 1u);
    // The abort is logged as ignored rather than as a failed upload.
    EXPECT_TRUE(Logged("@@@ Ignored exception EAbort: \"Operation aborted\""));
    EXPECT_FALSE(Logged("!! Upload failed"));
}

// ---- questions ----

TEST_F(ThreadedUploadTest, QuestionsAreAnsweredOnTheMainThreadAndRememberedAnswersStand)
{
    server.Files["/a.txt"] = "old";
    server.Files["/b.txt"] = "old";
    QueueEntry& a = Queue("a.txt", 0, "a");  // not larger than the remote file: no resume
    QueueEntry& b = Queue("b.txt", 0, "b");
    struct Asked {
        std::string Title, Label, Name, Text;
        int Highest;
        std::vector<QuestionButton> Buttons;
        std::thread::id Thread;
    };
    std::vector<Asked> asked;
    BackgroundUpload& w = MakeWorker();
    w.ShowQuestion = [&](const std::string& title, const std::string& label, int highest,
                         const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text) {
        asked.push_back({title, label, name, text, highest, buttons, std::this_thread::get_id()});
        // Button 3 is "Rename New", as the check of Buttons[3] below shows. The log line "Dialog
        // result: 1027" is 3 | RememberAnswer, which puts the flag at 1024.
        return 3 | UploadJob::RememberAnswer;  // "Rename New", for the rest of the upload
    };
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);
    // The remembered answer also settles b.txt, so no second question is asked.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Thread, mainThread);
    EXPECT_EQ(asked[0].Title, "File Exists");
    EXPECT_EQ(asked[0].Label, "Filename:");
    EXPECT_EQ(asked[0].Name, "a.txt");
    EXPECT_EQ(asked[0].Highest, 3);
    ASSERT_EQ(asked[0].Buttons.size(), 4u);
    EXPECT_EQ(asked[0].Buttons[3].Caption, "Rename New");
    EXPECT_EQ(asked[0].Text.rfind("A file you are trying to upload already exists", 0), 0u);
    EXPECT_EQ(a.RemoteName, "a_001.txt");
    EXPECT_EQ(b.RemoteName, "b_001.txt");
    // The remote file keeps its old content; the new one was stored as a_001.txt.
    EXPECT_EQ(server.Files["/a.txt"], "old");
    EXPECT_TRUE(Logged("Dialog result: 1027"));
}

TEST_F(ThreadedUploadTest, AFailureWhileAskingFailsTheFileLikeAnyError)
{
    server.Files["/a.txt"] = "old";
    QueueEntry& a = Queue("a.txt", 0, "a");
    BackgroundUpload& w = MakeWorker();
    w.ShowQuestion = [](const std::string&, const std::string&, int, const std::vector<QuestionButton>&,
                        const std::string&, const std::string&) -> int { throw Error("The window is gone."); };
    // Ignore lets the upload go on past the failed file, so the run still ends Done.
    answerBox = [](const BoxShown&) { return mb::IdIgnore; };
    w.Start();
    EXPECT_EQ(RunToEnd(), UploadResult::Done);
    ASSERT_EQ(boxes.size(), 1u);
    // The message names the file, then gives CRLF twice and the exception's text.
    EXPECT_EQ(boxes[0].Text, "An error occurred while uploading file a.txt: \r\n\r\nThe window is gone.");
    EXPECT_EQ(boxes[0].Buttons, mb::Abort | mb::Retry | mb::Ignore);
    EXPECT_EQ(a.Status, FileStatus::Error);
    EXPECT_EQ(server.Files["/a.txt"], "old");
}

TEST_F(ThreadedUploadTest, DestroyedWhileAQuestionIsOpenTheWorkerEndsAndLateCallsAreDropped)
{
    server.Files["/a.txt"] = "old";
    QueueEntry& a = Queue("a.txt", 0, "a");
    Queue("b.txt");
    BackgroundUpload& w = MakeWorker();
    bool destroyed = false;
    // The window goes away while its question is still open, as when the program is ended
    // from outside during a modal loop.
    w.ShowQuestion = [&](const std::string&, const std::string&, int, const std::vector<QuestionButton>&,
                         const std::string&, const std::string&) {
        // Destroys the BackgroundUpload on the test thread while its worker thread waits for this
        // answer; w refers to the destroyed object from here on, and the test no longer uses it.
        worker.reset();
        destroyed = true;
        return 1;  // "Overwrite", too late to matter
    };
    w.Start();
    ASSERT_TRUE(mainLoop.RunUntil([&] { return destroyed; }));
    const size_t statusesBefore = statuses.size();
    // Anything the worker posted while it was ending must be dropped, so no status handler runs.
    mainLoop.RunPending();
    EXPECT_EQ(statuses.size(), statusesBefore);
    EXPECT_TRUE(Logged("CANCEL"));
    // The logged result is 128, not the 1 returned here, so the returned answer is not used.
    EXPECT_TRUE(Logged("Dialog result: 128"));
    EXPECT_EQ(server.Files["/a.txt"], "old");
    // No command reaches the fake server, so nothing is stored.
    EXPECT_EQ(server.Calls, Calls{});
    EXPECT_NE(a.Status, FileStatus::Done);
}

}  // namespace
}  // namespace cobaltern
