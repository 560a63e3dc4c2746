// The directory synchronisation's walk: over an in-memory server for its algorithm (order, failures,
// stopping, depth), and through the real FTP protocol against vsftpd (LIST) and pyftpdlib (MLSD).
#include "core/session/RemoteFolderScan.h"

#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/transfer/FakeProtocol.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace cobaltern;
using namespace cobaltern::test;
namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

// Flattens the folder tree into slash-joined paths in CollectPaths' order, which the tests compare
// with depth-first listing order.
Paths FolderPaths(const FolderNode& node)
{
    Paths paths;
    CollectPaths(node, paths);
    return paths;
}

// Each path's parent must already be in the tree, so "old" has to come before "old/inner". A path
// without a slash goes under node; for it rfind returns npos, and npos + 1 wraps to 0, so the
// whole path becomes the name.
void AddFolders(FolderNode& node, const Paths& paths)
{
    for (const auto& path : paths) {
        FolderNode* parent = &node;
        if (auto slash = path.rfind('/'); slash != std::string::npos) parent = node.FindPath(path.substr(0, slash));
        auto folder = std::make_unique<FolderNode>();
        folder->Name = path.substr(path.rfind('/') + 1);
        parent->AddChild(std::move(folder));
    }
}

// Keeps the status lines that begin with "Found: " and drops that 7-character prefix.
std::vector<std::string> Found(const RemoteFolderScan& sync)
{
    std::vector<std::string> found;
    for (const auto& line : sync.StatusLines())
        if (line.rfind("Found: ", 0) == 0) found.push_back(line.substr(7));
    return found;
}

class SyncWalk : public ::testing::Test {
protected:
    FakeServer remote;
    FtpServer server;

    // The record starts with three local folders that a successful walk replaces. The fake remote
    // holds /www itself, because the walk changes into the root first, plus five directories below
    // it.
    SyncWalk()
    {
        server.Description = "Test";
        server.RootDir = "/www";
        AddFolders(server, {"old", "old/inner", "kept"});
        for (const char* dir : {"/www", "/www/images", "/www/images/2007", "/www/docs", "/www/docs/a", "/www/docs/b"})
            remote.AddDir(dir);
    }

    // Each call makes a new scan over the same record and the same fake server.
    std::unique_ptr<RemoteFolderScan> Sync()
    {
        return std::make_unique<RemoteFolderScan>(
            server, JobSetup{}, [this](ProtocolHost& host) { return std::make_unique<FakeProtocol>(host, remote); });
    }
};

TEST_F(SyncWalk, ReplacesTheFoldersWithTheRemoteTreeDepthFirstInListingOrder)
{
    auto sync = Sync();
    Paths reported;
    sync->OnFound = [&](const std::string& path) { reported.push_back(path); };
    // Run works on the calling thread; Start, used elsewhere, runs the walk on its own thread.
    sync->Run();
    EXPECT_EQ(sync->ReturnValue(), SyncResult::Finished);
    // "docs" comes before "images" although images was added first, so the fake server's listing
    // is sorted and the walk follows it.
    const Paths expected{"docs", "docs/a", "docs/b", "images", "images/2007"};
    EXPECT_EQ(FolderPaths(server), expected);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(Found(*sync), expected);
    EXPECT_EQ(sync->Count(), 5u);
    const auto status = sync->StatusLines();
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[0], "Connected.");
    EXPECT_EQ(status[1], "Changed working directory to /www.");
    // StatusLines(n) returns the lines from index n on, here only the last one.
    EXPECT_EQ(sync->StatusLines(status.size() - 1), Paths{"Found: images/2007"});
    // One listing per directory, and back up after each.
    EXPECT_EQ(remote.Calls, (std::vector<std::string>{"CWD /www", "LIST /www", "CWD docs", "LIST /www/docs", "CWD a",
                                                      "LIST /www/docs/a", "CWD ..", "CWD b", "LIST /www/docs/b",
                                                      "CWD ..", "CWD ..", "CWD images", "LIST /www/images", "CWD 2007",
                                                      "LIST /www/images/2007", "CWD ..", "CWD .."}));
    EXPECT_EQ(sync->Failure(), "");
}

