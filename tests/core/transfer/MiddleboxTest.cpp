// Uploads through a box between client and server that closes a connection in both directions as
// soon as one side half-closes it (as many NAT boxes, firewalls and load balancers do), and that
// may cut a data connection in the middle: every file arrives complete, or is reported as failed.
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "tests/support/FtpServers.h"
#include "tests/support/Middlebox.h"
#include "tests/support/QueueEntries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

using namespace cobaltern;
using namespace cobaltern::test;
using namespace std::chrono_literals;

namespace {

class UploadThroughMiddlebox : public ::testing::Test {
protected:
    TempDir local;
    TempDir config;
    FtpServer server;
    LogLines lines;
    std::unique_ptr<UploadJob> job;
    std::vector<std::string> done;      // OnFileDone
    std::vector<std::string> messages;  // OnMessage
    std::deque<int> answers;            // for OnMessage

    UploadJob& MakeJob(const AnyFtpServer& s, const Middlebox& box, int connections)
    {
        server.Description = "Test server";
        server.Hostname = "127.0.0.1";
        server.Port = box.Port();
        server.Username = s.User();
        server.Password = s.Password();
        server.UsePassiveMode = true;
        done.clear();
        messages.clear();
        job = std::make_unique<UploadJob>(ServerKind::Ftp, 1, 1);
        job->ParallelTransfers = connections;
        job->NetworkTimeout = 5s;  // a stalled transfer fails well within the time limit of Run
        job->Lines = &lines;
        job->ConfigDir = config.Path() + "/";
        job->TempDir = local.Path() + "/";
        job->OnFileDone = [this](QueueEntry& e) { done.push_back(e.FileName); };
        job->OnMessage = [this](const std::string& text, int, int) {
            messages.push_back(text);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected message: " << text;
                return mb::IdAbort;
            }
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        return *job;
    }

    // Runs the queue on a thread of its own; a queue still running after the time limit is
    // stopped and fails the test.
    void Run(QueueEntryList& queue, std::chrono::seconds limit = 60s)
    {
        std::promise<void> ended;
        auto finished = ended.get_future();
        std::thread worker([&] {
            job->ProcessQueue(queue, "", "t");
            ended.set_value();
        });
        if (finished.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the upload stalled";
            job->Cancel();
        }
        worker.join();
    }

    std::unique_ptr<QueueEntry> Entry(const std::string& relPath, const std::string& content)
    {
        return BinaryEntry(local, relPath, 0, content);
    }

    // Every file reported done is complete on the server, and only those are Done.
    void ExpectDoneMeansComplete(const QueueEntryList& queue, const std::string& remoteDir)
    {
        for (const auto& e : queue) {
            const bool reported = std::find(done.begin(), done.end(), e->FileName) != done.end();
            EXPECT_EQ(reported, e->Status == FileStatus::Done) << e->FileName;
            if (e->Status == FileStatus::Done) {
                const std::string remote = remoteDir + "/" + e->RemoteName;
                EXPECT_EQ(std::filesystem::file_size(remote), std::filesystem::file_size(e->LocalPath)) << e->FileName;
                EXPECT_TRUE(ReadFile(remote) == ReadFile(e->LocalPath)) << e->FileName;
            }
        }
    }
};

}  // namespace

// Small files go out whole and larger ones in part before the server's go-ahead would allow, the
// rest after it; the box then closes both directions at the client's half-close. Held: the box
// lets each data connection's bytes reach the server before the STOR that they belong to, which a
// server that takes a passive connection at once (pyftpdlib) reads as a client gone away.
TEST_F(UploadThroughMiddlebox, EveryFileArrivesComplete)
{
    struct Case {
        const char* name;
        FtpPeer peer;
        int connections;
        std::chrono::milliseconds hold;
    };
    const Case cases[] = {{"vsftpd, 1", FtpPeer::Vsftpd, 1, 0ms},
                          {"vsftpd, 2", FtpPeer::Vsftpd, 2, 0ms},
                          {"pyftpdlib, 1", FtpPeer::Pyftpdlib, 1, 0ms},
                          {"pyftpdlib, 2", FtpPeer::Pyftpdlib, 2, 0ms},
                          {"vsftpd, 2, held", FtpPeer::Vsftpd, 2, 50ms},
                          {"pyftpdlib, 1, held", FtpPeer::Pyftpdlib, 1, 50ms},
                          {"pyftpdlib, 2, held", FtpPeer::Pyftpdlib, 2, 50ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.peer == FtpPeer::Vsftpd && !VsftpdSkipReason().empty()) continue;
        AnyFtpServer ftp(c.peer);
        MiddleboxOptions options;
        options.HoldTransferCommands = c.hold;
        Middlebox box(ftp.Port(), options);
        UploadJob& j = MakeJob(ftp, box, c.connections);
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        QueueEntryList queue;
        // Sizes around what the socket takes at once.
        const size_t sizes[] = {0, 1, 1000, 16383, 16384, 16385, 70000};
        for (int i = 0; i < 24; ++i) {
            const size_t size = sizes[i % std::size(sizes)];
            queue.push_back(Entry("many/f" + std::to_string(i) + ".bin", RandomData(size, static_cast<unsigned>(i))));
        }
        queue.push_back(Entry("many/large.bin", RandomData(8 << 20, 99)));
        Run(queue);
        for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
        EXPECT_TRUE(messages.empty());
        EXPECT_GE(box.DataConnections(), static_cast<int>(queue.size()));
        ExpectDoneMeansComplete(queue, ftp.Root() + "/t");
    }
}

// A data connection the box cuts (both directions) after some bytes: the server sees a clean end
// and confirms the short file, so only the client can tell that the file did not arrive whole.
TEST_F(UploadThroughMiddlebox, ACutTransferIsReportedAndRetried)
{
    struct Case {
        const char* name;
        FtpPeer peer;
        int connections;
        size_t size;      // of the file that is cut
        int64_t cutAfter;
    };
    const Case cases[] = {{"vsftpd, small", FtpPeer::Vsftpd, 1, 12000, 4096},
                          {"vsftpd, large", FtpPeer::Vsftpd, 1, 4 << 20, 256 << 10},
                          {"pyftpdlib, small", FtpPeer::Pyftpdlib, 1, 12000, 4096},
                          {"pyftpdlib, large, 2", FtpPeer::Pyftpdlib, 2, 4 << 20, 256 << 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.peer == FtpPeer::Vsftpd && !VsftpdSkipReason().empty()) continue;
        AnyFtpServer ftp(c.peer);
        MiddleboxOptions options;
        options.CutDataAfter = c.cutAfter;
        options.Cuts = 1;
        Middlebox box(ftp.Port(), options);
        UploadJob& j = MakeJob(ftp, box, c.connections);
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        QueueEntryList queue;
        queue.push_back(Entry("cut/cut.bin", RandomData(c.size, 7)));
        for (int i = 0; i < 4; ++i)
            queue.push_back(Entry("cut/s" + std::to_string(i) + ".txt", "small " + std::to_string(i)));
        answers = {mb::IdRetry};
        Run(queue);
        EXPECT_EQ(box.CutConnections(), 1);
        EXPECT_EQ(messages.size(), 1u);
        for (const auto& m : messages) EXPECT_NE(m.find("An error occurred while uploading file cut.bin"), std::string::npos) << m;
        for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
        ExpectDoneMeansComplete(queue, ftp.Root() + "/t");
    }
}
