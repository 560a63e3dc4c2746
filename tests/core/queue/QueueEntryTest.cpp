// Queue entries: what InitFromPath derives from a path and a level, progress and speed, order.
#include <gtest/gtest.h>

#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/queue/QueueEntry.h"
#include "tests/support/TestSupport.h"

namespace cobaltern {
namespace {

// Each case writes a five-byte file and passes a level equal to the number of directories in rel,
// so RelativeDir and RemoteDir come out as the part of rel before the file name. Extension keeps
// only what follows the last dot, lower-casing ASCII letters: "a.tar.GZ" gives ".gz". A name that
// starts with a dot is its own extension. In "Bild.ÄB" only the "B" is lowered, giving ".Äb",
// while FileName keeps its case.
TEST(QueueEntry, InitFromPathDerivesNamesDirectoriesAndExtension)
{
    test::TempDir dir;
    struct Case {
        const char* rel;
        uint32_t level;
        const char* fileName;
        const char* relativeBelowTemp;  // RelativeDir when it lies below the temporary directory
        const char* extension;
    } cases[] = {
        {"f.txt", 0, "f.txt", "", ".txt"},
        {"pics/a.JPG", 1, "a.JPG", "pics/", ".jpg"},
        {"pics/2008/b.Png", 2, "b.Png", "pics/2008/", ".png"},
        {"pics/README", 1, "README", "pics/", ""},
        {"a.tar.GZ", 0, "a.tar.GZ", "", ".gz"},
        {"pics/.hidden", 1, ".hidden", "pics/", ".hidden"},
        {"Fotos (März)/Bild.ÄB", 1, "Bild.ÄB", "Fotos (März)/", ".Äb"},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since every case runs in one test.
        SCOPED_TRACE(c.rel);
        // The file must exist before InitFromPath, which reads it from disk; WriteFile also
        // creates the "pics" subdirectories.
        test::WriteFile(dir / c.rel, "12345");
        QueueEntry entry;
        entry.InitFromPath(dir / c.rel, c.level);
        EXPECT_EQ(entry.FileName, c.fileName);
        EXPECT_EQ(entry.LocalPath, dir / c.rel);
        EXPECT_EQ(entry.RelativeDir, c.relativeBelowTemp);
        EXPECT_EQ(entry.RemoteDir, c.relativeBelowTemp);
        EXPECT_EQ(entry.Extension, c.extension);
        // ExtensionNoDot is Extension without its dot; the ternary keeps substr(1) away from an
        // empty string, where it would throw out_of_range.
        EXPECT_EQ(entry.ExtensionNoDot, *c.extension ? std::string(c.extension).substr(1) : "");
        EXPECT_EQ(entry.Size, 5);
        EXPECT_EQ(entry.Level, c.level);
        EXPECT_EQ(entry.Status, FileStatus::Queued);
    }
}

// "/" plays the drive's part: /x/y/f.txt has two directories above the file.
TEST(QueueEntry, LevelsCountDirectoriesUpToTheRoot)
{
    // "/" plays the drive's part: /x/y/f.txt has two directories above the file.
    test::TempDir dir;
    std::string path = dir / "x/y/f.txt";
    test::WriteFile(path, "");
    int depth = 0;
    // Counts every '/' in the absolute path, including the leading one and those of the temporary
    // directory; for "/x/y/f.txt" depth is 3.
    for (char c : path) depth += c == '/';
    QueueEntry entry;
    // depth - 1 is the highest accepted level, so every directory up to the root goes into
    // RelativeDir. For "/x/y/f.txt" the level is 2 and the check below takes substr(1, 10 - 1 -
    // 5), which is "x/y/".
    entry.InitFromPath(path, static_cast<uint32_t>(depth - 1));
    EXPECT_EQ(entry.RelativeDir, path.substr(1, path.size() - 1 - std::string("f.txt").size()));

    try {
        QueueEntry tooDeep;
        // One level more than there are directories above the file must throw.
        tooDeep.InitFromPath(path, static_cast<uint32_t>(depth));
        FAIL() << "no error";
    } catch (const Error& e) {
        // rfind(prefix, 0) == 0 only tests that the message begins with the prefix, so text after
        // it is allowed.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid file level.", 0), 0u) << e.what();
    }
    try {
        QueueEntry belowRoot;
        // "/file.txt" has no directory above the file, so even level 1 reaches past the root.
        belowRoot.InitFromPath("/file.txt", 1);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid file level.", 0), 0u) << e.what();
    }
}

TEST(QueueEntry, MissingFilesAndDirectoriesAreNotFound)
{
    test::TempDir dir;
    // Writing sub/x makes "sub" a directory, so the loop checks that a directory is rejected just
    // like a path that does not exist.
    test::WriteFile(dir / "sub/x", "");
    for (const std::string& path : {dir / "nothing.txt", dir / "sub"}) {
        QueueEntry entry;
        try {
            entry.InitFromPath(path, 0);
            FAIL() << path;
        } catch (const Error& e) {
            // Unlike the level errors, this message must match exactly.
            EXPECT_STREQ(e.what(), "File not found!");
        }
    }
}

TEST(QueueEntry, ThumbnailEntriesAreBinaryAtLevelZero)
{
    test::TempDir dir;
    test::WriteFile(dir / "t/tn.jpg", "abc");
    // The two-argument constructor takes the transfer mode and fixes the level at 0. RemoteDir
    // stays empty even though the file lies in "t", and Size is still read from the file (3
    // bytes).
    QueueEntry thumb(dir / "t/tn.jpg", TransferMode::Binary);
    EXPECT_EQ(thumb.TransferType, TransferMode::Binary);
    EXPECT_EQ(thumb.Level, 0u);
    EXPECT_EQ(thumb.RemoteDir, "");
    EXPECT_EQ(thumb.Size, 3);
}

TEST(QueueEntry, ProgressFraction)
{
    // A size of zero or below gives 0 whatever was done, so nothing divides by zero. Otherwise the
    // result is (done + resumed) / size: 30 + 20 out of 100 gives 0.5, and 40 resumed bytes alone
    // give 0.4.
    struct Case {
        int64_t size, done, resumed;
        double fraction;
    } cases[] = {
        {0, 0, 0, 0.0}, {0, 50, 0, 0.0}, {-1, 5, 0, 0.0}, {100, 30, 20, 0.5}, {100, 100, 0, 1.0}, {100, 0, 40, 0.4},
    };
    for (const auto& c : cases) {
        // Fields are set directly, without InitFromPath, so no file is needed.
        QueueEntry e;
        e.Size = c.size;
        e.BytesDone = c.done;
        e.ResumeOffset = c.resumed;
        EXPECT_DOUBLE_EQ(e.ProgressFraction(), c.fraction) << c.size << " " << c.done << " " << c.resumed;
    }
}

TEST(QueueEntry, SpeedCountsWholeSeconds)
{
    struct Case {
        int64_t secondsAgo;
        int64_t bytes;
        double speed;
    } cases[] = {
        {0, 1000, 0.0},     // within the first second
        {-30, 1000, 0.0},   // a start in the future (clock set back)
        {10, 1000, 100.0},  // exactly ten seconds
        {4, 0, 0.0},
    };
    for (const auto& c : cases) {
        QueueEntry e;
        e.BytesDone = c.bytes;
        // AddSeconds with a negative count moves StartTime into the past; the -30 case puts it 30
        // seconds in the future instead. Speed samples the clock again a moment later, so counting
        // whole seconds is what keeps the ten-second case at exactly 1000 / 10 = 100.
        e.StartTime = AddSeconds(NowDateTime(), -c.secondsAgo);
        EXPECT_DOUBLE_EQ(e.Speed(), c.speed) << c.secondsAgo;
    }
}

TEST(QueueEntry, BeginTransferAndSetResult)
{
    QueueEntry e;
    e.BytesDone = 9;
    e.ResumeOffset = 3;
    // BeginTransfer must clear both counters even when they were non-zero, and it stamps the start
    // time.
    e.BeginTransfer();
    EXPECT_EQ(e.Status, FileStatus::Uploading);
    EXPECT_EQ(e.BytesDone.load(), 0);
    EXPECT_EQ(e.ResumeOffset.load(), 0);
    // The tolerance 1.0 / 86400 is one second, because the date-time counts in days and a day has
    // 86400 seconds.
    EXPECT_NEAR(e.StartTime.load(), NowDateTime(), 1.0 / 86400);
    // SetResult sets both the status and the name the file was stored under.
    e.SetResult(FileStatus::Done, "stored.txt");
    EXPECT_EQ(e.Status, FileStatus::Done);
    EXPECT_EQ(e.RemoteName, "stored.txt");
}

// The cases fit a comparison of RelativeDir + FileName as one text: "a/z.txt" < "b.txt", and
// "pics/2008/a.jpg" < "pics/a.jpg" because '2' sorts before 'a'. The "a.txt"/"A.txt" row only
// requires the two to differ, since the test fixes no order between cases.
TEST(CompareEntries, FolderPathThenNameCaseSensitively)
{
    struct Case {
        const char *relA, *nameA, *relB, *nameB;
        int result;  // 2: any order, as long as the texts differ
    } cases[] = {
        {"", "a.txt", "", "a.txt", 0},
        {"a/", "z.txt", "", "b.txt", -1},  // "a/z.txt" before "b.txt"
        {"pics/", "b.jpg", "pics/", "a.jpg", 1},
        {"pics/", "a.jpg", "pics/2008/", "a.jpg", 1},  // "pics/2008/a.jpg" first
        {"", "a.txt", "", "A.txt", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.relA) + c.nameA + " / " + c.relB + c.nameB);
        QueueEntry a, b;
        a.RelativeDir = c.relA;
        a.FileName = c.nameA;
        b.RelativeDir = c.relB;
        b.FileName = c.nameB;
        // For the row marked 2 only a non-zero result is required; the next check still requires
        // the two directions to be opposite.
        if (c.result == 2) EXPECT_NE(CompareEntries(a, b), 0);
        else EXPECT_EQ(CompareEntries(a, b), c.result);
        // Swapping the arguments must negate the result, so one ordering of two entries never
        // conflicts with the other.
        EXPECT_EQ(CompareEntries(b, a), -CompareEntries(a, b));
    }
}

}  // namespace
}  // namespace cobaltern
