// The upload history's database: what an ended upload records, searching, sorting, paging and
// dates, and a database that cannot be written (locked, corrupt, on a read-only disk).
#include "core/history/UploadHistory.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace cobaltern {
namespace {

using namespace test;

// Builds a queue entry whose FileName is the text after the last '/', or the whole path when there
// is none, since npos plus one wraps to zero. Every entry gets Size 1234, which the expected rows
// below check.
std::unique_ptr<QueueEntry> Entry(const std::string& path, FileStatus status, const std::string& remoteName = "")
{
    auto entry = std::make_unique<QueueEntry>();
    entry->LocalPath = path;
    entry->FileName = path.substr(path.rfind('/') + 1);
    entry->RemoteName = remoteName;
    entry->Size = 1234;
    entry->Status = status;
    return entry;
}

// The ID 7 and the description must appear on every row. The password is a marker that the WAL
// test searches for in the database files, to show it never lands there.
std::unique_ptr<FtpServer> Server()
{
    auto server = std::make_unique<FtpServer>();
    server->ID = 7;
    server->Description = "My pictures";
    server->Hostname = "pics.example.org";
    server->Username = "joe";
    server->Password = "pw-never-stored";
    server->URLMask = "http://$host/~$user$dir$file";
    return server;
}

// Builds a row for Add directly, without a queue. Every row shares ServerId 1 and the description
// "Files", which is why a search for "files" matches all of them.
HistoryRow Row(int64_t time, const std::string& path, const std::string& url, int64_t size = 1,
             FileStatus outcome = FileStatus::Done)
{
    HistoryRow row;
    row.Time = time;
    row.LocalPath = path;
    row.RemoteName = path.substr(path.rfind('/') + 1);
    row.URL = url;
    row.Size = size;
    row.ServerId = 1;
    row.ServerDescription = "Files";
    row.Outcome = outcome;
    return row;
}

// Keeps only LocalPath, in the order returned, so search and sort order can be compared as one
// vector.
std::vector<std::string> Paths(const std::vector<HistoryRow>& rows)
{
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.LocalPath);
    return paths;
}

class HistoryTest : public ::testing::Test {
protected:
    // The database lies below folders that do not yet exist in the fresh temporary directory, so
    // recording has to create them. The permission test checks the innermost one.
    std::string Path() const { return dir / "data/Cobaltern/history.sqlite3"; }
    TempDir dir;
};

TEST_F(HistoryTest, AnEndedUploadGivesARowPerFileAndThumbnailWithItsAddress)
{
    // Five entries give five rows. The first entry, with its uploaded thumbnail, yields a file row
    // followed by a thumbnail row. The Error and Uploading entries yield rows without an address,
    // and the Queued one yields none.
    QueueEntryList queue;
    queue.push_back(Entry("/home/joe/a b.jpg", FileStatus::Done, "a b.jpg"));
    queue.back()->RemoteDir = "2026";
    queue.back()->ThumbState = ThumbStates::Uploaded;
    queue.back()->ThumbPath = dir / "thumb.jpg";
    queue.back()->ThumbRemoteName = "a b_thumb.jpg";
    // The thumbnail row's size, 321, is the size of this file on disk, not the entry's 1234.
    WriteFile(dir / "thumb.jpg", std::string(321, 't'));
    queue.push_back(Entry("/home/joe/form.txt", FileStatus::Done, "form.txt"));
    queue.back()->URL = "https://host.example/abc";
    queue.push_back(Entry("/home/joe/broken.txt", FileStatus::Error));
    queue.push_back(Entry("/home/joe/exists.txt", FileStatus::Uploading));  // skipped
    queue.push_back(Entry("/home/joe/later.txt", FileStatus::Queued));      // never reached
    auto server = Server();
    // The fourth field is the target folder. An entry with RemoteDir "2026" is recorded under
    // "pics/2026", and one without a RemoteDir under "pics".
    UrlContext context{server->URLMask, server->Hostname, server->Username, "pics"};

    // The time is passed in, so each row must carry exactly 1000.
    const auto rows = HistoryRowsOf(queue, *server, context, 1000);
    ASSERT_EQ(rows.size(), 5u);
    struct Expected {
        int kind;
        std::string path, remoteDir, name, url, thumb;
        int64_t size;
        FileStatus outcome;
    };
    // The space in the names is encoded as %20 in both built addresses. The form entry keeps its
    // recorded address unchanged.
    const Expected expected[] = {
        {HistoryKind::File, "/home/joe/a b.jpg", "pics/2026", "a b.jpg", "http://pics.example.org/~joe/pics/2026/a%20b.jpg",
         "http://pics.example.org/~joe/pics/2026/a%20b_thumb.jpg", 1234, FileStatus::Done},
        {HistoryKind::Thumbnail, dir / "thumb.jpg", "pics/2026", "a b_thumb.jpg",
         "http://pics.example.org/~joe/pics/2026/a%20b_thumb.jpg", "", 321, FileStatus::Done},
        {HistoryKind::File, "/home/joe/form.txt", "pics", "form.txt", "https://host.example/abc", "", 1234, FileStatus::Done},
        {HistoryKind::File, "/home/joe/broken.txt", "pics", "broken.txt", "", "", 1234, FileStatus::Error},
        {HistoryKind::File, "/home/joe/exists.txt", "pics", "exists.txt", "", "", 1234, FileStatus::Uploading},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].Kind, expected[i].kind);
        EXPECT_EQ(rows[i].LocalPath, expected[i].path);
        EXPECT_EQ(rows[i].RemoteDir, expected[i].remoteDir);
        EXPECT_EQ(rows[i].RemoteName, expected[i].name);
        EXPECT_EQ(rows[i].URL, expected[i].url);
        EXPECT_EQ(rows[i].ThumbURL, expected[i].thumb);
        EXPECT_EQ(rows[i].Size, expected[i].size);
        EXPECT_EQ(rows[i].Outcome, expected[i].outcome);
        EXPECT_EQ(rows[i].ServerId, 7);
        EXPECT_EQ(rows[i].ServerDescription, "My pictures");
        EXPECT_EQ(rows[i].Time, 1000);
    }
    // The copied lines are the results window's: the link around the thumbnail.
    EXPECT_EQ(TagLine(TagStyle::BBLink, rows[0]), TagLine(TagStyle::BBLink, context, *queue[0]));
    // The HTML image line is built from the row's recorded address.
    EXPECT_EQ(TagLine(TagStyle::HtmlImage, rows[2]), "<img src=\"https://host.example/abc\" />");
    // HasLink follows the URL, and the Error row has none.
    EXPECT_TRUE(HasLink(rows[0]));
    EXPECT_FALSE(HasLink(rows[3]));
}

