// Queueing named paths: files and directory trees with their levels, duplicates, paths that
// cannot be queued, and the queue's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/MessageBox.h"
#include "core/queue/QueueBuilder.h"
#include "tests/core/queue/PathKinds.h"
#include "tests/support/TestSupport.h"

namespace cobaltern {
namespace {

// One recorded box: its text and its type constant from mb.
struct Box {
    std::string Text;
    int Type;
};

// Records the message boxes shown while it lives.
class BoxRecorder {
public:
    // The handler captures this, so the recorder must stay at one address while it lives. It
    // answers IdOk to every box, so the builder goes on without waiting.
    BoxRecorder()
    {
        previous_ = SetMessageBoxHandler([this](const std::string& text, int type, int) {
            boxes.push_back({text, type});
            return mb::IdOk;
        });
    }
    // Putting back the previous handler lets recorders nest, as long as they end in the reverse
    // order of their creation.
    ~BoxRecorder() { SetMessageBoxHandler(previous_); }
    std::vector<Box> boxes;

private:
    MessageBoxHandler previous_;
};

// Runs a test part in another working directory.
class WorkingDir {
public:
    // The old directory is saved in the initializer, before it changes.
    explicit WorkingDir(const std::string& dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// LocalPath → (RemoteDir, Level) of every entry.
std::map<std::string, std::pair<std::string, uint32_t>> Summary(const FileQueue& queue)
{
    // Keyed by LocalPath, so the comparison does not depend on the order of entries.
    std::map<std::string, std::pair<std::string, uint32_t>> out;
    for (const auto& e : queue.Entries()) out[e->LocalPath] = {e->RemoteDir, e->Level};
    return out;
}

// RemoteDir is the named directory's name plus the subdirectory path. The level counts directories
// below the named one, plus one: pics/a.jpg is 1, pics/2008/b.jpg is 2 and summer/.hidden is 3. A
// file named directly has level 0 and an empty RemoteDir. Hidden files are queued, and an empty
// directory adds nothing.
TEST(QueueBuilder, DirectoryTreeKeepsTheNamedDirectorysNameAndDepth)
{
    test::TempDir dir;
    test::WriteFile(dir / "pics/a.jpg", "a");
    test::WriteFile(dir / "pics/2008/b.jpg", "bb");
    test::WriteFile(dir / "pics/2008/summer/.hidden", "");
    test::WriteFile(dir / "single.txt", "s");
    std::filesystem::create_directories(dir / "pics/empty");

    FileQueue queue;
    std::vector<std::string> log;
    BoxRecorder boxes;
    // The first option receives log lines; the skip callback is left empty.
    QueueBuilder builder(queue, {[&](const std::string& line) { log.push_back(line); }, {}});
    builder.AddPathToQueue(dir / "pics");
    builder.AddPathToQueue(dir / "single.txt");

    using Row = std::pair<std::string, uint32_t>;
    std::map<std::string, Row> expected = {
        {dir / "pics/a.jpg", Row{"pics/", 1}},
        {dir / "pics/2008/b.jpg", Row{"pics/2008/", 2}},
        {dir / "pics/2008/summer/.hidden", Row{"pics/2008/summer/", 3}},
        {dir / "single.txt", Row{"", 0}},
    };
    EXPECT_EQ(Summary(queue), expected);
    EXPECT_EQ(builder.Added(), 4u);
    EXPECT_EQ(builder.Refused(), 0u);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(queue.Entries().back()->LocalPath, dir / "single.txt") << "entries are appended in the order given";

    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("Directory found: " + dir / "pics"));
    EXPECT_TRUE(has("File not found: " + dir / "pics/2008"));
    EXPECT_TRUE(has("File added: b.jpg [L=2]"));
    EXPECT_TRUE(has("File added: single.txt [L=0]"));
}

// Named paths are made absolute and normalized against the working directory. So "." inside pics,
// trailing or doubled slashes and ".." all still give RemoteDir "pics/".
TEST(QueueBuilder, NamedPathsAreMadeAbsoluteSoADirectoryKeepsItsName)
{
    test::TempDir dir;
    test::WriteFile(dir / "pics/a.jpg", "a");
    struct Case {
        const char* workingDir;  // below the temporary directory
        const char* named;
    } cases[] = {
        {"", "pics"}, {"", "pics/"}, {"", "./pics//"}, {"", "pics/../pics"}, {"pics", "."}, {"pics", "../pics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.workingDir) + " | " + c.named);
        // Each iteration restores the working directory when cd ends.
        WorkingDir cd(dir / c.workingDir);
        FileQueue queue;
        QueueBuilder(queue).AddPathToQueue(c.named);
        ASSERT_EQ(queue.Count(), 1u);
        EXPECT_EQ(queue.At(0).LocalPath, dir / "pics/a.jpg");
        EXPECT_EQ(queue.At(0).RemoteDir, "pics/");
    }
}

// A path already queued gives one warning and no entry. A new builder checks the shared queue, and
// "d/../f.txt" is normalized to f.txt first. The queue ends with f, x and y, so the second builder
// adds 2 and refuses none.
TEST(QueueBuilder, DuplicatesAreWarnedAboutOnceEachAndNotAdded)
{
    test::TempDir dir;
    test::WriteFile(dir / "d/x.txt", "x");
    test::WriteFile(dir / "d/y.txt", "y");
    test::WriteFile(dir / "f.txt", "f");

    FileQueue queue;
    {
        BoxRecorder boxes;
        QueueBuilder first(queue);
        first.AddPathToQueue(dir / "f.txt");
        first.AddPathToQueue(dir / "f.txt");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].Text, dir / "f.txt" + " is already in the queue.");
        EXPECT_EQ(boxes.boxes[0].Type, mb::Warning);
    }
    // A later batch sees what is already queued, also through another spelling of the path.
    BoxRecorder boxes;
    QueueBuilder second(queue);
    second.AddPathToQueue(dir / "d");
    second.AddPathToQueue(dir / "d/../f.txt");
    second.AddPathToQueue(dir / "d/");
    EXPECT_EQ(queue.Count(), 3u);
    EXPECT_EQ(second.Added(), 2u);
    EXPECT_EQ(second.Refused(), 0u);
    std::vector<std::string> texts;
    for (const auto& b : boxes.boxes) texts.push_back(b.Text);
    // Sorted, since the order in which the directory walk meets x and y is not fixed.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{dir / "d/x.txt is already in the queue.",
                                                dir / "d/y.txt is already in the queue.",
                                                dir / "f.txt is already in the queue."}));
}

