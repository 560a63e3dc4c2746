/*
 * Integration tests that drive FtpClient against real local servers and check both the files that
 * arrive and the exact commands each server records. A server process started from the tests'
 * support code backs most tests, with fault and slow-reply options that make it misbehave in
 * chosen ways; HostileFtpServer sends oversized or endless replies; FtpRecorder logs each
 * session's commands to pin down login sequences. Each test starts its own server, connects
 * through the helpers below (Connect, then Login), transfers, and then inspects
 * `server.Commands()`, which accumulates across every session of that server. Several tests call
 * Disconnect from another thread to check that it unblocks a waiting operation.
 */
#include "core/transfer/ftp/FtpClient.h"
#include "core/transfer/ftp/FtpListParser.h"

#include "tests/support/FtpServers.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace cobaltern;
using namespace cobaltern::test;
using namespace std::chrono_literals;

namespace {

// Points the client at the loopback server with its own credentials; passing false selects active
// mode, and the 20 s timeout leaves room for multi-megabyte transfers.
FtpConnectOptions Options(const PyFtpServer& server, bool passive = true)
{
    FtpConnectOptions o;
    o.Host = "127.0.0.1";
    o.Port = server.Port();
    o.Username = server.User();
    o.Password = server.Password();
    o.Passive = passive;
    o.Timeout = 20s;
    return o;
}

// Connect must come before Login; any failure throws out of the helper, so a test using it fails
// at once.
std::unique_ptr<FtpClient> LoggedIn(const FtpConnectOptions& options)
{
    auto client = std::make_unique<FtpClient>();
    client->Connect(options);
    client->Login();
    return client;
}

// The fault names are interpreted by the server helper; each one switches off a command or makes
// the server refuse or drop something.
PyFtpOptions Faults(std::vector<std::string> faults)
{
    PyFtpOptions o;
    o.Faults = std::move(faults);
    return o;
}

// Delays the server's reply to one command by the given number of seconds, to exercise waiting and
// timeouts.
PyFtpOptions Slow(const std::string& command, double seconds)
{
    PyFtpOptions o;
    o.SlowCommand = command;
    o.SlowSeconds = seconds;
    return o;
}

// Compares without printing megabytes of binary data on failure.
::testing::AssertionResult SameData(const std::string& actual, const std::string& expected)
{
    // Equal strings pass at once; otherwise the loop stops at the first differing byte, or at the
    // shorter length when one string is a prefix of the other.
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << i;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    // `rfind(prefix, 0) == 0` only matches at position 0, so this is a starts-with test.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

}  // namespace

TEST(FtpClient, UploadsInPassiveAndActiveMode)
{
    PyFtpServer server;
    TempDir local;
    // An odd size, not a round number of kilobytes, so the transfer's last piece is a partial one.
    std::string data = RandomData(3 * 1024 * 1024 + 17, 1);
    WriteFile(local / "file.bin", data);
    // Both modes upload the same local file to one server under different remote names, so neither
    // result overwrites the other.
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        auto client = LoggedIn(Options(server, passive));
        std::vector<int64_t> progress;
        client->OnProgress = [&](int64_t n) { progress.push_back(n); };
        client->SetTransferType(FtpTransferType::Binary);
        std::string name = passive ? "passive.bin" : "active.bin";
        // Offset 0 with false starts a fresh upload; the resume tests pass true, which goes with
        // APPE.
        client->Store(local / "file.bin", 0, name, false);
        EXPECT_TRUE(SameData(ReadFile(server.Root() + "/" + name), data));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), static_cast<int64_t>(data.size()));
        // Progress values are cumulative byte counts, so they never decrease and the last one
        // equals the file size.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(client->Size(name), static_cast<int64_t>(data.size()));
        client->Disconnect();
        EXPECT_FALSE(client->Connected());
    }
    // The command log spans both sessions: EPSV comes from the passive one, EPRT with protocol 1
    // (IPv4) and the loopback address from the active one.
    auto commands = server.Commands();
    EXPECT_TRUE(Contains(commands, "EPSV"));
    EXPECT_TRUE(AnyStartsWith(commands, "EPRT |1|127.0.0.1|"));
    EXPECT_TRUE(Contains(commands, "TYPE I"));
    EXPECT_TRUE(Contains(commands, "QUIT"));
}