TEST_F(HistoryTest, RecordingKeepsTheRowsInAPrivateWalFileWithoutThePassword)
{
    CfgTestEnv env;
    Settings cfg;
    QueueEntryList queue;
    queue.push_back(Entry("/home/joe/one.png", FileStatus::Done, "one.png"));
    auto server = Server();
    const UrlContext context{server->URLMask, server->Hostname, server->Username, ""};

    // With the history setting off, the call returns an empty message and must not even create the
    // file.
    cfg.Set(setting::History, false);
    EXPECT_EQ(RecordUploadHistory(cfg, *server, context, queue, Path()), "");
    EXPECT_FALSE(std::filesystem::exists(Path())) << "with the history off nothing is written";

    cfg.Set(setting::History, true);
    // Taken before recording, so the stored time can be checked to be no earlier than the call.
    const int64_t before = std::time(nullptr);
    ASSERT_EQ(RecordUploadHistory(cfg, *server, context, queue, Path()), "");
    // Recording the same queue twice keeps both rows; nothing merges them.
    ASSERT_EQ(RecordUploadHistory(cfg, *server, context, queue, Path()), "");
    UploadHistory history(Path());
    // An empty filter returns the newest row first, which the higher Id confirms.
    const auto rows = history.Rows({}, 10);
    ASSERT_EQ(rows.size(), 2u);
    // With an empty target folder, the address has no directory part between the user and the file
    // name.
    EXPECT_EQ(rows[0].URL, "http://pics.example.org/~joe/one.png");
    EXPECT_GE(rows[0].Time, before);
    EXPECT_GT(rows[0].Id, rows[1].Id) << "newest first";

    struct stat st {};
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    // The file must be readable by its owner only, and its folder must be 0700, as checked next.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir / "data/Cobaltern").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Bytes 18 and 19 of the header are 2 in WAL mode.
    const std::string header = ReadFile(Path()).substr(0, 20);
    EXPECT_EQ(header[18], 2);
    EXPECT_EQ(header[19], 2);
    // The main file, and the write-ahead and shared-memory files where present, must each lack the
    // password and have mode 0600.
    for (const char* file : {"", "-wal", "-shm"}) {
        const std::string path = Path() + file;
        if (std::filesystem::exists(path)) {
            EXPECT_EQ(ReadFile(path).find("pw-never-stored"), std::string::npos) << path;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        }
    }
}