// Every kind of path gives its entries, its boxes and its skipped paths, and the rest goes on.
TEST(QueueBuilder, EachKindOfPathGivesItsEntriesAndMessages)
{
    // Each table row is named in turn under an ordinary effective uid, so the locked directory
    // cannot be read even when running as root. file.txt, in.txt and deep.txt make Added 3.
    // Refused must equal the number of expected error boxes.
    test::TempDir dir;
    const std::vector<test::PathKind> kinds = test::MakePathKinds(dir.Path());
    FileQueue queue;
    std::vector<std::string> skipped;
    QueueBuilder builder(queue, {{}, [&](const std::string& text) { skipped.push_back(text); }});
    size_t errors = 0;
    {
        test::AsOrdinaryUser user;
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.Kind);
            // Counting beforehand lets the test compare only the entries this row added.
            const size_t before = queue.Count();
            // Made anew for each row, so it records only that row's boxes.
            BoxRecorder boxes;
            skipped.clear();
            builder.AddPathToQueue(kind.Path);
            std::vector<std::string> added;
            for (size_t i = before; i < queue.Count(); ++i) added.push_back(queue.At(i).RelativeDir + queue.At(i).FileName);
            std::sort(added.begin(), added.end());
            EXPECT_EQ(added, kind.Entries);
            std::vector<test::PathKindBox> shown;
            for (const auto& b : boxes.boxes) shown.push_back({b.Type, b.Text});
            EXPECT_EQ(shown, kind.Boxes);
            std::sort(skipped.begin(), skipped.end());
            EXPECT_EQ(skipped, kind.Skipped);
            for (const auto& b : kind.Boxes) errors += b.Type == mb::ErrorBox;
        }
    }
    EXPECT_EQ(builder.Added(), 3u);
    EXPECT_EQ(builder.Refused(), errors) << "error boxes count as refused paths; warnings and skips do not";
    // Restores the owner's access so the locked directory's content can be reached again.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
}

// An entry that cannot be made (a level deeper than its path) shows the entry's own message.
TEST(QueueBuilder, AnEntryThatCannotBeMadeShowsItsMessage)
{
    // Level 99 is deeper than the path, so the only box is an error starting with "Invalid file
    // level.", nothing is queued and one path counts as refused.
    test::TempDir dir;
    test::WriteFile(dir / "shallow.txt", "");
    FileQueue queue;
    BoxRecorder boxes;
    QueueBuilder builder(queue);
    builder.AddPathToQueue(dir / "shallow.txt", 99);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].Text.rfind("Invalid file level.", 0), 0u) << boxes.boxes[0].Text;
    EXPECT_EQ(boxes.boxes[0].Type, mb::ErrorBox);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(builder.Refused(), 1u);
}

}  // namespace
}  // namespace cobaltern
