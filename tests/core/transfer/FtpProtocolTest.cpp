// The FTP protocol of the upload job, driven through UploadJob against real servers on 127.0.0.1:
// connect results, the queue over every TLS mode, the certificate question and its memory,
// resume, a dropped connection and Retry, cancelling, listing and the debug trace.
#include "core/transfer/ftp/FtpProtocol.h"

#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/ftp/FtpClient.h"
#include "tests/support/FtpServers.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/QueueEntries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <random>
#include <thread>

using namespace cobaltern;
using namespace cobaltern::test;
using namespace std::chrono_literals;

namespace {

// Drives one UploadJob at a time against a local server: server is the record the job connects
// with, lines collects the job's log, and messages and answers record and reply to the job's
// message boxes.
class UploadFtp : public ::testing::Test {
protected:
    // Source of the queue entries and also the job's TempDir, where the debug trace file is
    // written.
    TempDir local;
    // The job's ConfigDir; the trusted certificate list trustedcerts is written here.
    TempDir config;
    FtpServer server;
    // Owned by the fixture, not the job, which only gets a raw pointer, so the log outlives
    // job.reset() and can be checked after the job has ended.
    std::unique_ptr<LogLines> lines = std::make_unique<LogLines>();
    std::vector<std::string> messages;
    std::deque<int> answers;  // for OnMessage, in order
    std::unique_ptr<UploadJob> job;

    // tls is the job's TLS mode number: 0 plain, 1 used with the implicit-TLS server, 2 and 3 with
    // the explicit one, and 3 also connects unencrypted to a plain server, with a warning.
    void Point(int port, const std::string& user, const std::string& password, uint8_t tls = 0, bool passive = true)
    {
        server.Description = "Test server";
        server.Hostname = "127.0.0.1";
        server.Port = port;
        server.Username = user;
        server.Password = password;
        server.UseTLS = tls;
        server.UsePassiveMode = passive;
    }

    // A new job, with a fresh log when asked (the old job goes first: it logs as it ends).
    UploadJob& MakeJob(uint8_t overwrite = 1, uint8_t directory = 1, bool freshLog = false)
    {
        job.reset();
        // Without a fresh log, Logged would also match lines written by earlier jobs of the same
        // test.
        if (freshLog) lines = std::make_unique<LogLines>();
        job = std::make_unique<UploadJob>(ServerKind::Ftp, overwrite, directory);
        job->Lines = lines.get();
        job->ConfigDir = config.Path() + "/";
        job->TempDir = local.Path() + "/";
        // Every message box comes through here: its text is recorded and the next queued answer
        // returned; with no answer left the test fails and the job gets IdAbort.
        job->OnMessage = [this](const std::string& text, int, int) {
            messages.push_back(text);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected message: " << text;
                return mb::IdAbort;
            }
            int a = answers.front();
            answers.pop_front();
            return a;
        };
        return *job;
    }

    // relPath is relative to the local temp dir, and level is passed on unchanged.
    std::unique_ptr<QueueEntry> Entry(const std::string& relPath, uint32_t level, const std::string& content)
    {
        return BinaryEntry(local, relPath, level, content);
    }

