/*
 * Tests the folder tree a server record owns and the helpers around it: building a small tree,
 * resolving slash-separated paths, exact-name child lookup, removing and detaching folders,
 * copying fields between server kinds with CloneServer and Assign, and a few common utilities.
 * Each tree test builds a fresh record through ServerWithTree, so tests share no state.
 * MessageBoxRecorder captures message boxes raised during a test, letting it check which lookups
 * report an error.
 */
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace cobaltern;
using cobaltern::test::MessageBoxRecorder;

namespace {

// Hands the new named node to the parent and returns the pointer AddChild gives back, so calls can
// nest to build deeper levels.
FolderNode* AddFolder(FolderNode& parent, const std::string& name)
{
    auto folder = std::make_unique<FolderNode>();
    folder->Name = name;
    return parent.AddChild(std::move(folder));
}

// Photos/2007/Summer, Photos/2008, photos, Music
std::unique_ptr<ServerRecord> ServerWithTree()
{
    // Call order fixes child indices: Photos 0, photos 1, Music 2 under the server; 2007 is 0 and
    // 2008 is 1 under Photos.
    auto server = CreateServer(ServerKind::Ftp);
    FolderNode* photos = AddFolder(*server, "Photos");
    AddFolder(*AddFolder(*photos, "2007"), "Summer");
    AddFolder(*photos, "2008");
    AddFolder(*server, "photos");
    AddFolder(*server, "Music");
    return server;
}

}  // namespace

TEST(ServerTree, PathsAndPreOrderCollection)
{
    auto server = ServerWithTree();
    // The server is the root, so its path is empty and child paths carry no leading slash.
    EXPECT_EQ(server->Path(), "");
    FolderNode* summer = server->FindPath("Photos/2007/Summer");
    ASSERT_NE(summer, nullptr);
    EXPECT_EQ(summer->Path(), "Photos/2007/Summer");
    EXPECT_EQ(server->ChildAt(0)->Path(), "Photos");
    // With three children, index 3 is one past the end; both out-of-range sides yield null rather
    // than throwing.
    EXPECT_EQ(server->ChildAt(3), nullptr);
    EXPECT_EQ(server->ChildAt(-1), nullptr);

    std::vector<std::string> paths;
    // Pre-order: each folder before its children, siblings in insertion order, so Summer follows
    // 2007 and precedes 2008.
    CollectPaths(*server, paths);
    EXPECT_EQ(paths, (std::vector<std::string> {"Photos", "Photos/2007", "Photos/2007/Summer", "Photos/2008", "photos",
                                                "Music"}));
}

TEST(ServerTree, FindPathReportsOnlyMissingIntermediateFolders)
{
    auto server = ServerWithTree();
    MessageBoxRecorder boxes;
    EXPECT_EQ(server->FindPath("/Photos/2007"), server->FindPath("Photos/2007"));
    EXPECT_NE(server->FindPath("Photos/2007"), nullptr);
    // A missing last segment gives null silently; only a missing folder before the last segment
    // raises a message box, as the second block checks.
    EXPECT_EQ(server->FindPath("Photos/Missing"), nullptr);
    EXPECT_EQ(server->FindPath("Photos/2007/"), nullptr) << "a trailing slash asks for an empty name";
    EXPECT_TRUE(boxes.texts.empty());

    EXPECT_EQ(server->FindPath("Missing/2007/Summer"), nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The message splits the path at the failing segment: the missing name before the marker, the
    // rest after it.
    EXPECT_EQ(boxes.texts[0], "Error: Internal path not found (Missing>2007/Summer)");
}

TEST(ServerTree, FindChildIsCaseSensitiveAndTakesTheFirstOfEqualNames)
{
    auto server = ServerWithTree();
    // Names compare case-sensitively, so "photos" and "Photos" are distinct siblings.
    EXPECT_EQ(server->FindChild("photos"), server->ChildAt(1));
    EXPECT_EQ(server->FindChild("Photos"), server->ChildAt(0));
    EXPECT_EQ(server->FindChild("PHOTOS"), nullptr);
    AddFolder(*server, "Music");
    EXPECT_EQ(server->ChildCount(), 4);
    // With two children named Music, path lookup returns the earlier one at index 2.
    EXPECT_EQ(server->FindPath("Music"), server->ChildAt(2));
}

TEST(ServerTree, RemovingAndDroppingFolders)
{
    auto server = ServerWithTree();
    EXPECT_THROW(
        {
            try {
                // The catch checks the message, then rethrows so EXPECT_THROW still sees the Error
                // type.
                server->RemoveChildAt(3);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Invalid folder index!");
                throw;
            }
        },
        Error);
    // The failed removal left the tree unchanged, so index 2 is still Music, returned with
    // ownership.
    std::unique_ptr<FolderNode> music = server->RemoveChildAt(2);
    EXPECT_EQ(music->Name, "Music");
    EXPECT_EQ(server->ChildCount(), 2);

    FolderNode* photos = server->ChildAt(0);
    // Detaches 2007 from Photos; with the argument true, the returned node has no child list.
    std::unique_ptr<FolderNode> detached = photos->ChildAt(0)->DropSubtree(true);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->Children, nullptr);
    EXPECT_EQ(photos->ChildCount(), 1);
    EXPECT_EQ(photos->ChildAt(0)->Name, "2008");
}

