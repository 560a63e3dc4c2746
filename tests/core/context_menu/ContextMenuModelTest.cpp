// The menu model without a file manager: separators and the limit, what is read when, broken and
// hostile files.
#include "core/context_menu/ContextMenuConfig.h"
#include "core/context_menu/ContextMenuModule.h"
#include "core/context_menu/StartDetached.h"
#include "core/platform/Error.h"
#include "tests/support/ContextMenuTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>

namespace cobaltern::test {
namespace {

using contextmenu::ContextMenuModule;
using contextmenu::MenuItem;

// The items as lines, "  " per level; separators are "-", disabled items end in " [off]".
void Render(const MenuItem& menu, int depth, std::vector<std::string>& lines)
{
    for (const auto& item : menu.Items) {
        lines.push_back(std::string(2 * depth, ' ') + item->Caption + (item->Enabled ? "" : " [off]"));
        Render(*item, depth + 1, lines);
    }
}

std::vector<std::string> Lines(const ContextMenuModule& module)
{
    std::vector<std::string> lines;
    Render(*module.Submenu(), 0, lines);
    return lines;
}

std::string Text(const ContextMenuModule& module)
{
    std::string text;
    for (const auto& line : Lines(module)) text += line + "\n";
    return text;
}

struct ModelTest : ::testing::Test {
    ModelTest()
    {
        env.InstallStandIn();
        std::filesystem::create_directories(env / "files");
    }
    ContextEnv env;
    std::vector<std::vector<std::string>> started;
    ContextMenuModule Module()
    {
        return ContextMenuModule("/nowhere/", [this](const std::string&, const std::vector<std::string>& argv,
                                                     const std::string&) { started.push_back(argv); });
    }
};

TEST_F(ModelTest, SeparatorsDefaultItemAndTheLimitAcrossServers)
{
    std::string many;
    for (int i = 1; i <= 120; ++i) many += "<Folder Name=\"M" + std::to_string(100 + i) + "\"/>";
    env.WriteConfig("", "<Server Description=\"A\" AutoSort=\"jpg=i\"><Folders>" + many + "</Folders></Server>"
                        "<Server Description=\"B\"><Folders><Folder Name=\"b1\"><Folder Name=\"b11\"/></Folder>"
                        "<Folder Name=\"b2\"/></Folders></Server>"
                        "<Server Description=\"C\" Protocol=\"2\"/>");
    ContextMenuModule module = Module();
    module.PopupMenu1Popup();
    std::vector<std::string> lines = Lines(module);
    // A: its three choices, a separator and folders up to 100 counted items (3 + 97).
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              (std::vector<std::string>{"Open Cobaltern", "-", "A", "  Upload here", "  Upload to custom directory",
                                        "  Upload with auto-sort", "  -"}));
    EXPECT_EQ(lines[7], "  M101");
    EXPECT_EQ(lines[7 + 96], "  M197");
    // Later servers still get their item and their first folder (which gets no children).
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 104, lines.end()),
              (std::vector<std::string>{"B", "  Upload here", "  Upload to custom directory", "  -", "  b1",
                                        "    Upload here", "    -", "C", "-",
                                        "COBALTERN ERROR: Too many subfolders to display.",
                                        "Please delete some folders!"}));
    EXPECT_TRUE(module.Submenu()->Items[0]->Default);
}

TEST_F(ModelTest, DeletedAndEmptyServerLists)
{
    ContextMenuModule module = Module();
    env.WriteConfig("", "<Server Deleted=\"\" Description=\"Gone\"/>");
    module.PopupMenu1Popup();
    EXPECT_EQ(Text(module), "Open Cobaltern\n-\n");
    env.WriteConfig("", "");
    SetModificationTime(env.ConfigFile(), ModificationTime(env.ConfigFile()) + 1000000000);
    module.PopupMenu1Popup();
    EXPECT_EQ(Text(module), "Open Cobaltern\n-\n(no servers found) [off]\n");
}

TEST_F(ModelTest, ReadsOnlyWhenTheFileChanged)
{
    env.WriteConfig("", "<Server Description=\"One\"/>");
    ContextMenuModule module = Module();
    for (int i = 0; i < 3; ++i) module.PopupMenu1Popup();
    EXPECT_EQ(module.LoadedSettings()->ParseCount(), 1);
    const auto first = module.Submenu();

    // A newer file is read; so is a file put back from a backup with an older time.
    const int64_t t = ModificationTime(env.ConfigFile());
    env.WriteConfig("", "<Server Description=\"Two\"/>");
    SetModificationTime(env.ConfigFile(), t + 1000000000);
    module.PopupMenu1Popup();
    EXPECT_EQ(module.LoadedSettings()->ParseCount(), 2);
    EXPECT_NE(Text(module).find("Two"), std::string::npos);
    env.WriteConfig("", "<Server Description=\"Restored\"/>");
    SetModificationTime(env.ConfigFile(), t - 1000000000);
    module.PopupMenu1Popup();
    module.PopupMenu1Popup();
    EXPECT_EQ(module.LoadedSettings()->ParseCount(), 3);
    EXPECT_NE(Text(module).find("Restored"), std::string::npos);
    // The menu handed out before the rebuild is still whole.
    EXPECT_EQ(first->Items[2]->Caption, "One");
}

