/*
 * Tests the form protocol's posting of files to an HTTP form server, and FindFileURL, which takes
 * the file's address out of the answer page by a regular expression and a match position. FormJob
 * builds an UploadJob from a form server record and connects it, so a test either calls the
 * protocol's Put for one file or runs ProcessQueue over a whole queue. HttpFormServer records each
 * post with its parts and outcome, and the tests compare those records with what was sent. ErrorOf
 * turns a raised Error into its message, so failures are checked as strings. A few tests post on a
 * second thread and step in through Disconnect or Cancel once the server reports an event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <thread>

#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/form/FormProtocol.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/HttpFormServer.h"
#include "tests/support/TestSupport.h"

namespace cobaltern::test {
namespace {

using namespace std::chrono_literals;

// An upload job for a form server, with its log.
struct FormJob {
    // The record the job connects with. The constructor fills it, and
    // FilePartFirstThenTheFieldsInOrder changes FormFieldFile and AdditionalFormFields after the
    // connect and still expects the post to carry them.
    FormServer server;
    LogLines lines;
    // Declared after server and lines, so it is built after them and destroyed before them. That
    // order keeps the pointer in job.Lines valid for the job's whole life.
    UploadJob job{ServerKind::Form, 1, 1};

    // The default expression takes an address that fills a whole line, and it returns capture
    // group 1.
    explicit FormJob(const std::string& actionURL, const std::string& regex = R"(^(http://\S+)$)", int matchPos = 1)
    {
        server.Kind = ServerKind::Form;
        server.Description = "form";
        server.ActionURL = actionURL;
        server.FormFieldFile = "file";
        server.FileURLRegex = regex;
        server.FileURLMatchPos = matchPos;
        server.RootDir = "";
        // Logging is switched on so that Log() shows the server's answer and the "Found URL" line.
        job.Lines = &lines;
        job.LogEnabled = [] { return true; };
        // EXPECT_EQ rather than ASSERT, because an assert cannot return from a constructor. A
        // failed connect is recorded and the object is still built.
        EXPECT_EQ(job.Connect(server), ConnectResult::Connected);
    }

    // Posts one file through the protocol; returns the result or throws the protocol's Error.
    std::string Put(const std::string& path)
    {
        // The entry is created with its defaults, so no resume offset applies.
        QueueEntry entry(path, TransferMode::Binary);
        std::string result;
        // An empty remote name and resume false. The tests expect the part to be named after the
        // local file.
        job.ActiveProtocol().Put(entry, "", result, false);
        return result;
    }

    std::string Log() const
    {
        std::string all;
        // Joins a snapshot of the log lines, one per line, so a test can search across line
        // breaks.
        for (const auto& line : lines.Snapshot()) all += line + "\n";
        return all;
    }
};

// The message of the Error a call raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& call)
{
    // Only Error is caught. Any other exception leaves the test as an error and is not turned into
    // a message.
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    // A call that returns normally gives "", which tests compare against to mean success.
    return {};
}

// Compares two files block by block in 1 MiB buffers. If either file fails to open, the loop never
// runs and both eof checks fail, so the result is false.
bool SameContent(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // Different byte counts mean one file ended sooner, so the files differ even if the bytes
        // read so far match.
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
    // True only when both streams stopped at end of file. A read error leaves eof unset and yields
    // false.
    return fa.eof() && fb.eof();
}

// --- the search of the answer page ---------------------------------------------------------------

TEST(FindFileURL, ModifiersAndMatchPositions)
{
    // On this page two addresses can match a loose expression: the bare one on its own line and
    // the one in the later link.
    const std::string lf = "<html>\n<p>Stored:</p>\nhttp://h/f.png\n<a href=\"http://h/v/1\">view</a>\n</html>\n";
    const std::string crlf = "<html>\r\n<p>Stored:</p>\r\nhttp://h/f.png\r\n</html>\r\n";
    // Each case gives the page, the expression, the match position and the address expected. A
    // position of 0 means the whole match, and n means capture group n.
    struct Case {
        const char* what;
        std::string page, regex;
        int pos;
        std::string expected;
    } cases[] = {
        {"^ and $ at every line (m)", lf, "^http://.*?$", 0, "http://h/f.png"},
        {"^ and $ at CR LF line ends", crlf, "^(http://.*?)$", 1, "http://h/f.png"},
        {". crosses line breaks (s)", lf, "Stored:</p>.(.*?)\\n<a href=\"(.*?)\"", 2, "http://h/v/1"},
        {"whole match", lf, "http://h/v/\\d", 0, "http://h/v/1"},
        {"first group", lf, "(http://h/f)(\\.png)", 1, "http://h/f"},
        {"second group", lf, "(http://h/f)(\\.png)", 2, ".png"},
        {"beyond the groups", lf, "(http://h/f)(\\.png)", 3, ""},
        {"negative position", lf, "(http://h/f)", -1, ""},
        {"group outside the match", lf, "(nothing)?(http://h/f)", 1, ""},
        {"first of several matches", lf, "http://h/\\S*?\"?(?=\\s|\")", 0, "http://h/f.png"},
        {"page with bytes that are not UTF-8", "\xff\xfe <b>http://h/f.png</b>\xe4", "<b>(.*?)</b>", 1,
         "http://h/f.png"},
        {"expression with non-ASCII text", "Gespeichert unter: http://h/ä.png", "unter: (\\S+)", 1, "http://h/ä.png"},
    };
    // The case's description is printed with any failure, so a failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(FindFileURL(c.page, c.regex, c.pos), c.expected) << c.what;
}

// Each fault has its own message: no expression, no match in the page, or an expression that does
// not compile.
TEST(FindFileURL, ErrorsNameTheFault)
{
    EXPECT_EQ(ErrorOf([] { FindFileURL("http://h/f", "", 0); }), HttpErrors::NoRegex);
    EXPECT_EQ(ErrorOf([] { FindFileURL("<p>quota exceeded</p>", "http://\\S+", 0); }), HttpErrors::NoURL);
    // The group is never closed. The message must give the job's own wording and the regex
    // engine's reason.
    std::string bad = ErrorOf([] { FindFileURL("http://h/f", "href=\"(.*?\"", 1); });
    EXPECT_NE(bad.find("regular expression for the URLs is not valid"), std::string::npos) << bad;
    EXPECT_NE(bad.find("missing closing parenthesis"), std::string::npos) << bad;
}

// --- posts to a real form server -----------------------------------------------------------------

// An expression that backtracks over the rest of the page at every line would take minutes on a
// long answer: the whole search is bounded and fails with a clear message.
TEST(FindFileURL, SearchWorkIsBounded)
{
    // 8000 link lines, none of which ends in "\">". Since . also crosses line breaks, .+? can
    // stretch from every line start towards the page's end. The search work then grows with the
    // square of the page length unless it is bounded.
    std::string answer;
    for (int i = 0; i < 8000; ++i) answer += "<a href=\"http://example.com/f" + std::to_string(i) + ".jpg\">link</a>\n";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { FindFileURL(answer, "^<a href=\"(.+?)\">$", 1); }),
              "The regular expression for the URLs takes too long to search the server's answer. Please check your "
              "server settings.");
    // The bounded search must also give up quickly, not just fail eventually.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    // The same page with the link where the expression finds it at once.
    EXPECT_EQ(FindFileURL("<a href=\"http://u/x.jpg\">\n" + answer, "^<a href=\"(.+?)\">$", 1), "http://u/x.jpg");
    // A long page and an ordinary expression stay well inside the bound.
    std::string big(3 << 20, 'x');
    // A 3 MiB run with no line break before the address shows the bound is on work, not on page
    // size.
    EXPECT_EQ(FindFileURL(big + "\nhttp://u/y.jpg\n", R"(^(http://\S+)$)", 1), "http://u/y.jpg");
}

// The query tells the test server which field names to accept: the file field "upload" and then
// the four text fields.
TEST(UploadHTTP, FilePartFirstThenTheFieldsInOrder)
{
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "notes.txt", "line 1\nline 2\n");
    FormJob form(server.ActionURL("expect=upload,a,b,empty,formula"));
    form.server.FormFieldFile = "upload";
    // The examples show fields split at the first '='. "empty=" sends an empty value and
    // "formula=x=y" sends "x=y".
    form.server.AdditionalFormFields = {"a=1", "b=2", "empty=", "formula=x=y"};

    EXPECT_EQ(form.Put(dir / "notes.txt"), server.FileURL("notes.txt"));

    auto posts = server.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Outcome, "200");
    const auto& parts = posts[0].Parts;
    // One file part followed by the four fields, in the order they were configured.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_TRUE(parts[0].IsFile);
    EXPECT_EQ(parts[0].Name, "upload");
    EXPECT_EQ(parts[0].FileName, "notes.txt");
    // The type comes from the ".txt" extension.
    EXPECT_EQ(parts[0].Type, "text/plain");
    EXPECT_EQ(ReadFile(parts[0].Stored), "line 1\nline 2\n");
    std::vector<std::pair<std::string, std::string>> fields;
    for (size_t i = 1; i < parts.size(); ++i) {
        EXPECT_FALSE(parts[i].IsFile);
        fields.emplace_back(parts[i].Name, parts[i].Value);
    }
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"a", "1"}, {"b", "2"}, {"empty", ""}, {"formula", "x=y"}}));

    // The whole answer is logged, then the address found in it.
    std::string log = form.Log();
    // The answer page is logged as it came, with its line breaks, ahead of the "Found URL" line.
    EXPECT_NE(log.find("<p>Your file has been stored:</p>\n" + server.FileURL("notes.txt") + "\n</body>"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Found URL: " + server.FileURL("notes.txt")), std::string::npos) << log;
}

// The part carries the file's own name, never the folders above it, in UTF-8 as it is; its type
// comes from the name's extension.
TEST(UploadHTTP, PartNamesTheFileOnlyWithTheTypeOfItsExtension)
{
    HttpFormServer server;
    TempDir dir;
    struct Case {
        std::string name, type;
    } cases[] = {
        {"Grüße ✓ 日本.txt", "text/plain"},
        {"Photo.PNG", "image/png"},
        {"scan.jpeg", "image/jpeg"},
        {"data.unknownextension", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    // The server puts the address in an href, which the expression's group 1 takes.
    FormJob form(server.ActionURL("answer=attribute"), "href=\"(.*?)\"", 1);
    for (const auto& c : cases) {
        // The file sits under folders whose names have spaces and non-ASCII letters. The part must
        // still name only the file.
        std::string path = dir / ("Ordner ä/sub dir/" + c.name);
        WriteFile(path, "content of " + c.name);
        EXPECT_EQ(form.Put(path), server.FileURL(c.name)) << c.name;
    }
    auto posts = server.Posts();
    // One post per case, in case order, so posts[i] can be checked against cases[i].
    ASSERT_EQ(posts.size(), std::size(cases));
    for (size_t i = 0; i < posts.size(); ++i) {
        ASSERT_FALSE(posts[i].Parts.empty());
        const auto& part = posts[i].Parts[0];
        EXPECT_EQ(part.FileName, cases[i].name);
        EXPECT_EQ(part.Type, cases[i].type) << cases[i].name;
        EXPECT_EQ(ReadFile(part.Stored), "content of " + cases[i].name);
    }
}

// Where the page puts the address, and which expression and match number find it.
TEST(UploadHTTP, AddressFoundWhereverThePagePutsIt)
{
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "a.png", "png");
    const std::string file = server.FileURL("a.png");
    // The base address is used to build the view and thumbnail links that the "several" page also
    // holds.
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    struct Case {
        const char* what;
        std::string query, regex;
        int pos;
        std::string expected;
    } cases[] = {
        {"own line, anchored", "answer=ownline", "^http://.*?$", 0, file},
        {"own line, CR LF", "answer=ownline&crlf=1", "^(http://.*?)$", 1, file},
        {"inside an attribute", "answer=attribute", "<a href=\"([^\"]*)\"", 1, file},
        {"several candidates: the second group", "answer=several", "href=\"(.*?)\">view.*?href=\"(.*?)\"", 2, file},
        {"several candidates: the first group", "answer=several", "href=\"(.*?)\">view.*?href=\"(.*?)\"", 1,
         base + "/view/a.png"},
        {"several candidates: the whole match spans lines", "answer=several", "direct</a>.<img src=\"[^\"]*\"", 0,
         "direct</a>\n<img src=\"" + base + "/thumb/a.png\""},
        {"beyond the groups", "answer=several", "href=\"(.*?)\"", 2, ""},
        {"relative address", "answer=relative", "href=\"(.*?)\"", 1, "/files/a.png"},
        {"after a redirect", "answer=ownline&redirect=1", "^http://.*?$", 0, file},
    };
    // Each case builds its own FormJob, because the expression and position are set in the record
    // when the job connects.
    for (const auto& c : cases) {
        FormJob form(server.ActionURL(c.query), c.regex, c.pos);
        std::string result;
        // The error is captured rather than thrown, so one failing case does not hide the others.
        std::string error = ErrorOf([&] { result = form.Put(dir / "a.png"); });
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

// A page in another character set is read as the text it is, not as its bytes.
TEST(UploadHTTP, AnswerInAnotherCharacterSetIsConverted)
{
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "Grüße.txt", "g");
    // The answer is declared as ISO-8859-1. The link text must come back as UTF-8 "Grüße.txt", and
    // the log must show the converted text.
    FormJob form(server.ActionURL("answer=attribute&charset=iso-8859-1"), "\">(.*?)</a>", 1);
    EXPECT_EQ(form.Put(dir / "Grüße.txt"), "Grüße.txt");
    EXPECT_NE(form.Log().find(">Grüße.txt</a>"), std::string::npos) << form.Log();

    // A character set that cannot be converted: the page is searched as it came.
    for (const char* declared : {"x-nonexistent", "utf-16", "\"\""}) {
        SCOPED_TRACE(declared);
        FormJob unknown(server.ActionURL(std::string("declare=") + declared));
        EXPECT_EQ(unknown.Put(dir / "Grüße.txt"), server.FileURL("Grüße.txt"));
    }
}

// Without an expression or without a match the file has still been posted; the answer is in the log.
TEST(UploadHTTP, NoExpressionOrNoMatchFailsAfterThePost)
{
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "a.txt", "a");

    // With an empty expression the upload still goes out, and only the search fails.
    FormJob unset(server.ActionURL(), "");
    EXPECT_EQ(ErrorOf([&] { unset.Put(dir / "a.txt"); }), HttpErrors::NoRegex);

    FormJob none(server.ActionURL("answer=none"));
    EXPECT_EQ(ErrorOf([&] { none.Put(dir / "a.txt"); }), HttpErrors::NoURL);
    // The page's own reason for failing reaches the log, so the user can read it.
    EXPECT_NE(none.Log().find("Upload failed: quota exceeded"), std::string::npos) << none.Log();

    auto posts = server.Posts();
    // Both posts reached the server with status 200 and the file's bytes. So the errors come after
    // the upload, not instead of it.
    ASSERT_EQ(posts.size(), 2u);
    for (const auto& post : posts) {
        EXPECT_EQ(post.Outcome, "200");
        ASSERT_FALSE(post.Parts.empty());
        EXPECT_EQ(ReadFile(post.Parts[0].Stored), "a");
    }
}

TEST(UploadHTTP, ErrorStatusesAndBrokenConnectionsFail)
{
    HttpFormServer server;
    TempDir dir;
    // 512 KiB of data, so that the "close=1" case can cut the connection while the body is still
    // being sent.
    std::string big(512 * 1024, 'x');
    WriteFile(dir / "big.bin", big);
    // A port with no listener, so the connect is refused.
    int closedPort = FreePort();
    struct Case {
        const char* what;
        std::string url, expected;
    } cases[] = {
        {"not found", server.ActionURL("status=404"), "HTTP/1.1 404 Not Found"},
        {"server error", server.ActionURL("status=500"), "HTTP/1.1 500 Internal Server Error"},
        {"fields the form does not take", server.ActionURL("expect=picture"), "HTTP/1.1 400 Bad Request"},
        {"closed in the middle of the body", server.ActionURL("close=1"), ""},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/upload", "Couldn't connect"},
        {"a scheme that is not HTTP", "file://" + dir / "big.bin", "not supported"},
        {"no address", "", HttpErrors::NoActionURL},
    };
    for (const auto& c : cases) {
        FormJob form(c.url);
        std::string error = ErrorOf([&] { form.Put(dir / "big.bin"); });
        EXPECT_NE(error, "") << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
        // No failure may log a found address.
        EXPECT_EQ(form.Log().find("Found URL"), std::string::npos) << c.what;
    }
    auto posts = server.Posts();
    // Only the first four cases reach the server. The refused connect, the file scheme and the
    // empty address fail before any request. posts[3] is the connection closed mid-body.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[3].Outcome, "closed");
}

TEST(UploadHTTP, BadCertificateIsRefused)
{
    // The test needs the openssl program to make a certificate and is skipped without it.
    std::string openssl = FindProgram("openssl");
    if (openssl.empty()) GTEST_SKIP() << "openssl is not installed";
    TempDir dir;
    ChildProcess make({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir / "key.pem", "-out", dir / "cert.pem"},
                      dir / "openssl.log");
    // Waits up to 30 seconds for openssl to finish, and shows its log on failure.
    ASSERT_TRUE(WaitFor([&] { return !make.Running(); }, 30s)) << ReadFile(dir / "openssl.log");
    HttpFormServer server(dir / "cert.pem", dir / "key.pem");
    WriteFile(dir / "a.txt", "a");

    FormJob form(server.ActionURL());
    std::string error = ErrorOf([&] { form.Put(dir / "a.txt"); });
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    // The handshake fails before any request, so the server records no post.
    EXPECT_TRUE(server.Posts().empty());
}

// Disconnect from another thread ends a post whose body the server has stopped reading.
TEST(UploadHTTP, DisconnectAbortsAPostInProgress)
{
    HttpFormServer server;
    TempDir dir;
    // Far more than the socket buffers take, so the sender blocks once the server stops reading.
    WriteFile(dir / "big.bin", std::string(64 << 20, 'z'));
    FormJob form(server.ActionURL("stall=1"));

    // The post runs on its own thread so this thread stays free to call Disconnect while the post
    // is blocked.
    auto post = std::async(std::launch::async, [&] { return ErrorOf([&] { form.Put(dir / "big.bin"); }); });
    // The server reports "stalled" once it has stopped reading the body, so Disconnect lands
    // mid-send.
    ASSERT_TRUE(server.WaitForEvent("stalled"));
    form.job.ActiveProtocol().Disconnect();
    // The server would hold the post for a minute; the client must not wait for it.
    ASSERT_EQ(post.wait_for(10s), std::future_status::ready);
    // An aborted post reports ConnectionLost.
    EXPECT_EQ(post.get(), UploadErrors::ConnectionLost);
}

// Cancel while the answer is awaited: the entry is cancelled and the entries after it stay queued.
TEST(UploadHTTP, CancelWhileWaitingForTheAnswer)
{
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "b.txt", "b");
    FormJob form(server.ActionURL("slow=1"));
    QueueEntryList queue;
    queue.push_back(std::make_unique<QueueEntry>(dir / "a.txt", TransferMode::Binary));
    queue.push_back(std::make_unique<QueueEntry>(dir / "b.txt", TransferMode::Binary));
    // An empty RemoteDir for each entry, as in every ProcessQueue test here.
    for (auto& entry : queue) entry->RemoteDir.clear();

    auto run = std::async(std::launch::async, [&] { form.job.ProcessQueue(queue, "", ""); });
    // "waiting" marks the point where the server holds back its answer, so Cancel arrives during
    // the wait for the answer.
    ASSERT_TRUE(server.WaitForEvent("waiting"));
    form.job.Cancel();
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
    // get() rethrows any exception from the queue thread, so it is not lost.
    run.get();
    EXPECT_EQ(queue[0]->Status, FileStatus::Cancelled);
    EXPECT_EQ(queue[1]->Status, FileStatus::Queued);
    // Only the first file was posted. The cancel stopped the queue before b.txt.
    EXPECT_EQ(server.Posts().size(), 1u);
}

// Answers that never end or never come, and servers that stop: each fails the post in time, with
// the memory the answer takes bounded.
TEST(UploadHTTP, HostileAnswersAndSilenceFailInTime)
{
    HttpFormServer server;
    // Connections to this port hang rather than fail, which tests the connect time-out.
    HostileFtpServer blackHole("full-backlog");  // a port whose listen queue is full: connects hang
    TempDir dir;
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "big.bin", std::string(64 << 20, 'z'));
    struct Case {
        const char* what;
        std::string url;
        const char* file;
        std::string expected;
    } cases[] = {
        {"64 MiB of compressed blanks", server.ActionURL("bomb=64"), "a.txt",
         "The server's answer is larger than 4 MiB; it was not read to its end."},
        {"no answer", server.ActionURL("slow=1"), "a.txt", "Time-out: the server did not respond for 2 seconds."},
        {"body no longer read", server.ActionURL("stall=1"), "big.bin",
         "Time-out: the server did not respond for 2 seconds."},
        {"connection never taken", "http://127.0.0.1:" + std::to_string(blackHole.Port()) + "/upload", "a.txt",
         "Time-out: the server did not respond for 2 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormJob form(c.url);
        // A 2-second limit instead of the job's default keeps the run short. The expected messages
        // name 2 seconds to match it.
        form.job.NetworkTimeout = 2s;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOf([&] { form.Put(dir / c.file); }), c.expected);
        // Each failure must come well within 15 seconds, not after the server gives up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    }
}

// A long answer is searched whole, but the log keeps only its beginning.
TEST(UploadHTTP, LongAnswerIsLoggedInPart)
{
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "a.txt", "a");
    FormJob form(server.ActionURL("pad=1024"));
    // The address is still found, which shows the search covers the whole answer even though the
    // log is cut short.
    EXPECT_EQ(form.Put(dir / "a.txt"), server.FileURL("a.txt"));
    EXPECT_LT(form.Log().size(), 100u * 1024);
    // The cut log ends with a note of the answer's full size.
    EXPECT_NE(form.Log().find(" bytes in all]"), std::string::npos);
}

// What the job makes of the address a form gives.
TEST(UploadHTTP, JobStoresTheAddressAsTheEntrysResult)
{
    // The test expects RemoteName to hold whatever FindFileURL found, or the file's name when
    // nothing was found. URL is set only for an absolute http or https address, with any case of
    // scheme.
    HttpFormServer server;
    TempDir dir;
    WriteFile(dir / "a.txt", "a");
    struct Case {
        const char* what;
        std::string query, regex;
        int pos;
        std::string remoteName, url;
    } cases[] = {
        {"http address", "answer=attribute", "href=\"(.*?)\"", 1, server.FileURL("a.txt"), server.FileURL("a.txt")},
        {"https address", "answer=attribute&scheme=https", "href=\"(.*?)\"", 1, server.FileURL("a.txt", "https"),
         server.FileURL("a.txt", "https")},
        {"scheme in capitals", "answer=attribute&scheme=HTTP", "href=\"(.*?)\"", 1, server.FileURL("a.txt", "HTTP"),
         server.FileURL("a.txt", "HTTP")},
        {"relative address", "answer=relative", "href=\"(.*?)\"", 1, "/files/a.txt", ""},
        {"number beyond the groups", "answer=attribute", "href=\"(.*?)\"", 5, "a.txt", ""},
    };
    for (const auto& c : cases) {
        FormJob form(server.ActionURL(c.query), c.regex, c.pos);
        QueueEntryList queue;
        queue.push_back(std::make_unique<QueueEntry>(dir / "a.txt", TransferMode::Binary));
        queue[0]->RemoteDir.clear();
        form.job.ProcessQueue(queue, "", "");
        // The log is printed with any failure, since it holds the server's answer.
        EXPECT_EQ(queue[0]->Status, FileStatus::Done) << c.what << "\n" << form.Log();
        EXPECT_EQ(queue[0]->RemoteName, c.remoteName) << c.what;
        EXPECT_EQ(queue[0]->URL, c.url) << c.what;
    }
}

// A large file is streamed from disk: progress moves through the file, and the process's peak
// memory stays far below the file's size.
TEST(UploadHTTP, LargeFileIsStreamedWithProgress)
{
    HttpFormServer server;
    TempDir dir;
    // 256 MiB, large enough that holding the file in memory would show in the peak memory check.
    const int64_t size = 256LL << 20;
    {
        std::ofstream out(dir / "large.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int64_t written = 0; written < size; written += static_cast<int64_t>(block.size())) {
            // Every 4096th byte of each 1 MiB block holds the block's index, cut to a char. Blocks
            // therefore differ, and data that is shifted or repeated fails SameContent.
            for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(written >> 20);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    FormJob form(server.ActionURL());
    QueueEntryList queue;
    queue.push_back(std::make_unique<QueueEntry>(dir / "large.bin", TransferMode::Binary));
    queue[0]->RemoteDir.clear();
    std::vector<int64_t> progress;
    // Records BytesDone on each progress report, to check later that the upload was streamed.
    form.job.OnFileProgress = [&](QueueEntry& entry) { progress.push_back(entry.BytesDone); };

    rusage before {};
    // Peak memory is read before and after the queue runs, and only the growth is checked.
    getrusage(RUSAGE_SELF, &before);
    form.job.ProcessQueue(queue, "", "");
    rusage after {};
    getrusage(RUSAGE_SELF, &after);

    EXPECT_EQ(queue[0]->Status, FileStatus::Done) << form.Log();
    EXPECT_EQ(queue[0]->URL, server.FileURL("large.bin"));
    auto posts = server.Posts();
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_FALSE(posts[0].Parts.empty());
    // The server must have received the full 256 MiB, not a cut-off part.
    EXPECT_EQ(posts[0].Parts[0].Size, size);
    EXPECT_TRUE(SameContent(posts[0].Parts[0].Stored, dir / "large.bin"));

    ASSERT_FALSE(progress.empty());
    // Progress never goes back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), size);
    // More than two values strictly between zero and the file's size mean progress was reported
    // during the upload, not only at its start and end.
    EXPECT_GT(std::count_if(progress.begin(), progress.end(), [&](int64_t n) { return n > 0 && n < size; }), 2);
    // ru_maxrss is in KiB.
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024, size / 8)
        << "peak memory grew by " << (after.ru_maxrss - before.ru_maxrss) / 1024 << " MiB";
}

}  // namespace
}  // namespace cobaltern::test