TEST(ServerTree, AssignCopiesTheCommonPartAcrossKinds)
{
    auto ftp = ServerWithTree();
    // The cast relies on CreateServer(ServerKind::Ftp) producing an FtpServer.
    auto& f = static_cast<FtpServer&>(*ftp);
    f.ID = 7;
    f.Description = "Home";
    f.AutoSort = {"jpg=Photos"};
    f.DefaultDir = "Photos";
    f.RootDir = "/www";
    f.URLMask = "http://x/$dir$file";
    f.Hostname = "h.example";
    f.Port = 2121;
    f.Username = "u";
    f.Password = "p";
    f.ProxyHost = "proxy";

    // The SFTP copy gets the common fields, the login fields both kinds have and the folder tree;
    // its own KeyFile stays empty.
    auto sftp = CloneServer(ServerKind::Sftp, *ftp);
    auto& s = static_cast<SftpServer&>(*sftp);
    EXPECT_EQ(s.Kind, ServerKind::Sftp);
    EXPECT_EQ(s.ID, 7);
    EXPECT_EQ(s.Description, "Home");
    EXPECT_EQ(s.AutoSort, f.AutoSort);
    EXPECT_EQ(s.DefaultDir, "Photos");
    EXPECT_EQ(s.RootDir, "/www");
    EXPECT_EQ(s.URLMask, f.URLMask);
    EXPECT_EQ(s.Hostname, "h.example");
    EXPECT_EQ(s.Port, 2121);
    EXPECT_EQ(s.Username, "u");
    EXPECT_EQ(s.Password, "p");
    EXPECT_EQ(s.KeyFile, "");
    ASSERT_NE(s.FindPath("Photos/2007/Summer"), nullptr);
    // Path() on the copy resolves, so the copied folders' parent chain leads to the new record.
    EXPECT_EQ(s.FindPath("Photos/2007/Summer")->Path(), "Photos/2007/Summer") << "the copy's folders hang below it";

    auto http = CloneServer(ServerKind::Form, *ftp);
    auto& h = static_cast<FormServer&>(*http);
    EXPECT_EQ(h.Kind, ServerKind::Form);
    EXPECT_EQ(h.Description, "Home");
    // Only common fields carry over to a form record; ActionURL keeps its default.
    EXPECT_EQ(h.ActionURL, "");

    // Back from HTTP to an FTP record: the login part keeps its own values.
    auto other = CreateServer(ServerKind::Ftp);
    other->Assign(*http);
    // The fresh record's own hostname survives Assign from a form record.
    EXPECT_EQ(static_cast<FtpServer&>(*other).Hostname, "ftp.example.com");
    EXPECT_EQ(other->Kind, ServerKind::Ftp) << "Assign never changes the protocol";
}

