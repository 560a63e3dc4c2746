// Queueing named paths: files and directory trees with their levels, duplicates, paths that
// cannot be queued, and the queue's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MessageBox.h"
#include "tests/support/TestSupport.h"
#include "upload/QueueBuilder.h"

namespace cobaltern {
namespace {

// One recorded message box: its text and its type constant.
struct Box {
    std::string Text;
    int Type;
};

// Records the message boxes shown while it lives.
class BoxRecorder {
public:
    BoxRecorder()
    {
        // Every box is answered with IdOk so none waits for a user, and the third argument is
        // ignored. The handler in place before is kept and put back by the destructor, so nested
        // recorders unwind in order.
        previous_ = SetMessageBoxHandler([this](const std::string& text, int type, int) {
            boxes.push_back({text, type});
            return mb::IdOk;
        });
    }
    ~BoxRecorder() { SetMessageBoxHandler(previous_); }
    std::vector<Box> boxes;

private:
    MessageBoxHandler previous_;
};

// Runs a test part in another working directory.
class WorkingDir {
public:
    // The working directory is process-wide; the destructor restores it, also when an ASSERT
    // leaves the test early.
    explicit WorkingDir(const std::string& dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// LocalPath → (RemoteDir, Level) of every entry.
std::map<std::string, std::pair<std::string, uint32_t>> Summary(const TnkFileList& queue)
{
    std::map<std::string, std::pair<std::string, uint32_t>> out;
    // Keyed by LocalPath, so duplicate entries would collapse into one row; the tests compare
    // counts separately.
    for (const auto& e : queue) out[e->LocalPath] = {e->RemoteDir, e->Level};
    return out;
}

TEST(QueueBuilder, DirectoryTreeKeepsTheNamedDirectorysNameAndDepth)
{
    test::TempDir dir;
    test::WriteFile(dir / "pics/a.jpg", "a");
    test::WriteFile(dir / "pics/2008/b.jpg", "bb");
    test::WriteFile(dir / "pics/2008/summer/.hidden", "");
    test::WriteFile(dir / "single.txt", "s");
    std::filesystem::create_directories(dir / "pics/empty");

    TnkFileList queue;
    std::vector<std::string> log;
    BoxRecorder boxes;
    QueueBuilder builder(queue, [&](const std::string& line) { log.push_back(line); });
    builder.AddPathToQueue(dir / "pics");
    builder.AddPathToQueue(dir / "single.txt");

    using Row = std::pair<std::string, uint32_t>;
    // The named directory's name starts every RemoteDir. Its direct files are level 1 and each
    // deeper directory adds one, while a file named directly has level 0 and an empty RemoteDir.
    // The hidden file is queued.
    std::map<std::string, Row> expected = {
        {dir / "pics/a.jpg", Row{"pics/", 1}},
        {dir / "pics/2008/b.jpg", Row{"pics/2008/", 2}},
        {dir / "pics/2008/summer/.hidden", Row{"pics/2008/summer/", 3}},
        {dir / "single.txt", Row{"", 0}},
    };
    EXPECT_EQ(Summary(queue), expected);
    // Four entries, which shows that pics/empty contributed none.
    EXPECT_EQ(builder.Added(), 4u);
    EXPECT_EQ(builder.Refused(), 0u);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(queue.back()->LocalPath, dir / "single.txt") << "entries are appended in the order given";

    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("Directory found: " + dir / "pics"));
    EXPECT_TRUE(has("File not found: " + dir / "pics/2008"));
    EXPECT_TRUE(has("File added: b.jpg [L=2]"));
    EXPECT_TRUE(has("File added: single.txt [L=0]"));
}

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
    // Every spelling, from either working directory, must reach the same absolute file and the
    // RemoteDir "pics/"; "." from inside pics still yields "pics/" because the path is made
    // absolute before its last component is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.workingDir) + " | " + c.named);
        // The directory is restored at the end of each iteration, before the next case changes it.
        WorkingDir cd(dir / c.workingDir);
        TnkFileList queue;
        // A temporary builder with no log callback; each case starts from an empty queue.
        QueueBuilder(queue).AddPathToQueue(c.named);
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0]->LocalPath, dir / "pics/a.jpg");
        EXPECT_EQ(queue[0]->RemoteDir, "pics/");
    }
}

TEST(QueueBuilder, DuplicatesAreWarnedAboutOnceEachAndNotAdded)
{
    test::TempDir dir;
    test::WriteFile(dir / "d/x.txt", "x");
    test::WriteFile(dir / "d/y.txt", "y");
    test::WriteFile(dir / "f.txt", "f");

    TnkFileList queue;
    {
        BoxRecorder boxes;
        QueueBuilder first(queue);
        first.AddPathToQueue(dir / "f.txt");
        // The second call for the same path shows one warning and adds nothing.
        first.AddPathToQueue(dir / "f.txt");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].Text, dir / "f.txt" + " is already in the queue.");
        EXPECT_EQ(boxes.boxes[0].Type, mb::Warning);
    }
    // A later batch sees what is already queued, also through another spelling of the path.
    BoxRecorder boxes;
    QueueBuilder second(queue);
    // After the first block the queue holds only f.txt. Here d adds x.txt and y.txt (Added 2),
    // d/../f.txt names f.txt again and d/ repeats both files, giving three warnings. Duplicates
    // count in neither Added nor Refused.
    second.AddPathToQueue(dir / "d");
    second.AddPathToQueue(dir / "d/../f.txt");
    second.AddPathToQueue(dir / "d/");
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(second.Added(), 2u);
    EXPECT_EQ(second.Refused(), 0u);
    std::vector<std::string> texts;
    for (const auto& b : boxes.boxes) texts.push_back(b.Text);
    // The texts are sorted because the order in which files inside d are visited is not fixed.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{dir / "d/x.txt is already in the queue.",
                                                dir / "d/y.txt is already in the queue.",
                                                dir / "f.txt is already in the queue."}));
}

