// Transfers on several connections against real servers on 127.0.0.1: a tree with
// sub-directories, existing files and the questions about them, a transfer whose connection is
// cut, Stop in the middle, and servers that refuse further logins.
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/ftp/FtpProtocol.h"
#include "tests/support/FtpServers.h"
#include "tests/support/QueueEntries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace cobaltern;
using namespace cobaltern::test;
using namespace std::chrono_literals;

namespace {

class ParallelUpload : public ::testing::Test {
protected:
    TempDir local;
    TempDir config;
    FtpServer server;
    LogLines lines;
    std::unique_ptr<UploadJob> job;
    std::thread::id jobThread;
    std::set<std::thread::id> callbackThreads;  // every thread a callback of the job ran on
    std::vector<std::string> done;              // OnFileDone, in order
    std::vector<std::string> messages;
    std::deque<int> answers;  // for OnMessage
    std::vector<std::string> questions;
    std::function<int(const std::string& name)> answerQuestion;

    AnyFtpServer Start(FtpPeer peer, const PyFtpOptions& options = {})
    {
        AnyFtpServer s(peer, options);
        server.Description = "Test server";
        server.Hostname = "127.0.0.1";
        server.Port = s.Port();
        server.Username = s.User();
        server.Password = s.Password();
        server.UsePassiveMode = true;
        return s;
    }

    UploadJob& MakeJob(int connections, uint8_t overwrite = 1)
    {
        job = std::make_unique<UploadJob>(ServerKind::Ftp, overwrite, 1);
        job->ParallelTransfers = connections;
        job->Lines = &lines;
        job->ConfigDir = config.Path() + "/";
        job->TempDir = local.Path() + "/";
        auto seen = [this] { callbackThreads.insert(std::this_thread::get_id()); };
        job->OnFileProgress = [seen](QueueEntry&) { seen(); };
        job->OnStatusText = [seen](const std::string&, StatusKind) { seen(); };
        job->OnFileDone = [this, seen](QueueEntry& e) {
            seen();
            done.push_back(e.FileName);
        };
        job->OnMessage = [this, seen](const std::string& text, int, int) {
            seen();
            messages.push_back(text);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected message: " << text;
                return mb::IdAbort;
            }
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        job->OnAskQuestion = [this, seen](const std::string&, const std::string&, int, const std::vector<QuestionButton>&,
                                          const std::string& name, const std::string&) {
            seen();
            questions.push_back(name);
            return answerQuestion ? answerQuestion(name) : AnswerCode(ExistingFileAnswer::Skip);
        };
        return *job;
    }

    // Runs the queue on a thread of its own, as the upload worker does, and notes that thread.
    void Run(QueueEntryList& queue, const std::string& root, const std::string& target)
    {
        std::thread worker([&] {
            jobThread = std::this_thread::get_id();
            job->ProcessQueue(queue, root, target);
        });
        worker.join();
    }

    std::unique_ptr<QueueEntry> Entry(const std::string& relPath, uint32_t level, const std::string& content)
    {
        return BinaryEntry(local, relPath, level, content);
    }