    // Substring search over every log line so far, so a check can match part of a longer line.
    bool Logged(const std::string& text) const
    {
        auto all = lines->Snapshot();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

}  // namespace

TEST_F(UploadFtp, ConnectResults)
{
    // One pyftpdlib server serves every case; only the port, login and stored login change.
    PyFtpServer ftp;
    struct Case {
        const char* name;
        int port;
        std::string user;
        std::string password;
        std::string storedLogin;  // encrypted login kept while the logins are locked
        ConnectResult expected;
        const char* logged;
    };
    // "nothing listening" points at FreePort() instead of the server, so the TCP connect fails and
    // the result is Unreachable, not LoginRefused.
    const Case cases[] = {
        {"login", ftp.Port(), ftp.User(), ftp.Password(), "", ConnectResult::Connected, "Connected."},
        {"wrong password", ftp.Port(), ftp.User(), "wrong", "", ConnectResult::LoginRefused,
         "!! Exception EFtpReplyError in Connect: 530"},
        {"nothing listening", FreePort(), ftp.User(), "x", "", ConnectResult::Unreachable,
         "!! Exception ESocketError in Connect:"},
        {"no login", ftp.Port(), "", "", "", ConnectResult::LoginRefused, UploadErrors::NoLogin},
        {"logins locked", ftp.Port(), "", "", "0123ABCD", ConnectResult::LoginRefused, UploadErrors::LoginsLocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Point(c.port, c.user, c.password);
        // Both stored fields get the same value: with an empty user, a non-empty one gives
        // LoginsLocked and an empty one gives NoLogin.
        server.StoredU = server.StoredP = c.storedLogin;
        // A fresh job and log per case, so Logged sees only this attempt.
        UploadJob& j = MakeJob(1, 1, true);
        EXPECT_EQ(j.Connect(server), c.expected);
        // Locked logins are not even tried.
        EXPECT_EQ(Logged("Connecting to FTP server: " + c.user + "@127.0.0.1:" + std::to_string(c.port) +
                         " -- Passive = True; UseTLS = 0; ProxyType = 0"),
                  c.storedLogin.empty());
        EXPECT_TRUE(Logged(c.logged));
        // Every case also logs a summary line, picked by whether the result is Connected.
        EXPECT_TRUE(Logged(c.expected == ConnectResult::Connected ? "Connected." : "NOT connected."));
    }
}

TEST_F(UploadFtp, UploadsAQueueOverEveryTlsMode)
{
    // Skipped where vsftpd cannot run; the reason is shown with the skip.
    if (auto reason = VsftpdSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    // SSL_CERT_FILE makes the TLS library trust the test CA for this scope, so no certificate
    // question comes up; with no answers queued, one would fail the test.
    ScopedEnv trust("SSL_CERT_FILE", Certificates().CaFile);
    VsftpdServer plain;
    VsftpdOptions explicitOptions;
    explicitOptions.Tls = VsftpdTls::Explicit;
    VsftpdServer explicitTls(explicitOptions);
    VsftpdOptions implicitOptions;
    implicitOptions.Tls = VsftpdTls::Implicit;
    VsftpdServer implicitTls(implicitOptions);
    struct Case {
        VsftpdServer& ftp;
        uint8_t tls;
        bool passive;
        bool encrypted;
    };
    // The plain server is used with modes 0 and 3 and both data modes, the explicit-TLS server
    // with 2 and 3, and the implicit one with 1.
    const Case cases[] = {{plain, 0, true, false},      {plain, 0, false, false},      {plain, 3, true, false},
                          {explicitTls, 2, true, true}, {explicitTls, 3, false, true}, {implicitTls, 1, true, true}};
    // 2,097,157 bytes, just over 2 MiB.
    std::string big = RandomData(2 * 1024 * 1024 + 5, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tls) + (c.passive ? " passive" : " active"));
        Point(c.ftp.Port(), c.ftp.User(), c.ftp.Password(), c.tls, c.passive);
        UploadJob& j = MakeJob(1, 1, true);
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        EXPECT_EQ(Logged("FTPS enabled!"), c.encrypted);
        EXPECT_EQ(Logged("The server refused TLS"), c.tls != 0 && !c.encrypted);
        // Asking the plain server for TLS in mode 3 still connects, logs the refusal and leaves
        // exactly one warning; every other case leaves none.
        EXPECT_EQ(j.Warnings().size(), c.tls != 0 && !c.encrypted ? 1u : 0u);
        QueueEntryList queue;
        queue.push_back(Entry("set/big.bin", 0, big));
        queue.push_back(Entry("set/sub/Grüße 日本.txt", 1, "text"));
        // Level 0 puts set/big.bin directly into up/load, and level 1 keeps one folder, so
        // set/sub/... lands in up/load/sub/....
        j.ProcessQueue(queue, "/", "up/load");
        for (const auto& e : queue) EXPECT_EQ(e->Status, FileStatus::Done) << e->FileName;
        EXPECT_TRUE(ReadFile(c.ftp.Root() + "/up/load/big.bin") == big);
        EXPECT_EQ(ReadFile(c.ftp.Root() + "/up/load/sub/Grüße 日本.txt"), "text");
        std::vector<std::string> dirs;
        // After changing into the target, ListDirectories must return only the created subfolder,
        // not the uploaded file.
        ASSERT_TRUE(j.ChangeDirectory("/up/load"));
        j.ListDirectories(dirs);
        EXPECT_EQ(dirs, std::vector<std::string>{"sub"});
        // The plain server serves three cases, so the uploaded tree is removed before the next
        // one.
        std::filesystem::remove_all(c.ftp.Root() + "/up");
    }
}

TEST_F(UploadFtp, AnUntrustedCertificateIsAskedAboutAndRemembered)
{
    if (auto reason = VsftpdSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    VsftpdOptions options;
    options.Tls = VsftpdTls::Explicit;
    VsftpdServer ftp(options);
    Point(ftp.Port(), ftp.User(), ftp.Password(), 2);
    const std::string fingerprint = Certificates().Fingerprint;

    // First connect: the question is answered No, so Connect fails and nothing is remembered.
    answers = {mb::IdNo};
    EXPECT_EQ(MakeJob().Connect(server), ConnectResult::Failed);
    ASSERT_EQ(messages.size(), 1u);
    // The question shows the server certificate's fingerprint.
    EXPECT_NE(messages[0].find(fingerprint), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(config / "trustedcerts"));
    EXPECT_EQ(ftp.Log().find("USER"), std::string::npos);  // no login was attempted

    answers = {mb::IdYes};
    EXPECT_EQ(MakeJob().Connect(server), ConnectResult::Connected);
    // One line per trusted server: host:port, a blank, the fingerprint, a newline.
    EXPECT_EQ(ReadFile(config / "trustedcerts"), "127.0.0.1:" + std::to_string(ftp.Port()) + " " + fingerprint + "\n");
    // The file is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(config / "trustedcerts").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Cleared so the check below sees only this third connect, which has no answers queued.
    messages.clear();
    EXPECT_EQ(MakeJob().Connect(server), ConnectResult::Connected);
    EXPECT_TRUE(messages.empty());  // remembered: not asked again

    // Another certificate was trusted for this server before: the question says it changed and
    // shows both; trusting the new one replaces the old.
    const std::string key = "127.0.0.1:" + std::to_string(ftp.Port());
    const std::string old = "AA:BB:CC:DD";
    // The same host:port is stored with a different fingerprint, after an entry for another host
    // that must survive.
    WriteFile(config / "trustedcerts", "other.example:21 11:22\n" + key + " " + old + "\n");
    answers = {mb::IdNo};
    EXPECT_EQ(MakeJob().Connect(server), ConnectResult::Failed);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 checks that the message starts with this warning text.
    EXPECT_EQ(messages[0].rfind("WARNING - POTENTIAL SECURITY BREACH! The certificate of the server " + key +
                                    " has changed since you trusted it",
                                0),
              0u)
        << messages[0];
    EXPECT_NE(messages[0].find("Previously trusted: " + old), std::string::npos);
    EXPECT_NE(messages[0].find("SHA-256 fingerprint: " + fingerprint), std::string::npos);
    answers = {mb::IdYes};
    EXPECT_EQ(MakeJob().Connect(server), ConnectResult::Connected);
    // The other host's line stays first, and this server's line is rewritten with the new
    // fingerprint.
    EXPECT_EQ(ReadFile(config / "trustedcerts"), "other.example:21 11:22\n" + key + " " + fingerprint + "\n");
}

TEST_F(UploadFtp, ResumesFromTheRemoteSize)
{
    PyFtpServer ftp;
    std::string data = RandomData(3 * 1024 * 1024, 11);
    // The server already holds the first 1,000,000 bytes of the 3,145,728-byte file.
    WriteFile(ftp.Root() + "/part.bin", data.substr(0, 1000000));
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob(4);  // resume when the remote file is shorter
    int64_t firstProgress = -1;
    // Records the first nonzero progress as an absolute position: bytes sent in this transfer plus
    // its start offset, so 1,000,000 + n for a first chunk of n bytes.
    j.OnFileProgress = [&](QueueEntry& e) {
        if (firstProgress < 0 && e.BytesDone > 0) firstProgress = e.BytesDone + e.ResumeOffset;
    };
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    QueueEntryList queue;
    queue.push_back(Entry("part.bin", 0, data));
    j.ProcessQueue(queue, "", "");
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_TRUE(ReadFile(ftp.Root() + "/part.bin") == data);
    EXPECT_EQ(queue[0]->ResumeOffset, 1000000);
    EXPECT_GT(firstProgress, 1000000);  // the bar starts at the remote size
    EXPECT_TRUE(Logged("part.bin: Uploading as part.bin, starting at byte 1000000"));
    auto commands = ftp.Commands();
    // The resumed transfer is an APPE of the same name.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "APPE part.bin"), commands.end());
}

TEST_F(UploadFtp, WithoutSizeEveryFileIsNew)
{
    PyFtpOptions options;
    // SIZE gets no usable answer, and with a single name no listing is made, so the job cannot
    // learn that a.txt exists.
    options.Faults = {"no-size"};
    PyFtpServer ftp(options);
    WriteFile(ftp.Root() + "/a.txt", "old content");
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob(0);  // would ask if it knew the file existed
    // Any question fails the test; the return value only lets the job go on.
    j.OnAskQuestion = [](auto&&...) -> int {
        ADD_FAILURE() << "no question expected";
        return 128;
    };
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    QueueEntryList queue;
    queue.push_back(Entry("a.txt", 0, "new"));
    j.ProcessQueue(queue, "", "");
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_EQ(ReadFile(ftp.Root() + "/a.txt"), "new");
}

TEST_F(UploadFtp, ADroppedConnectionIsAnErrorAndRetryReconnects)
{
    PyFtpOptions options;
    options.Faults = {"drop-stor"};
    // The server drops the data connection after 131,072 bytes of the 4 MiB upload.
    options.DropAfter = 128 * 1024;
    PyFtpServer ftp(options);
    std::filesystem::create_directories(ftp.Root() + "/target");
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob(1);
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    std::string data = RandomData(4 * 1024 * 1024, 12);
    QueueEntryList queue;
    queue.push_back(Entry("d.bin", 0, data));
    // The one error box is answered Retry, which reconnects and sends the file again.
    answers = {mb::IdRetry};
    j.ProcessQueue(queue, "", "target");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("An error occurred while uploading file d.bin"), std::string::npos);
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_TRUE(ReadFile(ftp.Root() + "/target/d.bin") == data);  // back in the same directory
    EXPECT_TRUE(Logged("reconnecting"));
}

TEST_F(UploadFtp, CancelDuringAnUploadEndsTheQueue)
{
    PyFtpServer ftp;
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob(1);
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    QueueEntryList queue;
    queue.push_back(Entry("huge.bin", 0, ""));
    std::filesystem::resize_file(local / "huge.bin", uintmax_t(4) << 30);  // sparse: cheap to read
    // The entry was built from empty content, so Size is set to the resized file's 4,294,967,296
    // bytes.
    queue[0]->Size = int64_t(4) << 30;
    queue.push_back(Entry("after.txt", 0, "x"));
    std::atomic<bool> started{false};
    // Set on the first progress with bytes sent, once data is flowing.
    j.OnFileProgress = [&](QueueEntry& e) {
        if (e.BytesDone > 0) started = true;
    };
    // ProcessQueue runs on its own thread so this thread can call Cancel while the transfer
    // blocks.
    std::thread worker([&] { j.ProcessQueue(queue, "", ""); });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }, 20s));
    j.Cancel();
    worker.join();
    EXPECT_EQ(queue[0]->Status, FileStatus::Cancelled);
    // Cancel ends the whole queue: the second entry is never started and no error box is shown.
    EXPECT_EQ(queue[1]->Status, FileStatus::Queued);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(ftp.Root() + "/after.txt"));
}