TEST(QueueBuilder, PathsThatCannotBeQueuedSayWhyAndTheRestGoesOn)
{
    test::TempDir dir;
    test::WriteFile(dir / "ok.txt", "ok");
    test::WriteFile(dir / "shallow.txt", "");
    test::WriteFile(dir / "tree/in.txt", "in");
    test::WriteFile(dir / "tree/sub/deep.txt", "deep");
    ASSERT_EQ(mkfifo((dir / "tree/pipe").c_str(), 0600), 0);
    // A link back up would make the walk endless; a link to a file is an ordinary file.
    std::filesystem::create_directory_symlink(dir / "tree", dir / "tree/sub/loop");
    std::filesystem::create_symlink(dir / "ok.txt", dir / "tree/link.txt");
    std::filesystem::create_symlink(dir / "gone", dir / "tree/dangling");

    TnkFileList queue;
    BoxRecorder boxes;
    QueueBuilder builder(queue);
    // Refused 5 traces as missing.jpg, the fifo, the dangling link, the loop link and the level
    // error on shallow.txt; the link to ok.txt is queued under its own path.
    builder.AddPathToQueue(dir / "missing.jpg");
    builder.AddPathToQueue(dir / "tree");
    builder.AddPathToQueue(dir / "ok.txt");
    builder.AddPathToQueue(dir / "shallow.txt", 99);  // a level deeper than the path: the entry's own error

    std::map<std::string, int> expectedBoxes = {
        {"Could not add file \"" + dir / "missing.jpg" + "\" to queue: File not found!", mb::ErrorBox},
        {"Could not add file \"" + dir / "tree/pipe" + "\" to queue: It is not a regular file!", mb::ErrorBox},
        {"Could not add file \"" + dir / "tree/dangling" + "\" to queue: File not found!", mb::ErrorBox},
        {"Could not add directory \"" + dir / "tree/sub/loop" +
             "\" to queue: It leads back into a directory that is being added.",
         mb::ErrorBox},
    };
    std::map<std::string, int> shown;
    std::string levelError;
    for (const auto& b : boxes.boxes) {
        // Only the start of the level error's text is fixed here, so it is checked apart from the
        // other boxes.
        if (b.Text.rfind("Invalid file level.", 0) == 0) levelError = b.Text;
        else shown[b.Text] = b.Type;
    }
    EXPECT_EQ(shown, expectedBoxes);
    EXPECT_FALSE(levelError.empty());
    EXPECT_EQ(builder.Refused(), 5u);

    std::vector<std::string> paths;
    for (const auto& e : queue) paths.push_back(e->LocalPath);
    // The paths are sorted because the walk order inside tree is not fixed.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{dir / "ok.txt", dir / "tree/in.txt", dir / "tree/link.txt",
                                                dir / "tree/sub/deep.txt"}));
}

TEST(QueueBuilder, SortFollowsCompareEntriesAndKeepsEqualEntriesInOrder)
{
    test::TempDir dir;
    // The names mix letter case, numbers of different lengths, a non-ASCII letter, an underscore
    // and a subdirectory, so the comparison's handling of each shows in the order.
    const char* files[] = {"one/pics/b.txt", "one/pics/B.txt", "one/pics/a.txt", "two/pics/a.txt",
                           "one/Z.txt",      "one/pics/10.txt", "one/pics/9.txt", "one/pics/ä.txt",
                           "one/_x.txt",     "one/pics/sub/a.txt"};
    for (const char* f : files) test::WriteFile(dir / f, "");
    TnkFileList queue;
    QueueBuilder builder(queue);
    builder.AddPathToQueue(dir / "one/pics");
    builder.AddPathToQueue(dir / "two/pics");
    builder.AddPathToQueue(dir / "one/Z.txt");
    builder.AddPathToQueue(dir / "one/_x.txt");

    std::vector<const TnkFile*> expected;
    for (const auto& e : queue) expected.push_back(e.get());
    // The expected order is a stable sort of the insertion order by CompareEntries. SortQueue must
    // match it entry for entry, which also requires it to keep equal entries in order. Pointers
    // compare identity, not content.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TnkFile* a, const TnkFile* b) { return CompareEntries(*a, *b) < 0; });
    SortQueue(queue);
    std::vector<const TnkFile*> actual;
    for (const auto& e : queue) actual.push_back(e.get());
    EXPECT_EQ(actual, expected);
    // one/pics/a.txt and two/pics/a.txt compare equal (pics/a.txt): the first added stays first.
    auto first = std::find_if(queue.begin(), queue.end(), [](const auto& e) { return e->FileName == "a.txt"; });
    ASSERT_NE(first, queue.end());
    EXPECT_EQ((*first)->LocalPath, dir / "one/pics/a.txt");
    EXPECT_EQ((*std::next(first))->LocalPath, dir / "two/pics/a.txt");
}

}  // namespace
}  // namespace cobaltern
