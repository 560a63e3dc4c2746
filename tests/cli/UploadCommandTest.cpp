// cobaltern-cli upload, run as a program against real servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "tests/cli/CliProcess.h"
#include "tests/support/HttpFormServer.h"
#include "tests/support/TestSupport.h"
#include "tests/thumbnails/ImageFixtures.h"

namespace cobaltern::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A form server entry of config.xml.
std::string FormServerXml(const std::string& description, const std::string& actionURL, const std::string& extra = {})
{
    return "    <Server Protocol=\"2\" Description=\"" + description + "\" ActionURL=\"" + actionURL +
           "\" FormFieldFile=\"file\" FileURLRegex=\"^(http://\\S+)$\" FileURLMatchPos=\"1\"" + extra + "/>\n";
}

// The file names the form server received, in order.
std::vector<std::string> PostedNames(const HttpFormServer& server)
{
    std::vector<std::string> names;
    for (const auto& post : server.Posts())
        for (const auto& part : post.Parts)
            if (part.IsFile) names.push_back(part.FileName);
    return names;
}

struct FormFixture {
    HttpFormServer server;
    CliEnvironment env;
    TempDir files;

    explicit FormFixture(const std::string& query = {}, const std::string& settings = {})
    {
        env.WriteConfig(settings, FormServerXml("Form", server.ActionURL(query)));
    }
};