TEST(FtpClient, FallsBackToPasvAndPortAndConnectsOnlyToTheServer)
{
    // The PASV reply names another host: one behind NAT names a private address, a hostile one
    // a third party that would receive the file. The data connection goes to the server either way.
    for (const char* announced : {"10.1.2.3", "198.51.100.7"}) {
        SCOPED_TRACE(announced);
        // With the extended commands disabled the client must use PASV and PORT; Masquerade makes
        // the PASV reply announce the given address instead of the server's.
        PyFtpOptions options = Faults({"no-epsv", "no-eprt"});
        options.Masquerade = announced;
        PyFtpServer server(options);
        TempDir local;
        WriteFile(local / "f.txt", "hello");
        for (bool passive : {true, false}) {
            FtpConnectOptions o = Options(server, passive);
            // A short timeout, so an attempt to reach the announced address would fail the Store
            // quickly instead of hanging.
            o.Timeout = 5s;
            auto client = LoggedIn(o);
            client->Store(local / "f.txt", 0, passive ? "p.txt" : "a.txt", false);
        }
        EXPECT_EQ(ReadFile(server.Root() + "/p.txt"), "hello");
        EXPECT_EQ(ReadFile(server.Root() + "/a.txt"), "hello");
        auto commands = server.Commands();
        EXPECT_TRUE(Contains(commands, "PASV"));
        // PORT carries the client's loopback address as comma-separated octets followed by the
        // port bytes.
        EXPECT_TRUE(AnyStartsWith(commands, "PORT 127,0,0,1,"));
    }
}

TEST(FtpClient, AsciiTransferSendsCrLfLineEnds)
{
    PyFtpServer server;
    TempDir local;
    // Mixes bare LF and CRLF line ends; the CRLF line must not turn into CR CR LF on the wire.
    WriteFile(local / "t.txt", "one\ntwo\r\nthree\n");
    auto client = LoggedIn(Options(server));
    client->SetTransferType(FtpTransferType::Ascii);
    client->Store(local / "t.txt", 0, "t.txt", false);
    // pyftpdlib turns the CRLF of ASCII mode into the local line end: every line arrives once,
    // none doubled ("\r\r\n" would leave a stray CR).
    EXPECT_EQ(ReadFile(server.Root() + "/t.txt"), "one\ntwo\nthree\n");
    EXPECT_TRUE(Contains(server.Commands(), "TYPE A"));
}

TEST(FtpClient, ATypeChangeGoesWithThePassiveCommandAndItsRefusalKeepsTheRepliesInStep)
{
    // This fault makes the server answer TYPE A with 504, which the client reports as an
    // FtpReplyError.
    PyFtpServer server(Faults({"refuse-type-a"}));
    TempDir local;
    WriteFile(local / "t.txt", "text\n");
    WriteFile(local / "b.bin", "binary");
    auto client = LoggedIn(Options(server));
    client->SetTransferType(FtpTransferType::Ascii);
    try {
        client->Store(local / "t.txt", 0, "t.txt", false);
        FAIL() << "TYPE A should have been refused";
    } catch (const FtpReplyError& e) {
        EXPECT_EQ(e.Code(), 504);
    }
    // The next transfer reads its own replies, not the ones left of the refused one.
    client->SetTransferType(FtpTransferType::Binary);
    client->Store(local / "b.bin", 0, "b.bin", false);
    EXPECT_EQ(ReadFile(server.Root() + "/b.bin"), "binary");
    // The refused transfer never reached the upload command, so no remote file was created.
    EXPECT_FALSE(std::filesystem::exists(server.Root() + "/t.txt"));
    client->SetTransferType(FtpTransferType::Binary);
    client->Store(local / "b.bin", 0, "again.bin", false);
    client->Disconnect();
    auto commands = server.Commands();
    // Each TYPE command is immediately followed by EPSV, so the type is sent while preparing the
    // transfer, not when SetTransferType is called.
    auto typeA = std::find(commands.begin(), commands.end(), "TYPE A");
    ASSERT_NE(typeA, commands.end());
    EXPECT_EQ(*(typeA + 1), "EPSV");
    auto typeI = std::find(commands.begin(), commands.end(), "TYPE I");
    ASSERT_NE(typeI, commands.end());
    EXPECT_EQ(*(typeI + 1), "EPSV");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "TYPE I"), 1);  // only on change
}