TEST_F(HistoryTest, SearchDateSortAndPagesAreDoneByTheDatabase)
{
    UploadHistory history(Path());
    // Four rows with times 100 to 400 and sizes 30, 10, 20 and 5. The last one failed and has no
    // address.
    history.Add({Row(100, "/p/holiday_2025.jpg", "http://x/holiday_2025.jpg", 30),
                 Row(200, "/p/100%.png", "http://x/100%25.png", 10),
                 Row(300, "/p/Report.PDF", "http://x/Report.PDF", 20),
                 Row(400, "/p/notes.txt", "", 5, FileStatus::Error)});
    auto search = [&](const std::string& text) {
        HistoryFilter filter;
        filter.Search = text;
        return Paths(history.Rows(filter, 100));
    };
    EXPECT_EQ(search("report"), (std::vector<std::string>{"/p/Report.PDF"})) << "any letter case";
    EXPECT_EQ(search("%"), (std::vector<std::string>{"/p/100%.png"})) << "wildcards are literal";
    EXPECT_EQ(search("_2025"), (std::vector<std::string>{"/p/holiday_2025.jpg"}));
    // Only the address contains "%25", so this match comes from the URL column.
    EXPECT_EQ(search("x/100%25"), (std::vector<std::string>{"/p/100%.png"})) << "the address is searched";
    EXPECT_EQ(search("files").size(), 4u) << "the server is searched";
    // Text that looks like SQL finds nothing, and the count of 4 next shows it removed nothing.
    EXPECT_TRUE(search("'; DROP TABLE Uploads; --").empty());
    EXPECT_EQ(history.Count({}), 4);

    HistoryFilter since;
    // Since is inclusive: the rows at 400 and 300 are kept, and they come newest first.
    since.Since = 300;
    EXPECT_EQ(Paths(history.Rows(since, 100)), (std::vector<std::string>{"/p/notes.txt", "/p/Report.PDF"}));
    EXPECT_EQ(history.Count(since), 2);

    HistoryFilter bySize;
    bySize.SortBy = HistoryColumn::Size;
    // Ascending size gives the order 5, 10, 20, 30.
    bySize.Descending = false;
    EXPECT_EQ(Paths(history.Rows(bySize, 100)),
              (std::vector<std::string>{"/p/notes.txt", "/p/100%.png", "/p/Report.PDF", "/p/holiday_2025.jpg"}));
    // Pages read after the last row neither overlap nor skip one, in every order, ties included.
    std::vector<HistoryRow> same;
    // Twenty-five rows share one time and use three distinct paths and four distinct sizes, which
    // creates ties in every column. With the four earlier rows, the table holds 29.
    for (int i = 0; i < 25; ++i)
        same.push_back(Row(500, "/same/" + std::to_string(i % 3), "http://x/" + std::to_string(i), i % 4));
    history.Add(same);
    for (const HistoryColumn column : {HistoryColumn::Time, HistoryColumn::Size, HistoryColumn::LocalPath,
                                       HistoryColumn::URL, HistoryColumn::Server, HistoryColumn::Outcome}) {
        for (const bool descending : {true, false}) {
            HistoryFilter order;
            order.SortBy = column;
            order.Descending = descending;
            std::vector<int64_t> paged, whole;
            std::vector<HistoryRow> page;
            // Each call after the first passes the previous page's last row as the cursor. For 29
            // rows in pages of 4, that is seven full pages and one page of a single row, and the
            // short page ends the loop.
            do {
                page = history.Rows(order, 4, page.empty() ? nullptr : &page.back());
                for (const auto& row : page) paged.push_back(row.Id);
            } while (page.size() == 4);
            for (const auto& row : history.Rows(order, 100)) whole.push_back(row.Id);
            EXPECT_EQ(paged, whole) << static_cast<int>(column) << descending;
            EXPECT_EQ(whole.size(), 29u);
        }
    }
    HistoryFilter all;

    // Deletes the first row of the default order by its Id, leaving 28.
    history.Delete({history.Rows(all, 1)[0].Id});
    EXPECT_EQ(history.Count(all), 28);
    history.Clear();
    EXPECT_EQ(history.Count(all), 0);
    // The path text must be gone from the file's bytes, not only from the query results.
    EXPECT_EQ(ReadFile(Path()).find("holiday_2025"), std::string::npos) << "cleared rows leave nothing on the disk";
}