TEST_F(SyncWalk, AFailedWalkLeavesTheFoldersAsTheyWere)
{
    struct Case {
        const char* name;
        std::function<void(FakeServer&)> fault;
        bool restored;  // the folders had been taken aside when it failed
        const char* reason;
    };
    // restored is true only for faults inside the walk, after the old folders had been taken
    // aside. A refused login or an unenterable root fails before that.
    const Case cases[] = {
        {"login refused", [](FakeServer& s) { s.ConnectResult = ConnectResult::LoginRefused; }, false,
         "Could not connect to server: Login failed!"},
        {"root missing", [](FakeServer& s) { s.Unenterable.insert("/www"); }, false,
         "Could not change into the remote directory \"/www\"."},
        {"sub-directory locked", [](FakeServer& s) { s.Unenterable.insert("/www/images/2007"); }, true,
         "Could not change into the remote directory \"images/2007\"."},
        {"connection lost while listing", [](FakeServer& s) { s.DropListingIn.insert("/www/images"); }, true,
         UploadErrors::ConnectionLost},
    };
    const Paths before{"old", "old/inner", "kept"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake server is shared by all cases, so the previous case's fault is cleared first.
        remote.Unenterable.clear();
        remote.DropListingIn.clear();
        remote.ConnectResult = ConnectResult::Connected;
        c.fault(remote);
        auto sync = Sync();
        sync->Run();
        EXPECT_EQ(sync->ReturnValue(), SyncResult::Failed);
        // Whatever stage the walk failed at, the record holds exactly its folders from before.
        EXPECT_EQ(FolderPaths(server), before);
        EXPECT_EQ(sync->Failure(), c.reason);
        EXPECT_EQ(sync->Restored(), c.restored);
        const std::string message = sync->FailureMessage();
        EXPECT_EQ(message.rfind(SyncTexts::Failed, 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // The message mentions restoring only when the folders were actually put back.
        EXPECT_EQ(message.find(SyncTexts::Restored) != std::string::npos, c.restored) << message;
        // The parents of the folders put back are still this record.
        EXPECT_EQ(server.FindPath("old/inner")->Path(), "old/inner");
    }
}

TEST_F(SyncWalk, AStoppedWalkKeepsWhatItFound)
{
    auto sync = Sync();
    sync->OnFound = [&](const std::string& path) {
        // Stops from the same thread, inside the callback, after the second folder is found.
        if (path == "docs/a") sync->Terminate();
    };
    sync->Run();
    // A stopped walk reports neither Finished nor Failed; its result stays Running.
    EXPECT_EQ(sync->ReturnValue(), SyncResult::Running);
    // What was found before the stop replaces the old folders instead of being undone.
    EXPECT_EQ(FolderPaths(server), (Paths{"docs", "docs/a"}));
    EXPECT_FALSE(sync->Restored());
    EXPECT_TRUE(remote.Disconnected);
}

TEST_F(SyncWalk, StopsAtTheDepthConfigFilesAccept)
{
    // A server whose every directory holds one more, as a link loop shown as directories would.
    std::string path = "/www";
    for (int level = 0; level < MaxFolderDepth + 5; ++level) remote.AddDir(path += "/d");
    remote.Dirs.erase("/www/images");
    remote.Dirs.erase("/www/images/2007");
    for (const char* d : {"/www/docs", "/www/docs/a", "/www/docs/b"}) remote.Dirs.erase(d);
    auto sync = Sync();
    sync->Run();
    EXPECT_EQ(sync->ReturnValue(), SyncResult::Finished);
    // The walk stops at MaxFolderDepth levels and still counts as finished.
    EXPECT_EQ(sync->Count(), static_cast<unsigned>(MaxFolderDepth));

    // What the walk made is what config.xml can hold.
    TempDir dir;
    {
        // This scope saves the config and destroys cfg before the same directory is loaded again.
        Settings cfg(dir.Path());
        auto copy = CloneServer(ServerKind::Ftp, server);
        copy->ID = cfg.Servers().NextId();
        cfg.Servers().Add(std::move(copy), true);
        cfg.SaveConfig();
    }
    Settings loaded(dir.Path());
    ASSERT_TRUE(loaded.LoadConfig(false));
    // At(0) is the only server added to the saved store.
    const auto* reread = static_cast<const ServerRecord*>(loaded.Servers().List().At(0));
    // Every level the walk made survives a save and a reload.
    EXPECT_EQ(FolderPaths(*reread).size(), static_cast<size_t>(MaxFolderDepth));
}

TEST_F(SyncWalk, TerminateFromAnotherThreadEndsAThreadedWalk)
{
    auto sync = Sync();
    // Terminate before Start: the threaded walk ends before finding anything, and its result stays
    // Running.
    sync->Terminate();
    sync->Start();
    sync->WaitFor();
    EXPECT_EQ(sync->ReturnValue(), SyncResult::Running);
    EXPECT_EQ(sync->Count(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Real servers

// The tree of a web space: two directories with one inside, a hidden one, a link, a file, and
// names with blanks and non-ASCII letters.
void MakeRemoteTree(const std::string& root, bool withLink)
{
    // Besides plain directories, the tree has a hidden one with content, one whose name starts
    // with a blank, and one with non-ASCII letters.
    for (const char* dir : {"images/2007", "docs", ".hidden/inside", "with space/Ünïcode dir", " leading blank"})
        fs::create_directories(root + "/" + dir);
    WriteFile(root + "/index.html", "<html></html>");
    WriteFile(root + "/images/2007/photo.jpg", "jpeg");
    // The link to "docs" is made only for the server that lists links rather than following them.
    if (withLink) fs::create_directory_symlink("docs", root + "/link");
    // The server's account must be able to read what root made.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // fs::permissions follows links by default, so it would act on "docs", which the loop
        // reaches by itself.
        if (entry.is_symlink()) continue;
        // Read and enter rights for everyone, so the server's account can read the tree.
        fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }
}

// The expected folders in sorted order: no ".hidden", no "link", and no files.
const Paths RemoteTree{" leading blank", "docs", "images", "images/2007", "with space", "with space/Ünïcode dir"};

// Points the record at the local test server with its own credentials, using "/" as the root.
template <class Server>
void Point(FtpServer& record, const Server& ftp)
{
    record.Description = "Local";
    record.Hostname = "127.0.0.1";
    record.Port = ftp.Port();
    record.Username = ftp.User();
    record.Password = ftp.Password();
    record.RootDir = "/";
}

TEST(SyncFtp, FindsTheDirectoriesOfAVsftpdListing)
{
    // The test is skipped when no vsftpd can be run here.
    if (auto reason = VsftpdSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    VsftpdOptions options;
    options.ShowDotFiles = true;  // the walk itself must leave ".hidden" out
    VsftpdServer ftp(options);
    MakeRemoteTree(ftp.Root(), true);
    FtpServer server;
    Point(server, ftp);
    // "stale" must disappear, replaced by the remote tree.
    AddFolders(server, {"stale"});
    RemoteFolderScan sync(server, JobSetup{});
    sync.Start();
    sync.WaitFor();
    ASSERT_EQ(sync.ReturnValue(), SyncResult::Finished) << sync.Failure();
    EXPECT_EQ(FolderPaths(server), RemoteTree);
    EXPECT_EQ(Found(sync), RemoteTree);
    // vsftpd offers no MLSD: its LIST lines were read.
    EXPECT_NE(ftp.Log().find("LIST"), std::string::npos);

    // A wrong password changes nothing and says why.
    server.Password = "wrong";
    // Same record, wrong password; the run is on this thread.
    RemoteFolderScan refused(server, JobSetup{});
    refused.Run();
    EXPECT_EQ(refused.ReturnValue(), SyncResult::Failed);
    // The record still holds the tree from the first walk.
    EXPECT_EQ(FolderPaths(server), RemoteTree);
    // 530 is FTP's reply code for a refused login.
    EXPECT_NE(refused.Failure().find("530"), std::string::npos) << refused.Failure();
}

TEST(SyncFtp, ReadsMlsdWhereTheServerOffersIt)
{
    PyFtpServer ftp;
    // pyftpdlib follows links in MLSD, as the standard asks: a link shows as the directory it
    // leads to, so the tree has none here.
    MakeRemoteTree(ftp.Root(), false);
    FtpServer server;
    Point(server, ftp);
    RemoteFolderScan sync(server, JobSetup{});
    sync.Run();
    ASSERT_EQ(sync.ReturnValue(), SyncResult::Finished) << sync.Failure();
    // pyftpdlib lists in the file system's order.
    Paths found = FolderPaths(server);
    // Sorted first, because this server lists in file-system order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, RemoteTree);
    const auto commands = ftp.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "MLSD"), commands.end());
    // Where MLSD is offered, LIST is never sent.
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "LIST"), commands.end());
}

TEST(SyncFtp, AWalkReadAndStoppedFromAnotherThreadKeepsWhatItFound)
{
    PyFtpOptions options;
    options.SlowCommand = "MLSD";  // the walk is still listing when it is stopped
    options.SlowSeconds = 0.5;
    PyFtpServer ftp(options);
    MakeRemoteTree(ftp.Root(), false);
    FtpServer server;
    Point(server, ftp);
    AddFolders(server, {"mine"});
    RemoteFolderScan sync(server, JobSetup{});
    sync.Start();
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitFor([&] {
        // Passing seen.size() as the start index reads only the new status lines each time WaitFor
        // polls.
        for (auto& line : sync.StatusLines(seen.size())) seen.push_back(line);
        return sync.Count() >= 1;
    }));
    // Stops from the test thread while a slowed MLSD is still running.
    sync.Terminate();
    sync.WaitFor();
    EXPECT_EQ(sync.ReturnValue(), SyncResult::Running);
    EXPECT_FALSE(sync.Restored());
    const Paths kept = FolderPaths(server);
    // The record holds exactly the folders found before the stop, and "mine" is already gone.
    EXPECT_EQ(kept.size(), sync.Count());
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "mine"), kept.end());
    EXPECT_EQ(seen.front(), "Connected.");
}

TEST(SyncFtp, AConnectionDroppedMidWalkRestoresTheFolders)
{
    PyFtpOptions options;
    // The "drop-list" fault makes the server cut the connection during a listing.
    options.Faults = {"drop-list"};
    PyFtpServer ftp(options);
    MakeRemoteTree(ftp.Root(), false);
    FtpServer server;
    Point(server, ftp);
    AddFolders(server, {"mine", "mine/photos"});
    RemoteFolderScan sync(server, JobSetup{});
    sync.Run();
    EXPECT_EQ(sync.ReturnValue(), SyncResult::Failed);
    EXPECT_TRUE(sync.Restored());
    // The folders are put back as they were, including "mine/photos" under "mine".
    EXPECT_EQ(FolderPaths(server), (Paths{"mine", "mine/photos"}));
    EXPECT_EQ(Found(sync).size(), 1u);  // the first found before the drop; its listing was cut
    const auto commands = ftp.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "*DROPPED"), commands.end());
}

}  // namespace