TEST(FtpClient, DisconnectSaysQuitWithoutWaitingForTheGoodbye)
{
    // Longer than the client waits for any reply at the end: waiting would fail.
    PyFtpServer server(Slow("QUIT", 5));
    auto client = LoggedIn(Options(server));
    ASSERT_TRUE(client->HasFeature("UTF8"));  // its OPTS answer is still unread
    EXPECT_NO_THROW(client->Disconnect());
    EXPECT_FALSE(client->Connected());
    // Disconnect returns without reading the reply, so the server may log QUIT slightly later;
    // WaitFor polls for it.
    EXPECT_TRUE(WaitFor([&] { return Contains(server.Commands(), "QUIT"); }));
    EXPECT_TRUE(Contains(server.Commands(), "OPTS UTF8 ON"));
}

TEST(FtpClient, ResumesFromTheRemoteSize)
{
    PyFtpServer server;
    TempDir local;
    // 1,500,000 bytes locally and the first 600,000 on the server, leaving 900,000 to append.
    std::string data = RandomData(1500000, 2);
    WriteFile(local / "r.bin", data);
    WriteFile(server.Root() + "/r.bin", data.substr(0, 600000));
    auto client = LoggedIn(Options(server));
    // Still in the default ASCII mode, where pyftpdlib refuses REST and SIZE: the client asks in
    // binary mode.
    EXPECT_TRUE(client->SupportsRestart());
    // Size returns the remote length, which becomes the local read offset for the append below.
    int64_t remote = client->Size("r.bin");
    ASSERT_EQ(remote, 600000);
    int64_t last = 0;
    client->OnProgress = [&](int64_t n) { last = n; };
    client->Store(local / "r.bin", remote, "r.bin", true);
    EXPECT_TRUE(SameData(ReadFile(server.Root() + "/r.bin"), data));
    // 1,500,000 minus 600,000 gives 900,000: progress counts the bytes of this transfer, not the
    // final file length.
    EXPECT_EQ(last, 900000);  // the bytes of this transfer
    auto commands = server.Commands();
    EXPECT_TRUE(Contains(commands, "REST 1"));
    EXPECT_TRUE(Contains(commands, "REST 0"));
    EXPECT_TRUE(Contains(commands, "APPE r.bin"));
}

TEST(FtpClient, OffsetsBeyondFourGibibytes)
{
    // Sparse files on both sides: 4 GiB already on the server, 1 MiB appended.
    PyFtpServer server;
    TempDir local;
    // 1 << 32 is 4,294,967,296 bytes, just past what an unsigned 32-bit offset can hold.
    const int64_t fourGiB = int64_t(1) << 32;
    std::string tail = RandomData(1 << 20, 3);
    {
        int fd = open((local / "big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Writing the tail at offset 4 GiB makes a sparse local file of 4 GiB plus 1 MiB whose
        // only data is the tail.
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), fourGiB), static_cast<ssize_t>(tail.size()));
        close(fd);
    }
    WriteFile(server.Root() + "/big.bin", "");
    // The remote file becomes a sparse 4 GiB hole, so Size reports exactly the offset the upload
    // resumes from.
    std::filesystem::resize_file(server.Root() + "/big.bin", static_cast<uintmax_t>(fourGiB));
    auto client = LoggedIn(Options(server));
    client->SetTransferType(FtpTransferType::Binary);
    ASSERT_EQ(client->Size("big.bin"), fourGiB);
    client->Store(local / "big.bin", fourGiB, "big.bin", true);
    EXPECT_EQ(client->Size("big.bin"), fourGiB + static_cast<int64_t>(tail.size()));
    std::string back(tail.size(), '\0');
    int fd = open((server.Root() + "/big.bin").c_str(), O_RDONLY);
    // Only the appended region is read back, at offset 4 GiB, and compared with the tail.
    ASSERT_EQ(pread(fd, back.data(), back.size(), fourGiB), static_cast<ssize_t>(back.size()));
    close(fd);
    EXPECT_TRUE(SameData(back, tail));
}