TEST(CliUpload, FormServerPrintsOneAddressPerFileInTheChosenTagStyle)
{
    FormFixture f({}, "<DefaultTag>4</DefaultTag><ThumbDefaultAction>2</ThumbDefaultAction>");
    WriteFile(f.files / "shots/a.png", "a");
    WriteFile(f.files / "shots/2008/b.png", "bb");
    WriteFile(f.files / "notes.txt", "n");
    // The queue's order: by folder path and name below the named directory.
    const std::vector<std::string> names = {"notes.txt", "b.png", "a.png"};

    struct Case {
        std::vector<std::string> option;
        std::string before, middle, after;  // a line is before + U + middle [+ U] + after
        bool twice;
    } cases[] = {
        {{"--tags", "none"}, "", "", "", false},
        {{"--tags", "bb-link"}, "[URL=", "]", "[/URL]", true},
        {{"--tags", "bb-image"}, "[IMG]", "", "[/IMG]", false},
        {{"--tags", "html-link"}, "<a href=\"", "\">", "</a>", true},
        {{"--tags=html-image"}, "<img src=\"", "", "\" />", false},
        {{}, "<img src=\"", "", "\" />", false},  // "DefaultTag" 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.empty() ? "default" : c.option[0]);
        std::vector<std::string> args = {"upload", "--server", "Form"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.insert(args.end(), {f.files / "shots", f.files / "notes.txt"});
        CliResult r = RunCli(f.env, args);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        std::vector<std::string> expected;
        for (const auto& name : names) {
            const std::string url = f.server.FileURL(name);
            expected.push_back(c.before + url + c.middle + (c.twice ? url : "") + c.after);
        }
        EXPECT_EQ(Lines(r.Out), expected);
    }
    std::vector<std::string> posted = PostedNames(f.server);
    ASSERT_EQ(posted.size(), names.size() * std::size(cases));
    EXPECT_TRUE(std::equal(names.begin(), names.end(), posted.begin()));
}

TEST(CliUpload, UsageErrorsExitWithTwoAndUploadNothing)
{
    HttpFormServer server;
    CliEnvironment env;
    env.WriteConfig({}, FormServerXml("Form", server.ActionURL()) + FormServerXml("Twin", server.ActionURL()) +
                            FormServerXml("Twin", server.ActionURL()) +
                            FormServerXml("Gone", server.ActionURL(), " Deleted=\"True\""));
    const std::string file = env / "f.txt";
    WriteFile(file, "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"upload", file}, "--server is missing"},
        {{"upload", "--server", "Form"}, "no files to upload were named"},
        {{"upload", file, "--server"}, "--server needs a value"},
        {{"upload", "--server", "Form", "--bogus", file}, "unknown option --bogus"},
        {{"upload", "--server", "Form", "--if-exists", "maybe", file},
         "unknown value \"maybe\" for --if-exists (one of ask, overwrite, rename-new, rename-old, resume, skip)"},
        {{"upload", "--server", "Form", "--create-dirs", "always", file}, "unknown value \"always\" for --create-dirs"},
        {{"upload", "--server", "Form", "--transfer", "text", file}, "unknown value \"text\" for --transfer"},
        {{"upload", "--server", "Form", "--tags", "bbcode", file}, "unknown value \"bbcode\" for --tags"},
        {{"upload", "--server", "Form", "--trust-certificate", "AB:CD", file}, "\"AB:CD\" is no SHA-256 fingerprint"},
        {{"upload", "--server", "Form", "--trust-certificate", std::string(63, 'a') + "g", file},
         "is no SHA-256 fingerprint"},
        {{"upload", "--server", "Form", "--debug=yes", file}, "--debug takes no value"},
        {{"upload", "--server", "Nobody", file}, "server \"Nobody\" not found"},
        {{"upload", "--server", "Twin", file}, "the description \"Twin\" is not unique (servers 2, 3)"},
        {{"upload", "--server", "4", file}, "server 4 has been deleted"},
        {{"upload", "--server", "Gone", file}, "server \"Gone\" not found"},
        {{"upload", "--server", "Form", "--dir", "sub", file}, "an upload form has no directories"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CliResult r = RunCli(env, c.args);
        EXPECT_EQ(r.Code, 2) << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.message)) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_TRUE(server.Posts().empty());

    CliResult byId = RunCli(env, {"upload", "--server", "1", "--", file});
    EXPECT_EQ(byId.Code, 0) << byId.Err;
    EXPECT_EQ(Lines(byId.Out), std::vector<std::string>{server.FileURL("f.txt")});
}

TEST(CliUpload, PathsThatCannotBeQueuedAreReportedAndTheRestIsUploaded)
{
    FormFixture f;
    WriteFile(f.files / "good.txt", "g");
    std::filesystem::create_directories(f.files / "empty");
    struct Case {
        std::vector<std::string> paths;
        int code;
        std::vector<std::string> out;
        std::string err;
    } cases[] = {
        {{f.files / "missing.txt", f.files / "good.txt"},
         1,
         {f.server.FileURL("good.txt")},
         "cobaltern-cli: Could not add file \"" + f.files / "missing.txt" + "\" to queue: File not found!\n"
         "cobaltern-cli: 1 path could not be queued (see above)\n"},
        {{f.files / "good.txt", f.files / "good.txt"},
         0,
         {f.server.FileURL("good.txt")},
         "cobaltern-cli: " + f.files / "good.txt" + " is already in the queue.\n"},
        {{f.files / "empty"}, 1, {}, "cobaltern-cli: The queue is empty!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"upload", "--server", "Form"};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        CliResult r = RunCli(f.env, args);
        EXPECT_EQ(r.Code, c.code) << r.Err;
        EXPECT_EQ(Lines(r.Out), c.out);
        EXPECT_EQ(r.Err, c.err);
    }
}

TEST(CliUpload, FailedPostsWithoutATerminalAbortAndSaySo)
{
    FormFixture f("status=500");
    WriteFile(f.files / "a.txt", "a");
    WriteFile(f.files / "b.txt", "b");
    CliResult r = RunCli(f.env, {"upload", "--server", "Form", f.files / "a.txt", f.files / "b.txt"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(Contains(r.Err, "An error occured while uploading file a.txt: ")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "no terminal to ask: answering Abort")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "a.txt (failed)")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "b.txt (not reached)")) << r.Err;
    EXPECT_EQ(PostedNames(f.server), std::vector<std::string>{"a.txt"});
}

TEST(CliUpload, FailedPostsAreAnsweredOnTheTerminal)
{
    FormFixture f("status=500");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(f.files / name, name);
    const std::vector<std::string> paths = {f.files / "a.txt", f.files / "b.txt", f.files / "c.txt"};
    std::vector<std::string> args = {"upload", "--server", "Form"};
    args.insert(args.end(), paths.begin(), paths.end());

    // a: Retry, then Ignore; b: a word that is no answer, then "Abort" typed out; c is not reached.
    CliResult r = RunCli(f.env, args, {.Terminal = true, .StderrOnTerminal = false, .Answers = {"r", "I", "maybe", "Abort"}});
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_EQ(PostedNames(f.server), (std::vector<std::string>{"a.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(Contains(r.Terminal, "An error occured while uploading file a.txt:")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Terminal, "[a] Abort  [r] Retry  [i] Ignore")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Terminal, "Please answer one of a/r/i")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "b.txt (failed)")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "c.txt (not reached)")) << r.Err;

    // The end of input on the terminal takes the cautious answer.
    CliResult eof = RunCli(f.env, args, {.Terminal = true, .StderrOnTerminal = false, .Answers = {}});
    EXPECT_EQ(eof.Code, 1);
    EXPECT_TRUE(Contains(eof.Err, "no answer: taking Abort")) << eof.Err;
    EXPECT_EQ(PostedNames(f.server).size(), 4u);
}

TEST(CliUpload, InterruptCancelsThePostInProgress)
{
    FormFixture f("stall=1");
    WriteFile(f.files / "big.bin", std::string(8 << 20, 'x'));
    WriteFile(f.files / "next.bin", "n");
    CliProcess cli(f.env, {"upload", "--server", "Form", f.files / "big.bin", f.files / "next.bin"});
    ASSERT_TRUE(f.server.WaitForEvent("stalled"));
    kill(cli.Pid(), SIGINT);
    CliResult r = cli.Wait(std::chrono::seconds(30));
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(Contains(r.Err, "stopping the upload")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "Upload cancelled")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "big.bin (cancelled)")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "next.bin (not reached)")) << r.Err;
}

TEST(CliUpload, ProgressGoesToTheTerminalAndAddressesToStandardOutput)
{
    FormFixture f;
    WriteFile(f.files / "photo.jpg", std::string(3 << 20, 'p'));
    CliResult r = RunCli(f.env, {"upload", "--server", "Form", f.files / "photo.jpg"},
                         {.Terminal = true, .StderrOnTerminal = true, .Answers = {}});
    EXPECT_EQ(r.Code, 0) << r.Terminal;
    EXPECT_EQ(Lines(r.Out), std::vector<std::string>{f.server.FileURL("photo.jpg")});
    EXPECT_TRUE(Contains(r.Terminal, "\r\033[K[")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Terminal, "1/1 photo.jpg")) << r.Terminal;
    EXPECT_FALSE(Contains(r.Out, "\033")) << "no terminal codes in the addresses";
}

