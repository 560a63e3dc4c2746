// cobaltern-cli upload, run as a program against real servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "tests/core/queue/PathKinds.h"
#include "tests/support/CliProcess.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/HttpFormServer.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern::test {
namespace {

// True when part occurs anywhere in text; an empty part always matches.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts occurrences, overlapping ones included, because each search resumes one character after
// the last hit; e.g. Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A form server entry of config.xml.
std::string FormServerXml(const std::string& description, const std::string& actionURL, const std::string& extra = {})
{
    return "    <Server Protocol=\"2\" Description=\"" + description + "\" ActionURL=\"" + actionURL +
           "\" FormFieldFile=\"file\" FileURLRegex=\"^(http://\\S+)$\" FileURLMatchPos=\"1\"" + extra + "/>\n";
}

// The file names the form server received, in order.
std::vector<std::string> PostedNames(const HttpFormServer& server)
{
    // Flattens every post's file parts in arrival order and skips the other form fields, so
    // repeated uploads of one file show up as repeated names.
    std::vector<std::string> names;
    for (const auto& post : server.Posts())
        for (const auto& part : post.Parts)
            if (part.IsFile) names.push_back(part.FileName);
    return names;
}

// Members are constructed in declaration order, so the server exists before the constructor body
// asks it for its action URL.
struct FormFixture {
    HttpFormServer server;
    CliEnvironment env;
    TempDir files;

    explicit FormFixture(const std::string& query = {}, const std::string& settings = {})
    {
        // query goes into the action URL; the tests below pass values such as "status=500" or
        // "stall=1" with it, and settings become the config's settings part.
        env.WriteConfig(settings, FormServerXml("Form", server.ActionURL(query)));
    }
};

TEST(CliUpload, FormServerPrintsOneAddressPerFileInTheChosenTagStyle)
{
    // The case without a --tags option expects the html-image style, which is what DefaultTag 4
    // gives here.
    FormFixture f({}, "<DefaultTag>4</DefaultTag><ThumbDefaultAction>2</ThumbDefaultAction>");
    WriteFile(f.files / "shots/a.png", "a");
    WriteFile(f.files / "shots/2008/b.png", "bb");
    WriteFile(f.files / "notes.txt", "n");
    // The queue's order: by folder path and name below the named directory.
    const std::vector<std::string> names = {"notes.txt", "b.png", "a.png"};

    struct Case {
        std::vector<std::string> option;
        // twice is true for the link styles, where the address is also the link text.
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
        // Labels each case's failures with its option, or "default" when it has none.
        SCOPED_TRACE(c.option.empty() ? "default" : c.option[0]);
        std::vector<std::string> args = {"upload", "--server", "Form"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        // The same directory and file are passed every time, so each case posts the three files
        // again.
        args.insert(args.end(), {f.files / "shots", f.files / "notes.txt"});
        CliResult r = RunCli(f.env, args);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        std::vector<std::string> expected;
        for (const auto& name : names) {
            const std::string url = f.server.FileURL(name);
            // e.g. for bb-link this is "[URL=" + U + "]" + U + "[/URL]", and for none it is U
            // alone.
            expected.push_back(c.before + url + c.middle + (c.twice ? url : "") + c.after);
        }
        EXPECT_EQ(Lines(r.Out), expected);
    }
    std::vector<std::string> posted = PostedNames(f.server);
    // Six cases with three files each give 18 posts in all.
    ASSERT_EQ(posted.size(), names.size() * std::size(cases));
    // Only the first case's posts are compared with the expected queue order.
    EXPECT_TRUE(std::equal(names.begin(), names.end(), posted.begin()));
}

TEST(CliUpload, UsageErrorsExitWithTwoAndUploadNothing)
{
    HttpFormServer server;
    CliEnvironment env;
    // Servers are numbered by their position: Form is 1, the two Twins are 2 and 3, and Gone
    // (deleted) is 4, which the expected messages rely on.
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
        {{"upload", "--server", "Form", "--auto-sort", file}, "--auto-sort: an upload form has no directories"},
        {{"upload", "--server", "Form", "--dir", "?_auto", file}, "--auto-sort: an upload form has no directories"},
        {{"upload", "--server", "Form", "--on-error", "retry", file},
         "unknown value \"retry\" for --on-error (one of abort, skip)"},
        // Names are matched exactly; near misses are suggested.
        {{"upload", "--server", "form", file}, "server \"form\" not found; did you mean \"Form\"?"},
        {{"upload", "--server", "Fomr", file}, "server \"Fomr\" not found; did you mean \"Form\"?"},
        {{"upload", "--server", "twins", file}, "server \"twins\" not found; did you mean \"Twin\"?"},
    };
    // Every usage error must exit with 2, name the problem on stderr and print nothing on stdout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CliResult r = RunCli(env, c.args);
        EXPECT_EQ(r.Code, 2) << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.message)) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // Checked after all cases: none of the usage errors reached the upload.
    EXPECT_TRUE(server.Posts().empty());

    // A number picks the server by position; "--" ends the options, so the file name that follows
    // is taken as a path.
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
        // stderr is compared in full, so nothing beyond these lines may be printed.
        EXPECT_EQ(r.Err, c.err);
    }
}