TEST(FtpClient, ServersWithoutSizeOrRestOrThatRefuseCommands)
{
    PyFtpServer server(Faults({"no-size", "no-rest", "refuse-mkd", "refuse-rename"}));
    WriteFile(server.Root() + "/old.txt", "x");
    auto client = LoggedIn(Options(server));
    // Without SIZE the client reports -1 instead of throwing.
    EXPECT_EQ(client->Size("old.txt"), -1);
    EXPECT_FALSE(client->SupportsRestart());
    try {
        client->MakeDir("new");
        FAIL() << "MKD was refused";
    } catch (const FtpReplyError& e) {
        EXPECT_EQ(e.Code(), 550);
    }
    // Each refused command throws FtpReplyError, and the refused rename leaves old.txt in place.
    EXPECT_THROW(client->Rename("old.txt", "other.txt"), FtpReplyError);
    EXPECT_THROW(client->ChangeDir("missing"), FtpReplyError);
    EXPECT_TRUE(client->Connected());  // error replies leave the connection usable
    EXPECT_TRUE(std::filesystem::exists(server.Root() + "/old.txt"));
}

TEST(FtpClient, ADroppedConnectionDuringAnUploadIsAnErrorAndARetryWorks)
{
    PyFtpOptions options = Faults({"drop-stor"});
    // The server drops the data connection after 256 KiB, well before the 8 MiB file is done.
    options.DropAfter = 256 * 1024;
    PyFtpServer server(options);
    TempDir local;
    std::string data = RandomData(8 * 1024 * 1024, 4);
    WriteFile(local / "d.bin", data);
    auto client = LoggedIn(Options(server));
    client->SetTransferType(FtpTransferType::Binary);
    // The base Error type is caught because the drop may surface as a socket or a reply error.
    EXPECT_THROW(client->Store(local / "d.bin", 0, "d.bin", false), Error);
    EXPECT_FALSE(client->Connected());
    // Once disconnected, further commands fail with FtpSocketError rather than being sent.
    EXPECT_THROW(client->Size("d.bin"), FtpSocketError);
    EXPECT_LT(std::filesystem::file_size(server.Root() + "/d.bin"), data.size());

    // The same client object can connect and log in again after a failure.
    client->Connect(Options(server));
    client->Login();
    client->SetTransferType(FtpTransferType::Binary);
    client->Store(local / "d.bin", 0, "d.bin", false);
    EXPECT_TRUE(SameData(ReadFile(server.Root() + "/d.bin"), data));
}

TEST(FtpClient, WaitsForASlowReplyAndGivesUpAfterTheTimeout)
{
    // CWD is answered after 3 s: inside the default 20 s timeout, outside the 1 s one below.
    PyFtpServer server(Slow("CWD", 3));
    std::filesystem::create_directory(server.Root() + "/dir");
    auto client = LoggedIn(Options(server));
    client->ChangeDir("dir");

    auto options = Options(server);
    options.Timeout = 1s;
    auto impatient = LoggedIn(options);
    EXPECT_THROW(impatient->ChangeDir("dir"), FtpSocketError);
    // A timeout also closes the connection.
    EXPECT_FALSE(impatient->Connected());
}

