// The main window's queue: order after sorting in steps, the duplicate look-up, removal.
#include <gtest/gtest.h>

#include "core/queue/FileQueue.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <random>

namespace cobaltern {
namespace {

// An entry as InitFromPath would make it, without a file behind it.
std::unique_ptr<QueueEntry> Entry(const std::string& relativeDir, const std::string& name, const std::string& localPath)
{
    auto entry = std::make_unique<QueueEntry>();
    entry->RelativeDir = relativeDir;
    entry->FileName = name;
    entry->LocalPath = localPath;
    return entry;
}

std::vector<std::string> Order(const FileQueue& queue)
{
    std::vector<std::string> paths;
    for (const auto& e : queue.Entries()) paths.push_back(e->LocalPath);
    return paths;
}

// Sorting in steps (a few entries into many, many into a few, everything at once) gives the
// order of one stable sort of all entries in the order they were appended.
TEST(FileQueue, SortingInStepsEqualsOneStableSort)
{
    std::mt19937 random(7);
    for (size_t batch : {1u, 3u, 50u, 400u}) {
        FileQueue queue;
        std::vector<std::unique_ptr<QueueEntry>> reference;
        for (int i = 0; i < 1200; ++i) {
            // Few distinct names, so that equal keys occur and their order shows.
            std::string dir = random() % 3 ? "" : "d" + std::to_string(random() % 4) + "/";
            std::string name = "f" + std::to_string(random() % 150) + (random() % 2 ? ".jpg" : ".JPG");
            std::string local = "/src" + std::to_string(i) + "/" + dir + name;
            queue.Append(Entry(dir, name, local));
            reference.push_back(Entry(dir, name, local));
            if (static_cast<size_t>(i) % batch == batch - 1) queue.Sort();
        }
        queue.Sort();
        std::stable_sort(reference.begin(), reference.end(),
                         [](const auto& a, const auto& b) { return CompareEntries(*a, *b) < 0; });
        std::vector<std::string> expected;
        for (const auto& e : reference) expected.push_back(e->LocalPath);
        EXPECT_EQ(Order(queue), expected) << "batch " << batch;
    }
}

TEST(FileQueue, LookUpFollowsAppendRemoveAndClear)
{
    FileQueue queue;
    queue.Append(Entry("", "b.txt", "/x/b.txt"));
    queue.Append(Entry("", "a.txt", "/x/a.txt"));
    queue.Append(Entry("", "c.txt", "/x/c.txt"));
    queue.Sort();
    EXPECT_EQ(Order(queue), (std::vector<std::string>{"/x/a.txt", "/x/b.txt", "/x/c.txt"}));
    EXPECT_TRUE(queue.Contains("/x/b.txt"));
    EXPECT_FALSE(queue.Contains("/x/B.txt"));

    // A removed entry stays readable for whoever still holds it.
    QueueEntry* held = &queue.At(1);
    queue.Remove(1);
    EXPECT_EQ(held->LocalPath, "/x/b.txt");
    EXPECT_FALSE(queue.Contains("/x/b.txt"));
    EXPECT_EQ(Order(queue), (std::vector<std::string>{"/x/a.txt", "/x/c.txt"}));

    // The sorted part stays sorted after a removal: a new entry is merged in its place.
    queue.Append(Entry("", "b.txt", "/x/b.txt"));
    queue.Sort();
    EXPECT_EQ(Order(queue), (std::vector<std::string>{"/x/a.txt", "/x/b.txt", "/x/c.txt"}));

    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_FALSE(queue.Contains("/x/a.txt"));
    EXPECT_EQ(held->FileName, "b.txt");
}

}  // namespace
}  // namespace cobaltern
