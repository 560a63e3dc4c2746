// The upload rules the window and cobaltern-cli share, run through each front end over one table
// of cases against the same real form server: a form gets the files of a folder without their
// folders, and a picture that cannot be reduced costs only its own thumbnail, named in one box.
#include "gui/dialogs/ResultsWindow.h"
#include "tests/gui/main_window/MainWindowFixture.h"
#include "tests/support/CliProcess.h"
#include "tests/support/HttpFormServer.h"
#include "tests/support/ImageFixtures.h"

#include <algorithm>
#include <numeric>

namespace cobaltern {
namespace {

using namespace test;

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the named folder: path, content
    const char* thumbnails;                                   // "ThumbDefaultAction"
    std::vector<std::string> posted;                          // file names the form receives, sorted
    std::vector<std::string> unreduced;                       // pictures the one error box names
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"a folder is posted without its folders",
         {{"a.txt", "a"}, {"sub/b.txt", "bb"}, {"sub/deeper/c.txt", "c"}},
         "2",
         {"a.txt", "b.txt", "c.txt"},
         {}},
        {"a picture that cannot be reduced costs only its own thumbnail",
         {{"a.jpg", MakeJpeg(Solid(300, 200, {10, 200, 10}))},
          {"m.jpg", "no JPEG at all"},
          {"n.png", "no PNG either"},
          {"sub/z.jpg", MakeJpeg(Solid(300, 200, {10, 10, 200}))}},
         "1",
         {"a.jpg", "a_thumb.jpg", "m.jpg", "n.png", "z.jpg", "z_thumb.jpg"},
         {"m.jpg", "n.png"}},
    };
    return cases;
}

// The form's element of config.xml.
std::string FormServer(const HttpFormServer& server)
{
    return "<Server Protocol=\"2\" Description=\"Form\" ActionURL=\"" + server.ActionURL() +
           "\" FormFieldFile=\"file\" FileURLRegex=\"^(http://\\S+)$\" FileURLMatchPos=\"1\"/>";
}

std::string SettingsOf(const Case& c)
{
    return std::string("<AutoUpdate>False</AutoUpdate><DefaultServer>1</DefaultServer><ThumbDefaultAction>") +
           c.thumbnails + "</ThumbDefaultAction>";
}

std::vector<std::string> Posted(const HttpFormServer& server)
{
    std::vector<std::string> names;
    for (const auto& post : server.Posts())
        for (const auto& part : post.Parts)
            if (part.IsFile) names.push_back(part.FileName);
    std::sort(names.begin(), names.end());
    return names;
}

// The file names of the pictures that the text's resize errors name, in order.
std::vector<std::string> Unreduced(const std::string& text)
{
    const std::string head = "An error occurred while resizing \"";
    std::vector<std::string> names;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t from = at + head.size();
        const std::string path = text.substr(from, text.find('"', from) - from);
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

// How many of the texts name a picture that could not be reduced.
size_t ResizeBoxes(const std::vector<std::string>& texts)
{
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
        return !Unreduced(text).empty();
    }));
}

// The CLI's messages: one line each on standard error.
std::vector<std::string> CliMessages(const std::string& err)
{
    std::vector<std::string> lines;
    for (size_t from = 0, end; from < err.size(); from = end + 1) {
        end = err.find('\n', from);
        if (end == std::string::npos) end = err.size();
        lines.push_back(err.substr(from, end - from));
    }
    return lines;
}

class FrontEndRulesTest : public MainWindowTest {
protected:
    std::string MakeFolder(const Case& c)
    {
        const std::string folder = temp / "files/up";
        std::filesystem::remove_all(folder);
        for (const auto& [path, content] : c.files) WriteFile(folder + "/" + path, content);
        return folder;
    }
};

TEST_F(FrontEndRulesTest, TheWindowAndTheCliFollowTheSameRules)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeFolder(c);
        {
            HttpFormServer server;
            WriteConfig(SettingsOf(c), "<Servers>" + FormServer(server) + "</Servers>");
            boxes.clear();
            auto window = Start({});
            window->GroupQueue->AddPathToQueue(folder, 0);
            window->show();
            ASSERT_TRUE(WaitForQt([&] { return !window->FirstPaintPending(); }));
            window->BUploadClick();
            ASSERT_TRUE(WaitForQt([&] { return !window->UploadRunning(); }, 30000));
            EXPECT_EQ(Posted(server), c.posted) << "the window";
            std::vector<std::string> errors;
            for (const Box& box : boxes)
                if (box.type == mb::ErrorBox) errors.push_back(box.text);
            const std::string all = std::accumulate(errors.begin(), errors.end(), std::string());
            EXPECT_EQ(Unreduced(all), c.unreduced) << "the window: " << all;
            EXPECT_EQ(ResizeBoxes(errors), c.unreduced.empty() ? 0u : 1u) << "the window: " << all;
            for (const auto& entry : window->Queue().Entries())
                EXPECT_EQ(entry->Status.load(), FileStatus::Done) << "the window: " << entry->FileName;
        }
        {
            HttpFormServer server;
            CliEnvironment env;
            env.WriteConfig(SettingsOf(c), FormServer(server));
            const CliResult r = RunCli(env, {"upload", "--server", "Form", folder});
            EXPECT_EQ(r.Code, 0) << r.Err;
            EXPECT_EQ(Posted(server), c.posted) << "the CLI";
            EXPECT_EQ(Unreduced(r.Err), c.unreduced) << "the CLI: " << r.Err;
            EXPECT_EQ(ResizeBoxes(CliMessages(r.Err)), c.unreduced.empty() ? 0u : 1u) << "the CLI: " << r.Err;
        }
    }
}

}  // namespace
}  // namespace cobaltern