TEST(FtpClient, EndlessRepliesAreCutOff)
{
    struct Case {
        const char* mode;
        const char* error;
    };
    const Case cases[] = {
        {"endless-greeting", "The server's reply is too long (more than 1000 lines or 256 KiB)."},
        {"endless-line", "The server's reply line is too long (more than 64 KiB)."},
        // A line every 20 ms: each read is answered, but the reply as a whole times out.
        {"endless-120", "Timed out receiving data: the server did not respond."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        HostileFtpServer server(c.mode);
        FtpConnectOptions o;
        o.Host = "127.0.0.1";
        o.Port = server.Port();
        o.Timeout = 2s;
        FtpClient client;
        auto start = std::chrono::steady_clock::now();
        try {
            client.Connect(o);
            ADD_FAILURE() << "connected";
        } catch (const FtpSocketError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // Every case must end well before 10 s, so the limits cut the reply off rather than the
        // client reading forever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FtpClient, DisconnectFromAnotherThreadEndsABlockedOperation)
{
    // The 60 s delay keeps the worker's CWD waiting far longer than the test runs.
    PyFtpServer server(Slow("CWD", 60));
    auto client = LoggedIn(Options(server));
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        try {
            client->ChangeDir("anywhere");
        } catch (const FtpSocketError&) {
            failed = true;
        }
    });
    // Waiting until the server has logged the CWD makes sure the worker is blocked on the reply
    // before Disconnect is called.
    ASSERT_TRUE(WaitFor([&] { return Contains(server.Commands(), "CWD anywhere"); }));
    auto start = std::chrono::steady_clock::now();
    client->Disconnect();
    worker.join();
    EXPECT_TRUE(failed);
    // Disconnect has to wake the blocked read promptly, not after the 20 s timeout or the 60 s
    // delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(client->Connected());
    EXPECT_THROW(client->Size("x"), FtpSocketError);
}

TEST(FtpClient, DisconnectDuringAnUploadMakesItFail)
{
    PyFtpServer server;
    TempDir local;
    {
        // A sparse local file: large, but cheap to make.
        WriteFile(local / "huge.bin", "");
        // A 4 GiB sparse file, so the upload is still running when Disconnect is called.
        std::filesystem::resize_file(local / "huge.bin", uintmax_t(4) << 30);
    }
    auto client = LoggedIn(Options(server));
    client->SetTransferType(FtpTransferType::Binary);
    std::atomic<int64_t> sent{0};
    client->OnProgress = [&](int64_t n) { sent = n; };
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        try {
            client->Store(local / "huge.bin", 0, "huge.bin", false);
        } catch (const Error&) {
            failed = true;
        }
    });
    // Progress above zero shows that data is flowing before the disconnect.
    ASSERT_TRUE(WaitFor([&] { return sent > 0; }, 20s));
    client->Disconnect();
    worker.join();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(client->Connected());
}

TEST(FtpClient, NeverSendsANameWithALineBreak)
{
    PyFtpServer server;
    TempDir local;
    WriteFile(local / "f.txt", "x");
    WriteFile(server.Root() + "/victim.txt", "keep");
    auto client = LoggedIn(Options(server));
    const std::string names[] = {"a\r\nDELE victim.txt", "b\nDELE victim.txt", "c\rDELE victim.txt",
                                 std::string("d\0e", 3)};
    for (const std::string& bad : names) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(client->ChangeDir(bad), Error);
        EXPECT_THROW(client->MakeDir(bad), Error);
        EXPECT_THROW(client->Size(bad), Error);
        EXPECT_THROW(client->Rename("f.txt", bad), Error);
        EXPECT_THROW(client->Store(local / "f.txt", 0, bad, false), Error);
        // Repeats one call to check the message text, which must mention a line break.
        try {
            client->MakeDir(bad);
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("line break"), std::string::npos);
        }
    }
    EXPECT_TRUE(client->Connected());
    auto commands = server.Commands();
    EXPECT_FALSE(AnyStartsWith(commands, "DELE"));
    EXPECT_FALSE(AnyStartsWith(commands, "RNFR"));
    // No EPSV at all means the name was rejected before any transfer setup began.
    EXPECT_FALSE(AnyStartsWith(commands, "EPSV"));  // no data connection was even prepared
    EXPECT_EQ(ReadFile(server.Root() + "/victim.txt"), "keep");
}