    // Log lines holding the text, from the line at index from on.
    size_t Count(const std::string& text, size_t from = 0) const
    {
        auto all = lines.Snapshot();
        return static_cast<size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                                 all.end(),
                                                 [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    // Every entry that is Done is complete on the server; every other one is not reported done.
    void ExpectNothingReportedDoneThatIsNotComplete(const QueueEntryList& queue, const std::string& remoteDir)
    {
        for (const auto& e : queue) {
            const bool reported = std::find(done.begin(), done.end(), e->FileName) != done.end();
            EXPECT_EQ(reported, e->Status == FileStatus::Done) << e->FileName;
            if (e->Status == FileStatus::Done) {
                EXPECT_TRUE(ReadFile(remoteDir + "/" + e->RemoteName) == ReadFile(e->LocalPath)) << e->FileName;
            }
            if (e->Status == FileStatus::Queued) {
                EXPECT_FALSE(std::filesystem::exists(remoteDir + "/" + e->FileName)) << e->FileName;
            }
        }
    }
};

}  // namespace

TEST_F(ParallelUpload, SendsATreeWithSubDirectoriesInQueueOrder)
{
    struct Case {
        const char* name;
        FtpPeer peer;
        int connections;
    };
    const Case cases[] = {{"vsftpd, 2", FtpPeer::Vsftpd, 2}, {"pyftpdlib, 2", FtpPeer::Pyftpdlib, 2},
                          {"pyftpdlib, 8", FtpPeer::Pyftpdlib, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.peer == FtpPeer::Vsftpd && !VsftpdSkipReason().empty()) continue;
        AnyFtpServer ftp = Start(c.peer);
        done.clear();
        callbackThreads.clear();
        UploadJob& j = MakeJob(c.connections);
        const size_t mark = lines.Count();
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        QueueEntryList queue;
        const char* paths[] = {"tree/a.txt", "tree/b.bin", "tree/one/c.txt", "tree/one/d.txt", "tree/one/two/e.bin",
                               "tree/one/two/f.txt", "tree/three/g.txt", "tree/h.txt"};
        unsigned seed = 1;
        for (const char* path : paths) {
            const std::string rel = path;
            const uint32_t level = static_cast<uint32_t>(std::count(rel.begin(), rel.end(), '/')) - 1;
            queue.push_back(Entry(rel, level, RandomData(seed % 2 ? 300000 : 4000, seed)));
            ++seed;
        }
        // A thumbnail goes after its picture, on the same connection, into the same directory.
        QueueEntry& picture = *queue[2];
        WriteFile(local / "thumb.bin", "small picture");
        picture.ThumbPath = local / "thumb.bin";
        picture.ThumbName = "c_thumb.txt";
        picture.ThumbState = ThumbStates::Made;
        Run(queue, "", "up/load");
        EXPECT_EQ(picture.ThumbState, ThumbStates::Uploaded);
        EXPECT_EQ(picture.ThumbRemoteName, "c_thumb.txt");
        EXPECT_EQ(ReadFile(ftp.Root() + "/up/load/one/c_thumb.txt"), "small picture");
        std::vector<std::string> names;
        for (const auto& e : queue) {
            EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
            names.push_back(e->FileName);
            EXPECT_TRUE(ReadFile(ftp.Root() + "/up/load/" + e->RemoteDir + e->FileName) == ReadFile(e->LocalPath))
                << e->FileName;
        }
        EXPECT_EQ(done, names);  // results come out in queue order
        // The callbacks keep one caller: the job's thread.
        EXPECT_EQ(callbackThreads, std::set<std::thread::id>{jobThread});
        // The deciding connection and at least one for the transfers.
        EXPECT_GE(Count("\tConnected.", mark), 2u);
        EXPECT_LE(Count("\tConnected.", mark), static_cast<size_t>(c.connections) + 1);
    }
}

TEST_F(ParallelUpload, ExistingFilesAreAskedAboutInQueueOrder)
{
    AnyFtpServer ftp = Start(FtpPeer::Pyftpdlib);
    const std::string dir = ftp.Root() + "/t";
    std::filesystem::create_directories(dir);
    for (const char* name : {"b.txt", "c.txt", "d.txt", "e.txt"}) WriteFile(dir + "/" + name, "old");

    // Each existing file gets its own answer, asked in the order of the queue.
    {
        UploadJob& j = MakeJob(2, AnswerCode(ExistingFileAnswer::Ask));
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        answerQuestion = [](const std::string& name) {
            if (name == "b.txt") return AnswerCode(ExistingFileAnswer::Skip);
            if (name == "c.txt") return AnswerCode(ExistingFileAnswer::RenameOld);
            if (name == "d.txt") return AnswerCode(ExistingFileAnswer::RenameNew);
            return AnswerCode(ExistingFileAnswer::Overwrite);
        };
        RenameList renamed;
        j.OnQueueDone = [&](const RenameList& r) { renamed = r; };
        QueueEntryList queue;
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"})
            queue.push_back(Entry(std::string("q1/") + name, 0, std::string("new ") + name));
        Run(queue, "", "t");
        EXPECT_EQ(questions, (std::vector<std::string>{"b.txt", "c.txt", "d.txt", "e.txt"}));
        EXPECT_EQ(queue[1]->Status, FileStatus::Uploading);  // skipped
        EXPECT_EQ(ReadFile(dir + "/b.txt"), "old");
        EXPECT_EQ(ReadFile(dir + "/c.txt"), "new c.txt");
        EXPECT_EQ(ReadFile(dir + "/c_001.txt"), "old");
        EXPECT_EQ(ReadFile(dir + "/d.txt"), "old");
        EXPECT_EQ(ReadFile(dir + "/d_001.txt"), "new d.txt");
        EXPECT_EQ(queue[3]->RemoteName, "d_001.txt");
        EXPECT_EQ(ReadFile(dir + "/e.txt"), "new e.txt");
        EXPECT_EQ(renamed, (RenameList{{"c.txt", "c_001.txt"}}));
        EXPECT_EQ(done, (std::vector<std::string>{"a.txt", "c.txt", "d.txt", "e.txt", "f.txt"}));
    }

    // A remembered answer stands for the files after it: one question only.
    {
        questions.clear();
        done.clear();
        UploadJob& j = MakeJob(2, AnswerCode(ExistingFileAnswer::Ask));
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        answerQuestion = [](const std::string&) {
            return AnswerCode(ExistingFileAnswer::RenameNew) + UploadJob::RememberAnswer;
        };
        QueueEntryList queue;
        for (const char* name : {"a.txt", "e.txt", "f.txt"})
            queue.push_back(Entry(std::string("q2/") + name, 0, name));  // shorter: no resume
        Run(queue, "", "t");
        EXPECT_EQ(questions, std::vector<std::string>{"a.txt"});
        for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
        EXPECT_EQ(ReadFile(dir + "/a_001.txt"), "a.txt");
        EXPECT_EQ(ReadFile(dir + "/e_001.txt"), "e.txt");
        EXPECT_EQ(ReadFile(dir + "/f_001.txt"), "f.txt");
    }

    // Two entries for one remote name: the second is decided only once the first is on the
    // server, so it is asked about, as on one connection.
    {
        questions.clear();
        done.clear();
        UploadJob& j = MakeJob(2, AnswerCode(ExistingFileAnswer::Ask));
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        answerQuestion = [](const std::string&) { return AnswerCode(ExistingFileAnswer::RenameNew); };
        QueueEntryList queue;
        const std::string big = RandomData(3 * 1024 * 1024, 5);
        queue.push_back(Entry("q3/x/same.bin", 0, big));
        queue.push_back(Entry("q3/y/same.bin", 0, "second"));
        for (auto& e : queue) e->RemoteDir.clear();
        Run(queue, "", "t");
        EXPECT_EQ(questions, std::vector<std::string>{"same.bin"});
        EXPECT_TRUE(ReadFile(dir + "/same.bin") == big);
        EXPECT_EQ(ReadFile(dir + "/same_001.bin"), "second");
    }
}

TEST_F(ParallelUpload, ACutTransferIsAskedAboutAndGoesAsAnswered)
{
    struct Case {
        const char* name;
        int answer;
        FileStatus bigStatus;
    };
    const Case cases[] = {{"Retry", mb::IdRetry, FileStatus::Done},
                          {"Ignore", mb::IdIgnore, FileStatus::Error},
                          {"Abort", mb::IdAbort, FileStatus::Error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PyFtpOptions options;
        options.Faults = {"drop-stor"};
        options.DropAfter = 256 * 1024;
        AnyFtpServer ftp = Start(FtpPeer::Pyftpdlib, options);
        std::filesystem::create_directories(ftp.Root() + "/t");
        done.clear();
        messages.clear();
        UploadJob& j = MakeJob(2);
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        QueueEntryList queue;
        // Only the big file passes the server's limit, so its transfer is the one cut.
        queue.push_back(Entry("cut/big.bin", 0, RandomData(4 * 1024 * 1024, 3)));
        for (int i = 0; i < 6; ++i)
            queue.push_back(Entry("cut/s" + std::to_string(i) + ".txt", 0, "small " + std::to_string(i)));
        answers = {c.answer};
        Run(queue, "", "t");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("An error occurred while uploading file big.bin"), std::string::npos);
        EXPECT_EQ(queue[0]->Status, c.bigStatus);
        if (c.answer != mb::IdAbort) {
            for (size_t i = 1; i < queue.size(); ++i) EXPECT_EQ(queue[i]->Status, FileStatus::Done);
        }
        ExpectNothingReportedDoneThatIsNotComplete(queue, ftp.Root() + "/t");
    }
}

TEST_F(ParallelUpload, StopInTheMiddleLeavesEveryFileCompleteOrReported)
{
    for (FtpPeer peer : {FtpPeer::Vsftpd, FtpPeer::Pyftpdlib}) {
        SCOPED_TRACE(peer == FtpPeer::Vsftpd ? "vsftpd" : "pyftpdlib");
        if (peer == FtpPeer::Vsftpd && !VsftpdSkipReason().empty()) continue;
        AnyFtpServer ftp = Start(peer);
        done.clear();
        UploadJob& j = MakeJob(2);
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        // A small file, then two huge ones that keep both other connections busy, small ones that
        // the deciding connection sends meanwhile, and a huge one that waits for a connection.
        QueueEntryList queue;
        for (int i = 0; i < 8; ++i) {
            const bool huge = i == 1 || i == 2 || i == 7;
            queue.push_back(Entry("stop/f" + std::to_string(i) + (huge ? ".huge" : ".txt"), 0, "content " + std::to_string(i)));
            if (huge) {
                // Sparse: long to send, cheap to make.
                std::filesystem::resize_file(queue.back()->LocalPath, uintmax_t(4) << 30);
                queue.back()->Size = int64_t(4) << 30;
            }
        }
        std::atomic<bool> first{false}, second{false};
        job->OnFileProgress = [&](QueueEntry& e) {
            if (e.BytesDone > 0 && &e == queue[1].get()) first = true;
            if (e.BytesDone > 0 && &e == queue[2].get()) second = true;
        };
        job->OnFileDone = [&](QueueEntry& e) { done.push_back(e.FileName); };
        auto smallOnesArrived = [&] {
            for (size_t i = 3; i < 7; ++i)
                if (ReadFile(ftp.Root() + "/" + queue[i]->FileName) != "content " + std::to_string(i)) return false;
            return true;
        };
        std::thread worker([&] { j.ProcessQueue(queue, "", ""); });
        ASSERT_TRUE(WaitFor([&] { return first && second && smallOnesArrived(); }, 30s));
        j.Cancel();
        worker.join();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(queue[0]->Status, FileStatus::Done);  // complete before Stop: reported
        EXPECT_EQ(queue[1]->Status, FileStatus::Cancelled);
        EXPECT_EQ(queue[2]->Status, FileStatus::Cancelled);
        for (size_t i = 3; i < 7; ++i) EXPECT_EQ(queue[i]->Status, FileStatus::Done) << i;
        EXPECT_EQ(queue[7]->Status, FileStatus::Queued);  // decided, never started
        ExpectNothingReportedDoneThatIsNotComplete(queue, ftp.Root());
    }
}

TEST_F(ParallelUpload, RefusedFurtherLoginsLeaveTheUploadToTheConnectionsThatWork)
{
    struct Case {
        const char* fault;
        int connections;
    };
    // One login per address: the deciding connection sends every file itself. Two: one more.
    const Case cases[] = {{"connections-per-ip-1", 3}, {"connections-per-ip-2", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        PyFtpOptions options;
        options.Faults = {c.fault};
        AnyFtpServer ftp = Start(FtpPeer::Pyftpdlib, options);
        done.clear();
        // The server's start-up probe may still count as a connection for a moment.
        ASSERT_TRUE(WaitFor([&] { return MakeJob(c.connections).Connect(server) == ConnectResult::Connected; }));
        const size_t mark = lines.Count();
        QueueEntryList queue;
        for (int i = 0; i < 6; ++i)
            queue.push_back(Entry("limit/f" + std::to_string(i) + ".txt", 0, RandomData(100000, static_cast<unsigned>(i))));
        Run(queue, "", "");
        for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Count("Another connection to the server could not be made", mark), 1u);
        ExpectNothingReportedDoneThatIsNotComplete(queue, ftp.Root());
    }
}

TEST_F(ParallelUpload, ALoneFileGoesOnTheDecidingConnection)
{
    // Another login would only make it wait.
    AnyFtpServer ftp = Start(FtpPeer::Pyftpdlib);
    std::filesystem::create_directories(ftp.Root() + "/t");
    UploadJob& j = MakeJob(2);
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    QueueEntryList queue;
    queue.push_back(Entry("alone/one.bin", 0, RandomData(300000, 5)));
    // Entries behind it that are not to be sent (failed before) do not count.
    queue.push_back(Entry("alone/failed.bin", 0, "x"));
    queue.back()->Status = FileStatus::Error;
    Run(queue, "", "t");
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_TRUE(messages.empty());
    ExpectNothingReportedDoneThatIsNotComplete(queue, ftp.Root() + "/t");
    const auto commands = ftp.pyftpd->Commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("USER ", 0) == 0; }), 1);
}