TEST(CliUpload, FailedPostsWithoutATerminalAbortAndSaySo)
{
    // Every post fails here, so the first file triggers the error question.
    FormFixture f("status=500");
    WriteFile(f.files / "a.txt", "a");
    WriteFile(f.files / "b.txt", "b");
    CliResult r = RunCli(f.env, {"upload", "--server", "Form", f.files / "a.txt", f.files / "b.txt"});
    // Without a terminal the answer is Abort: a is failed, b is never posted, and stdout gets no
    // address.
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(Contains(r.Err, "An error occurred while uploading file a.txt: ")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "no terminal to ask: answering Abort")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "a.txt (failed)")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "b.txt (not reached)")) << r.Err;
    EXPECT_EQ(PostedNames(f.server), std::vector<std::string>{"a.txt"});
}

// Text from servers reaches the terminal without its control characters, and an "address" that
// carries them is no address.
TEST(CliUpload, ServerTextsReachTheTerminalWithoutControlCharacters)
{
    // Accepts a text only when it has neither ESC (0x1b) nor BEL (0x07) in it.
    auto clean = [](const std::string& text) { return text.find_first_of("\x1b\x07") == std::string::npos; };
    {
        FormFixture f("answer=escape");
        WriteFile(f.files / "a.txt", "a");
        CliResult r = RunCli(f.env, {"upload", "--server", "Form", f.files / "a.txt"});
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_TRUE(clean(r.Out)) << r.Out;
        // The server's answer carries control characters; the test expects it not to be printed as
        // an address with those characters replaced.
        EXPECT_FALSE(Contains(r.Out, f.server.FileURL("a.txt") + "?]52")) << r.Out;  // not taken as the address
    }
    {
        FormFixture f("status=500&reason=Oops\\e[2J\\e]52;c;aGk=\\a");
        WriteFile(f.files / "a.txt", "a");
        CliResult r = RunCli(f.env, {"upload", "--server", "Form", f.files / "a.txt"});
        EXPECT_EQ(r.Code, 1);
        // Each control character in the server's reason phrase is shown as '?'.
        EXPECT_TRUE(Contains(r.Err, "HTTP/1.1 500 Oops?[2J?]52;c;aGk=?")) << r.Err;
        EXPECT_TRUE(clean(r.Err)) << r.Err;
    }
    {
        HostileFtpServer ftp("escapes");
        CliEnvironment env;
        env.WriteConfig({}, "    <Server Protocol=\"0\" Description=\"FTP\" Hostname=\"127.0.0.1\" Port=\"" +
                                std::to_string(ftp.Port()) + "\" Username=\"u\" Password=\"p\"/>\n");
        TempDir files;
        WriteFile(files / "a.txt", "a");
        CliResult r = RunCli(env, {"upload", "--server", "FTP", files / "a.txt"});
        // A refused FTP login ends with exit code 3, and its reply text reaches stderr with each
        // control character replaced by '?'.
        EXPECT_EQ(r.Code, 3) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "530 Login ?[2J?]52;c;aGk=?refused?[31m.")) << r.Err;
        EXPECT_TRUE(clean(r.Err)) << r.Err;
    }
}