TEST(FtpClient, Utf8NamesArriveIntact)
{
    PyFtpServer server;
    TempDir local;
    WriteFile(local / "f.txt", "utf");
    auto client = LoggedIn(Options(server));
    const std::string dir = "Ordner äöü 日本";
    const std::string name = "Grüße – ñ 😀.txt";
    client->MakeDir(dir);
    client->ChangeDir(dir);
    client->Store(local / "f.txt", 0, name, false);
    EXPECT_EQ(ReadFile(server.Root() + "/" + dir + "/" + name), "utf");
    // List returns raw listing lines; ParseListLine yields an empty result for a line it cannot
    // parse.
    auto lines = client->List();
    ASSERT_EQ(lines.size(), 1u);
    auto item = ParseListLine(lines[0]);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name, name);
    EXPECT_TRUE(Contains(server.Commands(), "OPTS UTF8 ON"));
}

TEST(FtpClient, ListsTheWorkingDirectory)
{
    PyFtpServer server;
    std::filesystem::create_directories(server.Root() + "/sub one");
    // A dot-directory is included, so the listing must show hidden entries.
    std::filesystem::create_directories(server.Root() + "/.cache");
    WriteFile(server.Root() + "/file.txt", "12345");
    for (bool passive : {true, false}) {
        auto client = LoggedIn(Options(server, passive));
        std::vector<std::string> dirs, files;
        for (const auto& line : client->List()) {
            auto item = ParseListLine(line);
            ASSERT_TRUE(item) << line;
            (item->IsDirectory ? dirs : files).push_back(item->Name);
        }
        std::sort(dirs.begin(), dirs.end());
        // Only the directories are sorted, because listing order is not fixed; there is just one
        // file.
        EXPECT_EQ(dirs, (std::vector<std::string>{".cache", "sub one"}));
        EXPECT_EQ(files, std::vector<std::string>{"file.txt"});
    }
}

TEST(FtpClient, LoginRefusedUnreachableAndTraceWithoutPassword)
{
    PyFtpServer server;
    auto options = Options(server);
    std::vector<std::string> trace;
    {
        FtpClient client;
        // Trace lines start with "> " for commands sent and "< " for replies received.
        client.OnTrace = [&](const std::string& l) { trace.push_back(l); };
        client.Connect(options);
        client.Login();
        client.Disconnect();
    }
    EXPECT_TRUE(Contains(trace, "> PASS ***"));
    EXPECT_TRUE(AnyStartsWith(trace, "< 230"));
    // The real password must not appear in any trace line; PASS is logged masked as `***`.
    for (const auto& l : trace) EXPECT_EQ(l.find(server.Password()), std::string::npos) << l;

    options.Password = "wrong";
    FtpClient refused;
    refused.Connect(options);
    try {
        refused.Login();
        FAIL() << "the login should have been refused";
    } catch (const FtpReplyError& e) {
        EXPECT_EQ(e.Code(), 530);
    }

    FtpConnectOptions closed;
    closed.Host = "127.0.0.1";
    // Nothing is started on this port, so the connection attempt fails.
    closed.Port = FreePort();
    FtpClient unreachable;
    EXPECT_THROW(unreachable.Connect(closed), FtpSocketError);
    EXPECT_FALSE(unreachable.Connected());
    // A client that never connected throws FtpSocketError for commands too.
    EXPECT_THROW(unreachable.ChangeDir("x"), FtpSocketError);
}

// ---------------------------------------------------------------------------------------------
// Proxy logins, checked by the exact commands a recording server receives.