TEST_F(ModelTest, BrokenFilesShowWhatWasReadBeforeTheError)
{
    struct Case {
        const char* name;
        std::string file;
        std::string menu;
    };
    const std::string head = "<Cobaltern><Settings><SimpleMenu>1</SimpleMenu></Settings><Servers>";
    const std::vector<Case> cases = {
        {"cut off inside a server", head + "<Server Description=\"Kept\"/><Server Description=\"Half\"><Folders><Fol",
         "Open Cobaltern\n-\nHalf\nKept\n"},
        {"a protocol that is no number", head + "<Server Description=\"Kept\"/><Server Protocol=\"x\" Description=\"Bad\"/>"
                                                "<Server Description=\"After\"/></Servers></Cobaltern>",
         "Open Cobaltern\n-\nKept\n"},
        {"a flag that is no boolean", "<Cobaltern><Settings><SimpleMenu>perhaps</SimpleMenu></Settings><Servers>"
                                      "<Server Description=\"Unread\"/></Servers></Cobaltern>",
         "Open Cobaltern\n-\n(no servers found) [off]\n"},
        {"no element at all", "not xml", "Open Cobaltern\n-\n(no servers found) [off]\n"},
    };
    for (const Case& c : cases) {
        WriteFile(env.ConfigFile(), c.file);
        ContextMenuModule module = Module();
        module.PopupMenu1Popup();
        EXPECT_EQ(Text(module), c.menu) << c.name;
    }
}

// 40,000 nested folders read and freed on a thread with a small stack: a reader or a tree that
// recurses per level would overflow it, and one that rebuilds paths per folder would not finish.
TEST_F(ModelTest, DeeplyNestedFoldersNeitherOverflowNorStall)
{
    constexpr int depth = 40000;
    std::string nested;
    nested.reserve(depth * 40);
    for (int i = 0; i < depth; ++i) nested += "<Folder Name=\"d\">";
    for (int i = 0; i < depth; ++i) nested += "</Folder>";
    env.WriteConfig("", "<Server Description=\"Deep\"><Folders>" + nested + "</Folders></Server>");

    struct Run {
        ModelTest* test;
        std::vector<std::string> lines;
        std::vector<std::string> started;
    } run{this, {}, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* p) -> void* {
                      auto* r = static_cast<Run*>(p);
                      ContextMenuModule module = r->test->Module();
                      module.PopupMenu1Popup();
                      r->lines = Lines(module);
                      // Choose the deepest folder shown.
                      const MenuItem* item = module.Submenu()->Items[2].get();
                      while (item->Items.size() > 2) item = item->Items.back().get();
                      module.Click(*item->Items[0], {"/f"});
                      return nullptr;
                  },
                  &run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[2], "Deep");
    EXPECT_EQ(run.lines.back(), "Please delete some folders!");
    // 3 counted items for the server and for each folder with a submenu: 33 levels are shown.
    ASSERT_EQ(started.size(), 1u);
    std::string dir = ":1:d";
    for (int i = 1; i < 33; ++i) dir += "/d";
    EXPECT_EQ(started[0], (std::vector<std::string>{env.MainProgram(), dir + ":", "/f"}));
}

// The program is started as no child of the host (which would have to reap it) and inherits none
// of the host's descriptors; one that cannot be run is an error with its reason.
TEST_F(ModelTest, TheProgramStartsDetachedWithTheStandardDescriptorsOnly)
{
    const int leaked = open("/dev/null", O_RDONLY);  // as a host's descriptor without close-on-exec
    ASSERT_GE(leaked, 0);
    StartDetached(env.MainProgram(), {env.MainProgram(), ":2:a b:", "/x y"}, env / "files");
    close(leaked);
    EXPECT_EQ(env.TakeRecord(), (std::vector<std::string>{env / "files", ":2:a b:", "/x y"}));
    EXPECT_EQ(ReadFile(env / "record.fds"), "");
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    chmod(env.MainProgram().c_str(), 0644);
    try {
        StartDetached(env.MainProgram(), {env.MainProgram()}, env / "files");
        ADD_FAILURE() << "started a program that may not be run";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not start " + env.MainProgram() + ": Permission denied");
    }
}

}  // namespace
}  // namespace cobaltern::test