namespace {

// Whether a TCP connection of this process's host to 127.0.0.1:port waits for the SYN's answer.
bool ConnectingTo(int port)
{
    // Each line after the header lists an IPv4 socket; the header never matches the pattern below.
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char want[16];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote == want && state == "02") return true;  // SYN_SENT
    }
    return false;
}

}  // namespace

// Cancel (Stop, Ctrl-C) ends a connection attempt in every phase at once, not after the time-out.
TEST_F(UploadFtp, CancelEndsEveryPhaseOfConnecting)
{
    struct Case {
        const char* mode;
        uint8_t tls;
        const char* reached;  // the server's event once the phase is under way
    };
    // full-backlog reaches no server event, so the test waits until the client's SYN is pending in
    // /proc/net/tcp instead; both TLS cases wait until AUTH TLS has arrived.
    const Case cases[] = {
        {"full-backlog", 0, nullptr},  // the TCP connect: the server's queue is full
        {"silent", 0, "accepted"},     // the greeting
        {"silent-after-auth", 2, "command AUTH TLS"},
        {"silent-handshake", 2, "command AUTH TLS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        HostileFtpServer hostile(c.mode);
        Point(hostile.Port(), "user", "password", c.tls);
        UploadJob& j = MakeJob(1, 1, true);
        // launch::async runs Connect on another thread, where it blocks until cancelled.
        auto connect = std::async(std::launch::async, [&] { return j.Connect(server); });
        if (c.reached)
            ASSERT_TRUE(hostile.WaitForEvent(c.reached));
        else
            ASSERT_TRUE(WaitFor([&] { return ConnectingTo(hostile.Port()); }));
        auto start = std::chrono::steady_clock::now();
        j.Cancel();
        // Waiting at most 10 s keeps a stuck Connect from hanging the test; the real bound is the
        // 5 s after Cancel checked below.
        ASSERT_EQ(connect.wait_for(10s), std::future_status::ready);
        EXPECT_NE(connect.get(), ConnectResult::Connected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

TEST_F(UploadFtp, RefusedDirectoryAndRenameCommandsAreFalse)
{
    PyFtpOptions options;
    // The server refuses MKD and the rename commands.
    options.Faults = {"refuse-mkd", "refuse-rename"};
    PyFtpServer ftp(options);
    WriteFile(ftp.Root() + "/x.txt", "x");
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob();
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    auto& protocol = j.ActiveProtocol();
    // Refused ChangeDir, MakeDir and Rename come back as false, and the 550 reply is logged.
    EXPECT_FALSE(protocol.ChangeDir("missing"));
    EXPECT_FALSE(protocol.MakeDir("new"));
    EXPECT_FALSE(protocol.Rename("x.txt", "y.txt"));
    EXPECT_TRUE(Logged("!! Exception EFtpReplyError in Ordner: 550"));
    // The connection stays usable after the refusals: existence and size still answer, x.txt being
    // 1 byte.
    EXPECT_TRUE(protocol.FileExists("x.txt"));
    EXPECT_EQ(protocol.FileSize("x.txt"), 1);
    EXPECT_FALSE(protocol.FileExists("none.txt"));
}

TEST_F(UploadFtp, DebugTraceHidesThePassword)
{
    PyFtpServer ftp;
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob();
    // Debug makes the job write an FTP command trace, Cobaltern_FTP.txt in its TempDir.
    j.Debug = true;
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    QueueEntryList queue;
    queue.push_back(Entry("t.txt", 0, "t"));
    j.ProcessQueue(queue, "", "");
    // The job is destroyed before the trace is read, since it logs as it ends.
    job.reset();
    std::string trace = ReadFile(local / "Cobaltern_FTP.txt");
    EXPECT_NE(trace.find("> USER tester"), std::string::npos);
    // PASS is written as ***, and the password appears nowhere in the trace.
    EXPECT_NE(trace.find("> PASS ***"), std::string::npos);
    EXPECT_NE(trace.find("> STOR t.txt"), std::string::npos);
    EXPECT_NE(trace.find("< 226"), std::string::npos);
    EXPECT_EQ(trace.find(ftp.Password()), std::string::npos);
    EXPECT_EQ(std::filesystem::status(local / "Cobaltern_FTP.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(Logged("True"));
}

namespace {

// Counts the command lines of a server's record that begin with the word.
size_t CountCommands(const std::vector<std::string>& commands, const std::string& word)
{
    // rfind(word, 0) == 0 is a prefix test, so "APPE big.bin" counts only that name while "SIZE"
    // counts every SIZE.
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
        return c.rfind(word, 0) == 0;
    }));
}

}  // namespace

// One listing per directory answers whether files exist; the job's own uploads and renames keep
// it right, and a file another client created is found once the job enters the directory anew.
TEST_F(UploadFtp, TheListingAnswersLikeSizeWouldOnRealServers)
{
    const bool haveVsftpd = VsftpdSkipReason().empty();
    // vsftpd is optional here: without it only pyftpdlib runs.
    std::unique_ptr<VsftpdServer> vsftpd = haveVsftpd ? std::make_unique<VsftpdServer>() : nullptr;
    PyFtpServer pyftpd;
    struct Server {
        const char* name;
        std::string root;
        int port;
        std::string user, password;
        PyFtpServer* recorder;  // where the commands can be counted
    };
    std::vector<Server> servers = {{"pyftpdlib", pyftpd.Root(), pyftpd.Port(), pyftpd.User(), pyftpd.Password(), &pyftpd}};
    if (vsftpd)
        servers.push_back({"vsftpd", vsftpd->Root(), vsftpd->Port(), vsftpd->User(), vsftpd->Password(), nullptr});
    for (const auto& s : servers) {
        SCOPED_TRACE(s.name);
        std::filesystem::create_directories(s.root + "/d");
        std::filesystem::create_directories(s.root + "/e");
        WriteFile(s.root + "/d/old.txt", "old");
        WriteFile(s.root + "/d/.hidden", "h");  // vsftpd leaves it out of listings
        // Hands the tree to the vsftpd login user; the pyftpdlib case skips this.
        if (!s.recorder) ASSERT_EQ(std::system(("chown -R " + s.user + " '" + s.root + "'").c_str()), 0);
        Point(s.port, s.user, s.password);
        // Every existing file asks a question, answered in queue order: old.txt overwritten,
        // first.txt old renamed, first.txt new renamed, .hidden skipped, other.txt overwritten;
        // any later question skips.
        UploadJob& j = MakeJob(AnswerCode(ExistingFileAnswer::Ask), 1, true);
        std::vector<std::string> asked;
        std::deque<int> replies = {AnswerCode(ExistingFileAnswer::Overwrite), AnswerCode(ExistingFileAnswer::RenameOld),
                                   AnswerCode(ExistingFileAnswer::RenameNew), AnswerCode(ExistingFileAnswer::Skip),
                                   AnswerCode(ExistingFileAnswer::Overwrite)};
        j.OnAskQuestion = [&](const std::string&, const std::string&, int, const auto&, const std::string& name,
                              const std::string&) {
            asked.push_back(name);
            if (replies.empty()) return AnswerCode(ExistingFileAnswer::Skip);
            int answer = replies.front();
            replies.pop_front();
            return answer;
        };
        QueueEntryList queue;
        auto add = [&](const std::string& dir, const std::string& name, const std::string& content) {
            // The index prefix keeps local paths apart, since first.txt is queued three times;
            // RemoteDir then picks d or e.
            queue.push_back(Entry(std::to_string(queue.size()) + "/" + name, 1, content));
            queue.back()->RemoteDir = dir;
        };
        add("d", "first.txt", "1");
        add("d", "old.txt", "new old");
        add("d", "first.txt", "1b");  // found by this job's own upload: first.txt -> first_001.txt
        add("d", "first.txt", "1c");  // first_001.txt is taken by that rename: first_002.txt
        add("d", ".hidden", "h2");
        add("e", "x.txt", "x");
        add("d", "other.txt", "o");  // another client creates it while the job is in e
        // Once x.txt in e is done, a second client stores the 6-byte "theirs" as /d/other.txt,
        // after the job has left d.
        j.OnFileDone = [&](QueueEntry& e) {
            if (e.FileName != "x.txt") return;
            FtpClient other;
            FtpConnectOptions o;
            o.Host = "127.0.0.1";
            o.Port = s.port;
            o.Username = s.user;
            o.Password = s.password;
            other.Connect(o);
            other.Login();
            other.ChangeDir("/d");
            WriteFile(local / "other-client.txt", "theirs");
            other.Store(local / "other-client.txt", 0, "other.txt", false);
            other.Disconnect();
        };
        ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
        j.ProcessQueue(queue, "", "");
        // The skipped .hidden is left in Uploading status; all others end Done.
        for (const auto& e : queue) EXPECT_EQ(e->Status, e->FileName == ".hidden" ? FileStatus::Uploading : FileStatus::Done) << e->FileName;
        EXPECT_EQ(asked, (std::vector<std::string>{"old.txt", "first.txt", "first.txt", ".hidden", "other.txt"}));
        // old.txt's 3 bytes come from the server, first.txt's 1 byte is the job's own first
        // upload, and other.txt's 6 bytes are found after d is entered again.
        EXPECT_TRUE(Logged("File exists: old.txt - 3b"));
        EXPECT_TRUE(Logged("File exists: first.txt - 1b"));
        EXPECT_TRUE(Logged("File exists: other.txt - 6b"));
        EXPECT_TRUE(Logged("--> Renaming first.txt to first_001.txt."));
        EXPECT_EQ(ReadFile(s.root + "/d/old.txt"), "new old");
        // RenameOld moved the first upload aside to first_001.txt and stored 1b under the name;
        // RenameNew stored 1c as first_002.txt.
        EXPECT_EQ(ReadFile(s.root + "/d/first.txt"), "1b");
        EXPECT_EQ(ReadFile(s.root + "/d/first_001.txt"), "1");
        EXPECT_EQ(ReadFile(s.root + "/d/first_002.txt"), "1c");
        // .hidden keeps its old content, and other.txt holds this job's "o" after Overwrite.
        EXPECT_EQ(ReadFile(s.root + "/d/.hidden"), "h");
        EXPECT_EQ(ReadFile(s.root + "/d/other.txt"), "o");
        if (s.recorder) {
            auto commands = s.recorder->Commands();
            // d is listed once, at its second name; a directory entered anew starts with SIZE again.
            EXPECT_EQ(CountCommands(commands, "MLSD") + CountCommands(commands, "LIST"), 1u);
            // first.txt, x.txt, other.txt; pyftpdlib lists .hidden, vsftpd would be asked about it.
            EXPECT_EQ(CountCommands(commands, "SIZE"), 3u);
            // TYPE is expected once for the whole run, not once per transfer.
            EXPECT_EQ(CountCommands(commands, "TYPE"), 1u);
        }
    }
}

// A cut upload leaves its name to SIZE again, so that resuming starts at the server's real size.
TEST_F(UploadFtp, AfterACutUploadResumeSeesThePartialSize)
{
    PyFtpOptions options;
    options.Faults = {"drop-stor"};
    options.DropAfter = 128 * 1024;
    PyFtpServer ftp(options);
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob(AnswerCode(ExistingFileAnswer::Resume));
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    std::string data = RandomData(4 * 1024 * 1024, 13);
    QueueEntryList queue;
    queue.push_back(Entry("a.txt", 0, "a"));
    queue.push_back(Entry("big.bin", 0, data));  // the second name: the directory is listed
    // The error box is answered Retry; the cut upload left big.bin's size unknown, so SIZE is
    // asked again and resuming starts at what actually arrived.
    answers = {mb::IdRetry};
    j.ProcessQueue(queue, "", "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(queue[1]->Status, FileStatus::Done);
    EXPECT_TRUE(ReadFile(ftp.Root() + "/big.bin") == data);
    auto commands = ftp.Commands();
    EXPECT_EQ(CountCommands(commands, "MLSD"), 1u);
    // Exactly one APPE, for the retry.
    EXPECT_EQ(CountCommands(commands, "APPE big.bin"), 1u);
    EXPECT_GT(queue[1]->ResumeOffset, 0);
    // ResumeOffset is atomic, hence load().
    EXPECT_TRUE(Logged("big.bin: Uploading as big.bin, starting at byte " + std::to_string(queue[1]->ResumeOffset.load())));
}

// A refused STOR is reported with the server's own reply, at once, and the connection goes on
// with the next file.
TEST_F(UploadFtp, ARefusedStoreIsReportedAndTheNextFileGoesOn)
{
    if (auto reason = VsftpdSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    VsftpdServer ftp;
    std::filesystem::create_directories(ftp.Root() + "/ro");
    // Read and execute but no write for group and others; vsftpd answers STOR there with 553.
    std::filesystem::permissions(ftp.Root() + "/ro", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
    Point(ftp.Port(), ftp.User(), ftp.Password());
    UploadJob& j = MakeJob(1);
    ASSERT_EQ(j.Connect(server), ConnectResult::Connected);
    const std::string big = RandomData(3 * 1024 * 1024, 14);
    QueueEntryList queue;
    auto add = [&](const std::string& dir, const std::string& name, const std::string& content) {
        queue.push_back(Entry(std::to_string(queue.size()) + "/" + name, 1, content));
        queue.back()->RemoteDir = dir;
    };
    add("ro", "small.txt", "small");
    add("ro", "big.bin", big);
    add("", "ok.bin", big);
    add("", "ok.txt", "fine");
    // One Ignore answer for each refused file in ro.
    answers = {mb::IdIgnore, mb::IdIgnore};
    auto start = std::chrono::steady_clock::now();
    j.ProcessQueue(queue, "", "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // no wait for a time-out
    ASSERT_EQ(messages.size(), 2u);
    // The small file and the 3 MiB file are each refused with the server's own 553 text and end in
    // Error.
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NE(messages[k].find("An error occurred while uploading file " + queue[k]->FileName), std::string::npos);
        EXPECT_NE(messages[k].find("553 Could not create file."), std::string::npos) << messages[k];
        EXPECT_EQ(queue[k]->Status, FileStatus::Error);
    }
    // Nothing is left behind in ro.
    EXPECT_FALSE(std::filesystem::exists(ftp.Root() + "/ro/small.txt"));
    EXPECT_EQ(queue[2]->Status, FileStatus::Done);
    EXPECT_EQ(queue[3]->Status, FileStatus::Done);
    EXPECT_TRUE(ReadFile(ftp.Root() + "/ok.bin") == big);
    EXPECT_EQ(ReadFile(ftp.Root() + "/ok.txt"), "fine");
    // The refusals do not drop the connection: the job never reconnects.
    EXPECT_FALSE(Logged("reconnecting"));
}