TEST(ServerTree, AssignFromADeletedRecordKeepsTheOwnFolders)
{
    auto target = ServerWithTree();
    auto source = CreateServer(ServerKind::Ftp);
    AddFolder(*source, "Other");
    MarkDeleted(*source);
    EXPECT_EQ(source->Children, nullptr);
    // The deleted flag is copied, but the target's three folders stay because the deleted source
    // has none.
    target->Assign(*source);
    EXPECT_TRUE(target->Deleted);
    EXPECT_EQ(target->ChildCount(), 3);
    EXPECT_NE(target->FindChild("Photos"), nullptr);
}

TEST(ServerTree, CreateServerDefaultsAndUnknownProtocol)
{
    auto sftp = CreateServer(ServerKind::Sftp);
    EXPECT_EQ(static_cast<SftpServer&>(*sftp).Port, 21);
    // New records start with ID -1 and the default URL mask.
    EXPECT_EQ(sftp->ID, -1);
    EXPECT_EQ(sftp->URLMask, "http://$host$dir$file");
    auto ftp = CreateServer(ServerKind::Ftp);
    EXPECT_TRUE(static_cast<FtpServer&>(*ftp).UsePassiveMode);
    try {
        // An unknown kind throws Error rather than returning null.
        CreateServer(ServerKindOf(3));
        FAIL() << "protocol 3 was accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unknown server protocol!");
    }
}

TEST(ServerTree, FindByIdFindsPlaceholdersAndSortsByDescription)
{
    FolderNodeList list;
    // Descriptions are out of ID order, so sorting must give a(2), b(1), c(3).
    for (auto [id, description] : std::vector<std::pair<int, std::string>> {{1, "b"}, {2, "a"}, {3, "c"}}) {
        auto s = CreateServer(ServerKind::Ftp);
        s->ID = id;
        s->Description = description;
        list.Add(std::move(s));
    }
    // A deleted record still sorts by description and FindById still finds it.
    MarkDeleted(*list.FindById(3));
    list.SortServers();
    EXPECT_EQ(static_cast<ServerRecord*>(list.At(0))->ID, 2);
    EXPECT_EQ(static_cast<ServerRecord*>(list.At(2))->ID, 3);
    ASSERT_NE(list.FindById(3), nullptr);
    EXPECT_TRUE(list.FindById(3)->Deleted);
    EXPECT_EQ(list.FindById(4), nullptr);
}

TEST(CommonUtilities, LastDirLevels)
{
    struct Case {
        std::string path;
        int n;
        std::string expected;
    };
    // Returns the last n directories of the file's folder, each with a trailing slash: n=2 on
    // /a/b/c/f.txt gives "b/c/".
    for (const Case& c : std::vector<Case> {
             {"/a/b/c/f.txt", 0, ""},
             {"/a/b/c/f.txt", 1, "c/"},
             {"/a/b/c/f.txt", 2, "b/c/"},
             {"/a/b/c/f.txt", 3, "a/b/c/"},
             {"/f.txt", 0, ""},
         })
        EXPECT_EQ(LastDirLevels(c.path, c.n), c.expected) << c.path << " " << c.n;
    for (auto [path, n] : std::vector<std::pair<std::string, int>> {{"/a/b/c/f.txt", 4}, {"/f.txt", 1}, {"f.txt", 1}}) {
        try {
            LastDirLevels(path, n);
            ADD_FAILURE() << path << " " << n << " gave no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid file level. Please contact ") + SupportAddress);
        }
    }
}

TEST(CommonUtilities, FileSizeAndSeconds)
{
    test::TempDir dir;
    test::WriteFile(dir / "f", std::string(1234, 'x'));
    EXPECT_EQ(FileSize64(dir / "f"), 1234);
    EXPECT_THROW(FileSize64(dir / "missing"), Error);
    // AddSeconds counts the first value in days: 86400 seconds adds one, and -43200 takes half a
    // day off 1.5.
    EXPECT_DOUBLE_EQ(AddSeconds(1.0, 86400), 2.0);
    EXPECT_DOUBLE_EQ(AddSeconds(1.5, -43200), 1.0);
}