TEST(CliUpload, OnErrorSkipGoesOnAfterAFailedFileAndReportsIt)
{
    FormFixture f("status=500");
    WriteFile(f.files / "a.txt", "a");
    WriteFile(f.files / "b.txt", "b");
    // With --on-error skip, having a terminal changes nothing: no question is shown, and both runs
    // must give the same result.
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "with a terminal, nothing is asked" : "without a terminal");
        // The server keeps its posts across runs, so only the posts made after this point are
        // compared.
        const size_t before = PostedNames(f.server).size();
        CliResult r = RunCli(f.env, {"upload", "--server", "Form", "--on-error", "skip", f.files / "a.txt", f.files / "b.txt"},
                             {.Terminal = terminal, .StderrOnTerminal = false, .Answers = {}});
        EXPECT_EQ(r.Code, 1) << r.Err;
        EXPECT_EQ(r.Out, "");
        const std::vector<std::string> posted = PostedNames(f.server);
        EXPECT_EQ(std::vector<std::string>(posted.begin() + static_cast<std::ptrdiff_t>(before), posted.end()),
                  (std::vector<std::string>{"a.txt", "b.txt"}));
        // One skip message per file, since both posts fail.
        EXPECT_EQ(Count(r.Err, "skipping the file as --on-error says"), 2u) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "a.txt (failed)")) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "b.txt (failed)")) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "0 of 2 queued files uploaded")) << r.Err;
        EXPECT_FALSE(Contains(r.Terminal, "[a] Abort")) << r.Terminal;
    }
    // "abort" is the default's answer, given without a terminal to ask.
    CliResult abort = RunCli(f.env, {"upload", "--server", "Form", "--on-error=abort", f.files / "a.txt", f.files / "b.txt"});
    EXPECT_EQ(abort.Code, 1);
    EXPECT_TRUE(Contains(abort.Err, "aborting the upload as --on-error says")) << abort.Err;
    EXPECT_TRUE(Contains(abort.Err, "not uploaded: " + f.files / "b.txt (not reached)")) << abort.Err;
}

// The table of path kinds gives the CLI the entries and messages it gives the window: boxes and
// skipped paths are said on stderr, the entries are uploaded.
TEST(CliUpload, EachKindOfPathGivesTheEntriesAndMessagesOfTheTable)
{
    FormFixture f;
    // Each kind gives a path together with the entries it should queue, the boxes it should show
    // and the paths it should skip.
    std::vector<PathKind> kinds = MakePathKinds(f.files.Path());
    // The program runs as the tests' user; root reads any directory, so the unreadable one is
    // left to the tests that queue in-process.
    if (geteuid() == 0)
        kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                                   [](const PathKind& k) { return std::string(k.Kind) == "unreadable directory"; }),
                    kinds.end());
    std::vector<std::string> args = {"upload", "--server", "Form"};
    std::vector<std::string> posted, said;
    for (const auto& kind : kinds) {
        args.push_back(kind.Path);
        // The form server gets bare file names, so only the part after the last '/' is kept; with
        // no '/', npos + 1 wraps to 0 and the whole entry is kept.
        for (const auto& entry : kind.Entries) posted.push_back(entry.substr(entry.find_last_of('/') + 1));
        for (const auto& box : kind.Boxes) said.push_back("cobaltern-cli: " + box.Text);
        for (const auto& text : kind.Skipped) said.push_back("cobaltern-cli: " + text);
    }
    CliResult r = RunCli(f.env, args);
    // The test expects exit code 1 from this mix of paths.
    EXPECT_EQ(r.Code, 1) << r.Err;
    std::vector<std::string> names = PostedNames(f.server);
    // Both lists are sorted, so the comparison ignores the queue's order and checks only which
    // names were posted, and how often.
    std::sort(names.begin(), names.end());
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(names, posted);
    const std::vector<std::string> lines = Lines(r.Err);
    // Each box or skip message must appear exactly once, as a whole line of stderr.
    for (const auto& text : said) EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << text << "\n" << r.Err;
    // Gives the owner back full access to "locked" before the fixture is destroyed.
    chmod((f.files / "locked").c_str(), 0700);
}