TEST_F(ParallelUpload, AConnectionLostOrStuckWhileEnteringTheTargetLeavesTheOthersToSend)
{
    struct Case {
        const char* fault;
        size_t refusedLines;  // "could not be made" lines
    };
    // Lost: every further connection is cut at its first CWD, so the deciding connection sends
    // everything. Stuck: one of the two never gets its CWD answered; the other sends everything
    // and the stuck one is ended with the job.
    const Case cases[] = {{"drop-later-cwd", 1}, {"hang-third-cwd", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        PyFtpOptions options;
        options.Faults = {c.fault};
        AnyFtpServer ftp = Start(FtpPeer::Pyftpdlib, options);
        std::filesystem::create_directories(ftp.Root() + "/t");
        done.clear();
        UploadJob& j = MakeJob(2);
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        const size_t mark = lines.Count();
        QueueEntryList queue;
        for (int i = 0; i < 6; ++i)
            queue.push_back(Entry("lost/f" + std::to_string(i) + ".txt", 0, RandomData(50000, static_cast<unsigned>(i))));
        Run(queue, "", "t");
        for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Count("Another connection to the server could not be made", mark), c.refusedLines);
        ExpectNothingReportedDoneThatIsNotComplete(queue, ftp.Root() + "/t");
    }
}