TEST(CliUpload, ThumbnailsAreMadeUploadedLinkedAndDeleted)
{
    FormFixture f({}, "<ThumbDefaultAction>1</ThumbDefaultAction>");
    WriteFile(f.files / "photo.jpg", MakeJpeg(Solid(600, 400, {200, 10, 10})));
    WriteFile(f.files / "notes.txt", "n");
    const std::string photo = f.server.FileURL("photo.jpg"), thumb = f.server.FileURL("photo_thumb.jpg"),
                      notes = f.server.FileURL("notes.txt");
    const std::vector<std::string> linked = {"[URL=" + notes + "]" + notes + "[/URL]",
                                             "[URL=" + photo + "][IMG]" + thumb + "[/IMG][/URL]"};
    const std::vector<std::string> plain = {"[URL=" + notes + "]" + notes + "[/URL]",
                                            "[URL=" + photo + "]" + photo + "[/URL]"};
    struct Case {
        std::vector<std::string> option;
        CliProcess::Options terminal;
        bool made;
        std::string said;
    } cases[] = {
        {{}, {}, true, ""},  // "ThumbDefaultAction" 1
        {{"--thumbnails", "no"}, {}, false, ""},
        {{"--thumbnails", "ask"}, {}, false, "no terminal to ask: answering No"},
        {{"--thumbnails", "ask"}, {.Terminal = true, .StderrOnTerminal = false, .Answers = {"y"}}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.empty() ? "default" : c.option[1] + (c.terminal.Terminal ? " on a terminal" : ""));
        const size_t before = f.server.Posts().size();
        std::vector<std::string> args = {"upload", "--server", "Form", "--tags", "bb-link"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.insert(args.end(), {f.files / "photo.jpg", f.files / "notes.txt"});
        CliResult r = RunCli(f.env, args, c.terminal);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(Lines(r.Out), c.made ? linked : plain);
        EXPECT_TRUE(Contains(r.Err, c.said)) << r.Err;

        std::vector<FormPost> posts = f.server.Posts();
        ASSERT_EQ(posts.size(), before + (c.made ? 3 : 2));
        if (c.made) {
            const FormPart& part = posts.back().Parts.at(0);
            EXPECT_EQ(part.FileName, "photo_thumb.jpg");
            Raster posted = ReadJpeg(ReadFile(part.Stored));
            EXPECT_EQ(posted.Width, 300u);
            EXPECT_EQ(posted.Height, 200u);
        }
        // The thumbnails are gone once the upload is over.
        size_t left = 0;
        const std::string made = f.env.ProgramTempDir() + "/thumbnails";
        if (std::filesystem::exists(made))
            for (const auto& item : std::filesystem::recursive_directory_iterator(made)) left += item.is_regular_file();
        EXPECT_EQ(left, 0u);
    }
}

TEST(CliUpload, APictureThatCannotBeReducedCostsOnlyItsOwnThumbnail)
{
    FormFixture f;
    WriteFile(f.files / "a_photo.jpg", MakeJpeg(Solid(600, 400, {10, 200, 10})));
    WriteFile(f.files / "m_broken.jpg", "no JPEG at all");
    WriteFile(f.files / "z_photo.jpg", MakeJpeg(Solid(600, 400, {10, 10, 200})));
    CliResult r = RunCli(f.env, {"upload", "--server", "Form", "--thumbnails", "yes", "--tags", "bb-image",
                                 "--tags", "bb-link", f.files.Path()});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "An error occured while resizing \"" + f.files / "m_broken.jpg" + "\":")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "Aborting.")) << r.Err;
    auto url = [&](const std::string& name) { return f.server.FileURL(name); };
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                                "[URL=" + url("a_photo.jpg") + "][IMG]" + url("a_photo_thumb.jpg") + "[/IMG][/URL]",
                                "[URL=" + url("m_broken.jpg") + "]" + url("m_broken.jpg") + "[/URL]",
                                "[URL=" + url("z_photo.jpg") + "][IMG]" + url("z_photo_thumb.jpg") + "[/IMG][/URL]",
                            }));
}

TEST(CliUpload, FatalErrorsExitWithFour)
{
    FormFixture f;
    WriteFile(f.files / "a.txt", "a");
    CliResult r = RunCli(f.env, {"--master-password-file", f.files / "no-such-file", "upload", "--server", "Form",
                                 f.files / "a.txt"});
    EXPECT_EQ(r.Code, 4);
    EXPECT_TRUE(Contains(r.Err, "A fatal error occured: ")) << r.Err;
    EXPECT_TRUE(f.server.Posts().empty());
}

}  // namespace
}  // namespace cobaltern::test