TEST(HistoryDate, DatesAndDateTimesOnlyInIsoForm)
{
    // A fixed zone makes the local forms give the same seconds on any machine. tzset makes the C
    // library read the new TZ.
    ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    // Worked differences: 10:20 adds 37200 seconds to local midnight. The Z form is 3600 later
    // than the same local time, because local is UTC+1 there. The +02:00 form is 7200 earlier than
    // Z, and -00:30 is 1800 later. An offset needs its colon, a time needs at least hours and
    // minutes, and every field needs its full digits.
    const Case cases[] = {
        {"2026-12-13", 1797116400},          // local midnight, UTC+1
        {"2026-07-01", 1782856800},          // summer time, UTC+2
        {"2026-12-13T10:20", 1797153600},
        {"2026-12-13T10:20:30", 1797153630},
        {"2026-12-13 10:20:30", 1797153630},
        {"2026-12-13T10:20:30Z", 1797157230},
        {"2026-12-13T10:20:30+02:00", 1797150030},
        {"2026-12-13T10:20:30-00:30", 1797159030},
        {"2024-02-29", 1709161200},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-32", std::nullopt},
        {"2026-12-13T24:00", std::nullopt},
        {"2026-12-13T10", std::nullopt},
        {"2026-12-13T10:20:30+0200", std::nullopt},
        {"13.12.2026", std::nullopt},
        {"2026-1-3", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2026-12-13x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHistoryDate(c.text), c.expected) << c.text;
    // TZ is cleared and tzset run again, so later tests do not see the fixed zone.
    unsetenv("TZ");
    tzset();
}

// A database that cannot take the rows fails the recording with one message, and the rows
// already there stay as they were.
TEST_F(HistoryTest, LockedCorruptOrUnwritableDatabasesGiveOneMessage)
{
    // Default settings record the history, as the first recording and the count of 1 show.
    CfgTestEnv env;
    Settings cfg;
    QueueEntryList queue;
    queue.push_back(Entry("/home/joe/one.png", FileStatus::Done, "one.png"));
    auto server = Server();
    const UrlContext context{server->URLMask, server->Hostname, server->Username, ""};

    // Locked: another program holds the write lock.
    ASSERT_EQ(RecordUploadHistory(cfg, *server, context, queue, Path()), "");
    sqlite3* other = nullptr;
    // A second connection takes the exclusive lock and holds it across the recording attempt.
    ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string locked = RecordUploadHistory(cfg, *server, context, queue, Path());
    // The message joins the fixed sentence with the cause.
    EXPECT_NE(locked.find("The upload was not recorded in the history."), std::string::npos) << locked;
    EXPECT_NE(locked.find("locked"), std::string::npos) << locked;
    // The lock is released and the connection closed before counting. The count is still 1, so the
    // failed attempt added nothing.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(UploadHistory(Path()).Count({}), 1);

    // Corrupt: not a database at all.
    const std::string corrupt = dir / "corrupt.sqlite3";
    // 4096 bytes of a single letter make a file that is not a database.
    WriteFile(corrupt, std::string(4096, 'x'));
    const std::string broken = RecordUploadHistory(cfg, *server, context, queue, corrupt);
    EXPECT_NE(broken.find("not a database"), std::string::npos) << broken;
    EXPECT_EQ(ReadFile(corrupt), std::string(4096, 'x')) << "a damaged file is left for the user to inspect";

    // A path whose folder cannot be made.
    WriteFile(dir / "plainfile", "");
    EXPECT_NE(RecordUploadHistory(cfg, *server, context, queue, dir / "plainfile/Cobaltern/history.sqlite3")
                  .find("cannot be created"),
              std::string::npos);
}

TEST_F(HistoryTest, ADatabaseOnAReadOnlyDiskGivesOneMessage)
{
    const std::string mountPoint = dir / "disk";
    std::filesystem::create_directories(mountPoint);
    // Mounting a small tmpfs lets the test turn it read-only later. Without the right to mount,
    // the test is skipped.
    if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + mountPoint + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a file system here (needs root)";
    // Its destructor unmounts even when an assertion below leaves the test early.
    struct Unmount {
        std::string point;
        ~Unmount() { std::system(("umount '" + point + "'").c_str()); }
    } unmount{mountPoint};
    CfgTestEnv env;
    Settings cfg;
    QueueEntryList queue;
    queue.push_back(Entry("/home/joe/one.png", FileStatus::Done, "one.png"));
    auto server = Server();
    const UrlContext context{server->URLMask, server->Hostname, server->Username, ""};
    const std::string path = mountPoint + "/Cobaltern/history.sqlite3";
    // The first recording, made while the disk is writable, creates the database.
    ASSERT_EQ(RecordUploadHistory(cfg, *server, context, queue, path), "");
    // From here on, the existing database lies on a read-only file system.
    ASSERT_EQ(std::system(("mount -o remount,ro '" + mountPoint + "'").c_str()), 0);

    const std::string failure = RecordUploadHistory(cfg, *server, context, queue, path);
    EXPECT_NE(failure.find("The upload was not recorded in the history."), std::string::npos) << failure;
    // The message names the database's path.
    EXPECT_NE(failure.find(path), std::string::npos) << failure;
}

}  // namespace
}  // namespace cobaltern