TEST(CliUpload, FailedPostsAreAnsweredOnTheTerminal)
{
    FormFixture f("status=500");
    // Each file's content is its own name.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(f.files / name, name);
    const std::vector<std::string> paths = {f.files / "a.txt", f.files / "b.txt", f.files / "c.txt"};
    std::vector<std::string> args = {"upload", "--server", "Form"};
    args.insert(args.end(), paths.begin(), paths.end());

    // a: Retry, then Ignore; b: a word that is no answer, then "Abort" typed out; c is not reached.
    CliResult r = RunCli(f.env, args, {.Terminal = true, .StderrOnTerminal = false, .Answers = {"r", "I", "maybe", "Abort"}});
    EXPECT_EQ(r.Code, 1) << r.Err;
    // a is posted twice because of the retry, b once, and c never.
    EXPECT_EQ(PostedNames(f.server), (std::vector<std::string>{"a.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(Contains(r.Terminal, "An error occurred while uploading file a.txt:")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Terminal, "[a] Abort  [r] Retry  [i] Ignore")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Terminal, "Please answer one of a/r/i")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "b.txt (failed)")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "not uploaded: " + f.files / "c.txt (not reached)")) << r.Err;

    // The end of input on the terminal takes the cautious answer.
    CliResult eof = RunCli(f.env, args, {.Terminal = true, .StderrOnTerminal = false, .Answers = {}});
    EXPECT_EQ(eof.Code, 1);
    EXPECT_TRUE(Contains(eof.Err, "no answer: taking Abort")) << eof.Err;
    // 3 posts from the first run plus a's single post in this run make 4.
    EXPECT_EQ(PostedNames(f.server).size(), 4u);
}

TEST(CliUpload, InterruptCancelsThePostInProgress)
{
    FormFixture f("stall=1");
    // 8 MiB, so the post is still running when the server stalls.
    WriteFile(f.files / "big.bin", std::string(8 << 20, 'x'));
    WriteFile(f.files / "next.bin", "n");
    CliProcess cli(f.env, {"upload", "--server", "Form", f.files / "big.bin", f.files / "next.bin"});
    // SIGINT is sent only after the server reports the stall, so the interrupt lands while the
    // post is in progress.
    ASSERT_TRUE(f.server.WaitForEvent("stalled"));
    kill(cli.Pid(), SIGINT);
    // Waits at most 30 seconds, so a run that ignores the interrupt fails the test instead of
    // hanging it.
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
    // A 3 MiB file, large enough for the test to expect a progress line.
    WriteFile(f.files / "photo.jpg", std::string(3 << 20, 'p'));
    CliResult r = RunCli(f.env, {"upload", "--server", "Form", f.files / "photo.jpg"},
                         {.Terminal = true, .StderrOnTerminal = true, .Answers = {}});
    EXPECT_EQ(r.Code, 0) << r.Terminal;
    EXPECT_EQ(Lines(r.Out), std::vector<std::string>{f.server.FileURL("photo.jpg")});
    // Carriage return plus erase-line: the progress line is redrawn in place on the terminal.
    EXPECT_TRUE(Contains(r.Terminal, "\r\033[K[")) << r.Terminal;
    EXPECT_TRUE(Contains(r.Terminal, "1/1 photo.jpg")) << r.Terminal;
    // The terminal's codes go only to the terminal; stdout carries plain addresses.
    EXPECT_FALSE(Contains(r.Out, "\033")) << "no terminal codes in the addresses";
}

TEST(CliUpload, ThumbnailsAreMadeUploadedLinkedAndDeleted)
{
    // With no --thumbnails option, the first case expects thumbnails, following this setting.
    FormFixture f({}, "<ThumbDefaultAction>1</ThumbDefaultAction>");
    // A 600×400 picture; the expected thumbnail is 300×200, keeping the 3:2 ratio.
    WriteFile(f.files / "photo.jpg", MakeJpeg(Solid(600, 400, {200, 10, 10})));
    WriteFile(f.files / "notes.txt", "n");
    const std::string photo = f.server.FileURL("photo.jpg"), thumb = f.server.FileURL("photo_thumb.jpg"),
                      notes = f.server.FileURL("notes.txt");
    // Notes comes first in the output; only the photo's line changes when a thumbnail is made.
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
        // Posts pile up across cases, so the count is taken relative to this run.
        const size_t before = f.server.Posts().size();
        std::vector<std::string> args = {"upload", "--server", "Form", "--tags", "bb-link"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.insert(args.end(), {f.files / "photo.jpg", f.files / "notes.txt"});
        CliResult r = RunCli(f.env, args, c.terminal);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(Lines(r.Out), c.made ? linked : plain);
        EXPECT_TRUE(Contains(r.Err, c.said)) << r.Err;

        std::vector<FormPost> posts = f.server.Posts();
        // With a thumbnail there are three posts (photo, notes, thumbnail), and the thumbnail is
        // the last one.
        ASSERT_EQ(posts.size(), before + (c.made ? 3 : 2));
        if (c.made) {
            // at(0) throws if the last post has no parts, which fails the test.
            const FormPart& part = posts.back().Parts.at(0);
            EXPECT_EQ(part.FileName, "photo_thumb.jpg");
            Raster posted = ReadJpeg(ReadFile(part.Stored));
            EXPECT_EQ(posted.Width, 300u);
            EXPECT_EQ(posted.Height, 200u);
        }
        // The thumbnails are gone once the upload is over.
        size_t left = 0;
        // If the thumbnails directory was never made, nothing is counted and left stays 0.
        const std::string made = f.env.ProgramTempDir() + "/thumbnails";
        if (std::filesystem::exists(made))
            for (const auto& item : std::filesystem::recursive_directory_iterator(made)) left += item.is_regular_file();
        EXPECT_EQ(left, 0u);
    }
}

TEST(CliUpload, APictureThatCannotBeReducedCostsOnlyItsOwnThumbnail)
{
    FormFixture f;
    // The names sort as a, m, z, so the broken picture sits between two good ones and the one
    // after it must still get its thumbnail.
    WriteFile(f.files / "a_photo.jpg", MakeJpeg(Solid(600, 400, {10, 200, 10})));
    WriteFile(f.files / "m_broken.jpg", "no JPEG at all");
    WriteFile(f.files / "z_photo.jpg", MakeJpeg(Solid(600, 400, {10, 10, 200})));
    // --tags is given twice; the expected lines use the bb-link style, so the later value wins.
    CliResult r = RunCli(f.env, {"upload", "--server", "Form", "--thumbnails", "yes", "--tags", "bb-image",
                                 "--tags", "bb-link", f.files.Path()});
    EXPECT_EQ(r.Code, 0) << r.Err;
    // The resize error and its "Aborting." are reported, yet the run ends with 0 and the broken
    // file is still uploaded, as a plain link.
    EXPECT_TRUE(Contains(r.Err, "An error occurred while resizing \"" + f.files / "m_broken.jpg" + "\":")) << r.Err;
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
    // A global option before the subcommand: a master password file that cannot be read is fatal,
    // exit 4, before any post.
    CliResult r = RunCli(f.env, {"--master-password-file", f.files / "no-such-file", "upload", "--server", "Form",
                                 f.files / "a.txt"});
    EXPECT_EQ(r.Code, 4);
    EXPECT_TRUE(Contains(r.Err, "A fatal error occurred: ")) << r.Err;
    EXPECT_TRUE(f.server.Posts().empty());
}

}  // namespace
}  // namespace cobaltern::test