namespace {

// The FTP protocol, noting what other connections of the job say they stored.
class NotedFtp : public FtpProtocol {
public:
    struct Note {
        std::string Name;
        int64_t Size;
        bool operator==(const Note&) const = default;
    };
    NotedFtp(ProtocolHost& host, std::mutex& mutex, std::vector<Note>& notes)
        : FtpProtocol(host), mutex_(mutex), notes_(notes)
    {
    }
    void StoredElsewhere(const Protocol& by, const std::string& name, int64_t size) override
    {
        EXPECT_NE(&by, this);
        std::lock_guard lock(mutex_);
        notes_.push_back({name, size});
    }

private:
    std::mutex& mutex_;
    std::vector<Note>& notes_;
};

}  // namespace

// The deciding connection learns of every file another connection stored, before the job settles
// it, so that what it knows of the server stays right: the size for a binary transfer, unknown
// (-1) for text mode and for a transfer that failed.
TEST_F(ParallelUpload, TheDecidingConnectionLearnsWhatTheOthersStored)
{
    // Too large for the deciding connection to send itself; only the cut file reaches the cut.
    const size_t size = UploadJob::SmallTransfer + 1;
    PyFtpOptions options;
    options.Faults = {"drop-stor"};
    options.DropAfter = static_cast<long long>(size) + 256 * 1024;
    AnyFtpServer ftp = Start(FtpPeer::Pyftpdlib, options);
    std::mutex mutex;
    std::vector<NotedFtp::Note> notes;
    job = std::make_unique<UploadJob>(
        [&](ProtocolHost& host) { return std::make_unique<NotedFtp>(host, mutex, notes); }, 1, 1);
    job->ParallelTransfers = 2;
    job->Lines = &lines;
    std::vector<std::string> noted;  // the notes the job had when each file was settled
    job->OnFileDone = [&](QueueEntry& e) {
        std::lock_guard lock(mutex);
        const bool found = std::any_of(notes.begin(), notes.end(), [&](const auto& n) { return n.Name == e.RemoteName; });
        if (found) noted.push_back(e.FileName);
    };
    job->OnMessage = [](const std::string&, int, int) { return mb::IdIgnore; };
    ASSERT_EQ(job->Connect(server), ConnectResult::Connected);
    QueueEntryList queue;
    queue.push_back(Entry("n/cut.bin", 0, RandomData(2 * size, 8)));
    queue.push_back(Entry("n/binary.bin", 0, RandomData(size, 9)));
    queue.push_back(Entry("n/text.txt", 0, std::string(size, 'x')));
    queue[2]->TransferType = TransferMode::Ascii;
    job->ProcessQueue(queue, "", "");
    EXPECT_EQ(queue[0]->Status, FileStatus::Error);
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    EXPECT_EQ(notes, (std::vector<NotedFtp::Note>{{"binary.bin", static_cast<int64_t>(size)}, {"cut.bin", -1}, {"text.txt", -1}}));
    EXPECT_EQ(noted, (std::vector<std::string>{"binary.bin", "text.txt"}));
}