TEST(FtpClient, FeaturesGoWithTheUserNameOrAreAskedAfterTheLogin)
{
    // The recorder's behaviour depends on the user name, as the expected sessions show: FEAT is
    // sent right after USER, before PASS, and for "login-first" a second FEAT follows the login.
    FtpRecorder recorder;
    struct Case {
        std::string user;
        std::vector<std::string> expected;  // the session's commands
    };
    const Case cases[] = {
        {"user", {"USER user", "FEAT", "PASS secret", "QUIT"}},
        {"login-first", {"USER login-first", "FEAT", "PASS secret", "FEAT", "QUIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        FtpConnectOptions o;
        o.Host = "127.0.0.1";
        o.Port = recorder.Port();
        o.Username = c.user;
        o.Password = "secret";
        FtpClient client;
        client.Connect(o);
        client.Login();
        EXPECT_TRUE(client.HasFeature("SIZE"));
        client.Disconnect();
        EXPECT_EQ(recorder.LastSession(), c.expected);
    }

    // A refused user name is reported as such; the answer to FEAT behind it is read before the
    // next command's, so the connection stays usable.
    FtpConnectOptions o;
    o.Host = "127.0.0.1";
    o.Port = recorder.Port();
    o.Username = "refused";
    o.Password = "secret";
    FtpClient client;
    client.Connect(o);
    try {
        client.Login();
        FAIL() << "the login should have been refused";
    } catch (const FtpReplyError& e) {
        EXPECT_EQ(e.Code(), 530);
    }
    client.ChangeDir("somewhere");
    client.Disconnect();
    // The rejected USER stops the login before PASS, yet the CWD that follows still gets its own
    // reply.
    EXPECT_EQ(recorder.LastSession(), (std::vector<std::string>{"USER refused", "FEAT", "CWD somewhere", "QUIT"}));
}

TEST(FtpClient, ProxyLogins)
{
    FtpRecorder recorder;
    struct Case {
        FtpProxyType type;
        int serverPort;
        std::string proxyUser, proxyPassword;
        std::vector<std::string> expected;
    };
    // Each case lists only the leading commands of the session; later ones such as FEAT or QUIT
    // are not compared. Port 21 is left out of the `user@host` form, while 2121 is appended. With
    // an empty proxy password, UserPass sends the plain password without an '@'.
    const std::vector<Case> cases = {
        {FtpProxyType::None, 0, "", "", {"USER user", "FEAT", "PASS secret"}},
        {FtpProxyType::UserSite, 2121, "puser", "ppass",
         {"USER puser", "PASS ppass", "USER user@ftp.example.com:2121", "PASS secret"}},
        {FtpProxyType::UserSite, 21, "", "", {"USER user@ftp.example.com", "PASS secret"}},
        {FtpProxyType::Site, 21, "puser", "ppass",
         {"USER puser", "PASS ppass", "SITE ftp.example.com", "USER user", "PASS secret"}},
        {FtpProxyType::Open, 2121, "puser", "ppass",
         {"USER puser", "PASS ppass", "OPEN ftp.example.com:2121", "USER user", "PASS secret"}},
        {FtpProxyType::UserPass, 21, "puser", "ppass", {"USER user@puser@ftp.example.com", "PASS secret@ppass"}},
        {FtpProxyType::UserPass, 21, "puser", "", {"USER user@puser@ftp.example.com", "PASS secret"}},
        {FtpProxyType::Transparent, 0, "puser", "ppass", {"USER puser", "PASS ppass", "USER user", "PASS secret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        FtpConnectOptions o;
        o.Username = "user";
        o.Password = "secret";
        o.ProxyType = c.type;
        o.ProxyUsername = c.proxyUser;
        o.ProxyPassword = c.proxyPassword;
        // ProxyPort gets a port with no listener in these two cases, so a successful Connect shows
        // the client went straight to Host.
        if (c.type == FtpProxyType::None || c.type == FtpProxyType::Transparent) {
            // The connection goes to the server itself; a transparent proxy sits on the way.
            o.Host = "127.0.0.1";
            o.Port = recorder.Port();
            o.ProxyHost = "127.0.0.1";
            o.ProxyPort = FreePort();
        } else {
            // The server is never contacted directly: only the proxy is.
            o.Host = "ftp.example.com";
            o.Port = c.serverPort;
            o.ProxyHost = "127.0.0.1";
            o.ProxyPort = recorder.Port();
        }
        {
            FtpClient client;
            client.Connect(o);
            client.Login();
            client.Disconnect();
        }
        auto session = recorder.LastSession();
        ASSERT_GE(session.size(), c.expected.size());
        // Compares just the prefix of the recorded session that has the same length as the
        // expected list.
        EXPECT_EQ(std::vector<std::string>(session.begin(), session.begin() + static_cast<long>(c.expected.size())),
                  c.expected);
    }
}
