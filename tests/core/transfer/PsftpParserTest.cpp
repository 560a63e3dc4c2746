/*
 * Tests PsftpParser by feeding it psftp console output and checking the result that Wait reports
 * after each command, together with the parser's State() and LastError(). Recorded sessions are
 * loaded from fixture files as read, send and close events. Cutter splits the output into lines
 * the way the console driver does, and Session replays the events in the order SftpProtocol uses:
 * Begin, then output, then Wait. The other tests feed lines straight to Parse, or call
 * OutputEnded, ReleaseWait or Parse from other threads, to check the edge cases and the way a Wait
 * ends.
 */
#include "core/platform/Error.h"
#include "core/transfer/sftp/PsftpParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace cobaltern;
using cobaltern::test::TestsDir;

namespace {

// Short names for the result codes, so the expected-outcome tables stay readable; Q is the result
// of a wait that ended on a host-key question.
constexpr int F = PsftpParser::Failure, S = PsftpParser::Success, Q = PsftpParser::HostKeyQuestion;
const std::string ConnectionLost = "Lost connection to the server. Please try again.";

// One line of a fixture file; Close carries no data, and Play skips it.
struct Event {
    enum Kind { Read, Send, Close } kind;
    std::string data;
};

// Undoes the fixture escapes: \n and \r become CR and LF, \x followed by two hex digits becomes
// that single byte, and a backslash before any other character keeps that character, so "\\" gives
// one backslash.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 'x') out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)), i += 2;
        else out += c;
    }
    return out;
}

// Reads fixtures/psftp/<name>.events line by line, keeping only lines that start with "read " or
// "send " or are exactly "close".
std::vector<Event> LoadEvents(const std::string& name)
{
    std::ifstream in(TestsDir() + "/core/transfer/fixtures/psftp/" + name + ".events");
    // EXPECT_TRUE does not stop the test, so a missing fixture gives an empty event list and the
    // failure is reported under the fixture's name.
    EXPECT_TRUE(in) << name;
    std::vector<Event> events;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("read ", 0) == 0) events.push_back({Event::Read, Unescape(line.substr(5))});
        else if (line.rfind("send ", 0) == 0) events.push_back({Event::Send, Unescape(line.substr(5))});
        else if (line == "close") events.push_back({Event::Close, ""});
    }
    return events;
}

// Cuts output into lines the way the console driver delivers them: complete lines at CR, LF or
// CR LF; after each read the unfinished rest as an incomplete line; at the end the rest as complete.
class Cutter {
public:
    explicit Cutter(PsftpParser& parser) : parser_(parser) {}
    // A CR LF pair ends only one line, even when the CR and LF arrive in separate chunks, because
    // afterCR_ lasts across calls. For example, "ab\r" followed by "\ncd" gives Parse("ab", true)
    // and then Parse("cd", false). A bare LF right after another line end gives Parse("", true).
    void Read(const std::string& chunk)
    {
        for (char c : chunk) {
            if (afterCR_ && c == '\n') {
                afterCR_ = false;
                continue;
            }
            afterCR_ = c == '\r';
            if (c == '\r' || c == '\n') {
                parser_.Parse(pending_, true);
                pending_.clear();
            } else {
                pending_ += c;
            }
        }
        // The unfinished rest is sent again after every read, so byte by byte "psf" arrives as
        // "p", "ps" and "psf", each with false.
        if (!pending_.empty()) parser_.Parse(pending_, false);
    }
    void End()
    {
        // At the end the rest counts as a whole line; OutputEnded follows, so the parser sees it
        // before it learns that psftp has stopped.
        if (!pending_.empty()) parser_.Parse(pending_, true);
        pending_.clear();
        parser_.OutputEnded();
    }

private:
    PsftpParser& parser_;
    std::string pending_;
    bool afterCR_ = false;
};

// result is -1 when the wait timed out. state is the parser state after the wait, as an int, so
// the tables can list it as a number.
struct Outcome {
    int result;
    int state;
    std::string lastError;
    // The defaulted equality and the stream operator below let EXPECT_EQ compare whole outcome
    // lists and print them on failure.
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "{" << o.result << ", state " << o.state << ", \"" << o.lastError << "\"}";
}

// Plays a recorded session into the parser as SftpProtocol drives it: each command that the
// protocol sends begins its state before it is sent, and its reply is taken before the next one.
// bytewise: every byte arrives on its own, so every unfinished line is seen piece by piece.
struct Session {
    // The log callback stores each entry as "<level> <text>"; the mutex guards the list in case
    // the parser calls it from another thread.
    PsftpParser parser{[this](const std::string& text, int level) {
        std::lock_guard lock(logMutex);
        log.push_back(std::to_string(level) + " " + text);
    }};
    std::mutex logMutex;
    std::vector<std::string> log;
    std::vector<Outcome> outcomes;

    // dirNames gives one directory name for each dir command, in order. The state argument of
    // Begin(List, ...) gets the name from the front of the list.
    void Play(const std::vector<Event>& events, bool bytewise, std::vector<std::string> dirNames = {})
    {
        Cutter cutter(parser);
        parser.Reset();
        parser.Begin(PsftpState::Login);
        bool awaiting = true;
        // Takes the reply to the command that is waiting, at most once. A limit of 1 poll with no
        // cancellation means a reply that has not been parsed yet times out and is recorded as -1.
        // An Error thrown by Wait is recorded as Unexpected.
        auto take = [&] {
            if (!awaiting) return;
            bool timedOut = false;
            int r;
            try {
                r = parser.Wait(1, [] { return false; }, [&] { timedOut = true; });
            } catch (const Error&) {
                r = PsftpParser::Unexpected;
            }
            outcomes.push_back({timedOut ? -1 : r, static_cast<int>(parser.State()), parser.LastError()});
            awaiting = false;
        };
        for (const auto& e : events) {
            if (e.kind == Event::Read) {
                if (bytewise)
                    for (char c : e.data) cutter.Read(std::string(1, c));
                else
                    cutter.Read(e.data);
                continue;
            }
            if (e.kind != Event::Send) continue;
            // Only the text before the first CR or LF counts, and the verb ends at the first
            // space, so "put \"my file.txt\"" gives the verb put.
            std::string command = e.data.substr(0, e.data.find_first_of("\r\n"));
            std::string verb = command.substr(0, command.find(' '));
            // An empty verb is a bare Enter typed at the host-key question.
            bool answer = verb == "y" || verb == "n" || verb.empty();
            bool ours = answer || verb == "cd" || verb == "mkdir" || verb == "put" || verb == "reput" ||
                        verb == "ren" || verb == "dir";
            if (!ours) continue;  // pwd, a password typed at a prompt, quit: the wait goes on
            // The reply to the previous command is taken before the next command's state begins,
            // as the protocol does.
            take();
            awaiting = true;
            if (answer) {
                // An answer starts a new wait only if the reply just taken was the host-key
                // question; otherwise nothing waits until the next command.
                awaiting = outcomes.back().result == Q;
                if (awaiting) parser.Begin(AfterHostKeyAnswer);
            } else if (verb == "cd") {
                parser.Begin(PsftpState::ChangeDirectory);
                // A cd clears the listing cache after its state begins, so names listed in the old
                // directory no longer count.
                parser.ClearListing();
            } else if (verb == "mkdir") {
                parser.Begin(PsftpState::MakeDirectory);
            } else if (verb == "put" || verb == "reput") {
                parser.Begin(PsftpState::Put);
            } else if (verb == "ren") {
                parser.Begin(PsftpState::Rename);
            } else {
                // at() throws std::out_of_range if a recording holds more dir commands than the
                // names it was given.
                parser.Begin(PsftpState::List, dirNames.at(0));
                dirNames.erase(dirNames.begin());
            }
        }
        cutter.End();
        // The last take records the reply to the final command, or to the login if no command was
        // sent.
        take();
    }
};

struct TranscriptCase {
    const char* name;
    std::vector<Outcome> outcomes;
    std::vector<std::string> dirNames = {};
};

const std::string Ed25519 = "  ssh-ed25519 255 SHA256:9hgyIgcCcsup3yXv37QqX6t97iV+7jDGjKbMASNUD+A";

// Each entry lists outcomes in the order they are taken: first the login, then one for each
// command or host-key answer. The "04" expectations show that a success leaves LastError as it
// was, so the text of the last failure stays until the next failure replaces it.
const TranscriptCase Transcripts[] = {
    {"01-first-connect-y", {{Q, 6, ""}, {S, 8, ""}}},
    {"01-first-connect-n", {{Q, 6, ""}, {S, 8, ""}}},
    {"01-first-connect-enter", {{Q, 6, ""}, {F, 7, ConnectionLost}}},
    {"02-first-connect-rsa-only", {{Q, 6, ""}, {S, 8, ""}}},
    {"04-session-commands",
     {
         {S, 2, ""},                                            // login
         {F, 30, ""},                                           // mkdir upload: exists
         {S, 30, ""},                                           // mkdir newdir
         {S, 36, ""},                                           // cd upload
         {S, 21, ""},                                           // put hello.txt
         {S, 21, ""},                                           // put "my file.txt"
         {S, 21, ""},                                           // put "report (1).txt"
         {S, 21, ""},                                           // reput: restarting, then the transfer line
         {F, 20, "no such file or directory"},                  // reput without a remote file
         {S, 41, "no such file or directory"},                  // dir: report (1).txt is listed
         {S, 50, "no such file or directory"},                  // ren hello.txt renamed.txt
         {F, 50, "Renaming file failed."},                      // ren of a missing file
         {F, 36, "Directory does not exist."},                  // cd /no/such/dir
         {F, 20, "unable to open /srv/rec/local/missing.txt"},  // put of a missing local file
         {F, 30, "unable to open /srv/rec/local/missing.txt"},  // mkdir /forbidden
         {F, 20, "permission denied"},                          // put to /forbidden.txt
         {S, 36, "permission denied"},                          // cd ..
         {F, 41, "permission denied"},                          // dir upload: hello.txt was renamed
     },
     {"report (1).txt", "hello.txt"}},
    {"05-crlf-line-ends", {{S, 2, ""}, {S, 30, ""}, {S, 36, ""}, {F, 41, ""}}, {"crlf"}},
    {"06-wrong-password", {{F, 1, "Login incorrect."}}},
    {"07-password-prompt", {{F, 1, "Login information missing."}}},
    {"08-unknown-host", {{F, 1, "Host not found."}}},
    {"09-unknown-host-no-network", {{F, 1, "Host not found."}}},
    {"10-connection-refused", {{F, 1, "FATAL ERROR: Connection refused"}}},
    {"11-no-user", {{F, 1, "Login information missing."}}},
    {"12-no-host", {{F, 1, ConnectionLost}}},
    {"13-key-file", {{S, 2, ""}}},
    {"14-host-key-changed", {{Q, 6, ""}, {S, 8, ""}}},
};

// Each recording is played twice, in the chunks it was read in and one byte at a time. Both runs
// must give the same outcomes, so a reply must not depend on how the output was split.
TEST(PsftpParser, RecordedSessionsGiveTheExpectedReplies)
{
    for (const auto& c : Transcripts) {
        auto events = LoadEvents(c.name);
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? " (byte by byte)" : " (as read)"));
            Session session;
            session.Play(events, bytewise, c.dirNames);
            EXPECT_EQ(session.outcomes, c.outcomes);
        }
    }
}

TEST(PsftpParser, HostKeyQuestionKeepsTheWholeFingerprintAndItsKeyType)
{
    struct Case {
        const char* name;
        const char* heading;
        std::string fingerprint;
        bool changed;
    };
    const Case cases[] = {
        {"01-first-connect-y", "The server's ssh-ed25519 key fingerprint is:", Ed25519, false},
        {"02-first-connect-rsa-only", "The server's rsa2 key fingerprint is:",
         "  ssh-rsa 3072 SHA256:dJRm3TSZFfb4ABkr2M2hrhBnEUBCz1Zy/ueV6lVzRcg", false},
        {"14-host-key-changed", "The new ssh-ed25519 key fingerprint is:",
         "  ssh-ed25519 255 SHA256:tqZdLXEWad64BHparS3M+ddRfduBAprsnI+BBGP15eo", true},
    };
    for (const auto& c : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? " (byte by byte)" : ""));
            Session session;
            session.Play(LoadEvents(c.name), bytewise);
            // The fingerprint keeps its two leading spaces and the whole line, and KeyChanged is
            // true only in the changed-key recording.
            EXPECT_EQ(session.parser.KeyHeading(), c.heading);
            EXPECT_EQ(session.parser.Fingerprint(), c.fingerprint);
            EXPECT_EQ(session.parser.KeyChanged(), c.changed);
        }
    }
}

TEST(PsftpParser, ListingCacheNamesFilesLiterallyAndWhole)
{
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "byte by byte" : "as read");
        Session session;
        session.Play(LoadEvents("04-session-commands"), bytewise, {"report (1).txt", "hello.txt"});
        const PsftpParser& p = session.parser;
        // Names are matched as literal whole names, never as patterns and never as the tail of a
        // longer name.
        EXPECT_TRUE(p.ListingHas("report (1).txt"));  // regular-expression characters
        EXPECT_TRUE(p.ListingHas("my file.txt"));
        EXPECT_TRUE(p.ListingHas("renamed.txt"));
        EXPECT_FALSE(p.ListingHas("hello.txt"));
        EXPECT_FALSE(p.ListingHas("file.txt"));  // only the end of "my file.txt"
        EXPECT_FALSE(p.ListingHas("report"));
        // Byte by byte, "rep" is a partial line passed to Parse with false; the listing must take
        // only whole lines.
        EXPECT_FALSE(p.ListingHas("rep"));  // a piece of a line seen before its end
        EXPECT_FALSE(p.ListingHas("(1).txt"));
    }
}

TEST(PsftpParser, LogHoldsWholeLinesWithTheirState)
{
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "byte by byte" : "as read");
        Session session;
        session.Play(LoadEvents("01-first-connect-y"), bytewise);
        auto has = [&](const std::string& line) {
            return std::find(session.log.begin(), session.log.end(), line) != session.log.end();
        };
        // Each entry reads "<level> <state>|<line>", so the same text is logged under the state
        // that was current when its line was complete.
        EXPECT_TRUE(has("0 1|The server's ssh-ed25519 key fingerprint is:"));
        EXPECT_TRUE(has("0 5|" + Ed25519));
        EXPECT_TRUE(has("0 7|Remote working directory is /srv/rec/main/sftp-sshd/home"));
        // Pieces of lines are not logged.
        EXPECT_FALSE(has("0 1|The server's"));
        EXPECT_FALSE(has("0 5|  ssh-ed25519"));
    }
}

// Lines psftp 0.78 does not print but that programs standing in its place may: the older forms.
TEST(PsftpParser, OlderAnswerFormsAreStillRecognised)
{
    struct Case {
        int state;
        std::vector<std::string> lines;
        Outcome expected;
    };
    // Each case starts in the given state, passes every line as complete unless it ends in a
    // blank, and then waits one poll. "mkdir /a/OK: failure" must fail and "mkdir /a/b: c: OK"
    // must succeed, so only the end of the line decides the result.
    const Case cases[] = {
        {1, {"Host does not exist"}, {F, 1, "Host not found."}},
        {1, {"Usage: psftp [options] [user@]host"}, {F, 1, "Login information missing."}},
        {1, {"Fatal: Network error: Connection timed out"}, {F, 1, "Fatal: Network error: Connection timed out"}},
        {1,
         {"The server's rsa2 key fingerprint is:", "ssh-rsa 2048 aa:bb", "Store key in cache? (y/n) "},
         {Q, 6, ""}},
        {7, {"Store key in cache? (y/n) Remote working directory is /home/u"}, {S, 8, ""}},
        {50, {"psftp> mv /a/x /a/y: failure"}, {F, 50, "Renaming file failed."}},
        {35, {"psftp> Listing directory /x"}, {128, 35, ""}},
        {2, {"psftp> garbage"}, {128, 2, ""}},
        {20, {"psftp> Remote directory is now /x"}, {128, 20, ""}},
        {30, {"psftp> mkdir /a/b: c: OK"}, {S, 30, ""}},  // a name with ": " in it
        {1,
         {"Unable to use key file \"/k/id\" (OpenSSH SSH-2 private key (new format))", "u@h's password: "},
         {F, 1,
          "The key file \"/k/id\" cannot be used (OpenSSH SSH-2 private key (new format)). psftp reads only keys in "
          "PuTTY's format: convert it with \"puttygen /k/id -O private -o /k/id.ppk\" and choose the .ppk file in the "
          "server's settings."}},
        {1, {"Unable to use key file \"/k/id\" (unable to open file)", "Remote working directory is /home/u"},
         {S, 2, ""}},  // a password login after the key is fine
        {30, {"psftp> mkdir /a/OK: failure"}, {F, 30, ""}},
        {35, {"psftp> cd: permission denied"}, {F, 35, "Permission denied."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        Session session;
        session.parser.Reset();
        session.parser.Begin(static_cast<PsftpState>(c.state));
        // A line ending in a blank is treated as a prompt that has no line end yet.
        for (const auto& line : c.lines) session.parser.Parse(line, !line.ends_with(" "));
        int r;
        try {
            r = session.parser.Wait(1, [] { return false; }, [] {});
        } catch (const Error& e) {
            // A thrown Error must carry exactly this message; it is recorded as result 128, which
            // the expectations in the table use for this case.
            EXPECT_STREQ(e.what(), "Unexpected server response!");
            r = 128;
        }
        EXPECT_EQ((Outcome{r, static_cast<int>(session.parser.State()), session.parser.LastError()}), c.expected);
    }
}

// psftp prints the transfer line before it sends the file; only its next prompt, with no line in
// between, says the file arrived whole.
TEST(PsftpParser, TransferIsDoneOnlyAtThePromptWithoutAnErrorLine)
{
    const std::string put = "psftp> local:/l/big.bin => remote:/r/big.bin";
    const std::string reput = "local:/l/big.bin => remote:/r/big.bin";
    struct Case {
        std::vector<std::string> lines;  // a line ending in a blank is a prompt without a line end
        bool ended;                      // psftp's output ends after the lines
        Outcome expected;
    };
    // The lone transfer line ends in three ways: if output continues it times out (-1), if output
    // has ended it fails with ConnectionLost, and a FATAL line before the end becomes LastError.
    const Case cases[] = {
        {{put, "psftp> "}, false, {S, 21, ""}},
        {{put, "error while writing: failure", "psftp> "}, false, {F, 21, "error while writing: failure"}},
        {{"psftp> reput: restarting at file position 100000", reput, "psftp> "}, false, {S, 21, ""}},
        {{"psftp> reput: restarting at file position 100000", reput, "error while writing: failure", "psftp> "},
         false,
         {F, 21, "error while writing: failure"}},
        {{put, "FATAL ERROR: Remote side unexpectedly closed network connection"},
         true,
         {F, 21, "FATAL ERROR: Remote side unexpectedly closed network connection"}},
        {{put}, true, {F, 21, ConnectionLost}},
        {{put}, false, {-1, 21, ""}},  // still sending: no answer yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        PsftpParser p([](const std::string&, int) {});
        p.Reset();
        p.Begin(PsftpState::Put);
        for (const auto& line : c.lines) p.Parse(line, !line.ends_with(" "));
        // OutputEnded is called before Wait, so an end of output that comes first must still end
        // the wait.
        if (c.ended) p.OutputEnded();
        bool timedOut = false;
        int r = p.Wait(1, [] { return false; }, [&] { timedOut = true; });
        EXPECT_EQ((Outcome{timedOut ? -1 : r, static_cast<int>(p.State()), p.LastError()}), c.expected);
    }
}

TEST(PsftpParser, OutputWhileNoCommandWaitsIsOnlyLogged)
{
    Session session;
    PsftpParser& p = session.parser;
    p.Reset();
    p.Begin(PsftpState::Login);
    // The login reply "Access denied" is reported as the failure text "Login incorrect."
    p.Parse("Access denied", true);
    EXPECT_EQ(p.Wait(1, [] { return false; }, [] {}), F);
    // psftp's last word after a refused password must not replace the reason.
    p.Parse("FATAL ERROR: Configured password was not accepted", true);
    // This line arrives after Wait has already returned, while no command waits; it is only
    // logged.
    EXPECT_EQ(p.LastError(), "Login incorrect.");

    // A stray line between two commands does not answer the next one.
    p.Begin(PsftpState::ChangeDirectory);
    p.Parse("psftp> Remote directory is now /a", true);
    EXPECT_EQ(p.Wait(1, [] { return false; }, [] {}), S);
    p.Parse("psftp> something unexpected", true);
    p.Begin(PsftpState::MakeDirectory);
    p.Parse("psftp> mkdir /a/b: OK", true);
    EXPECT_EQ(p.Wait(1, [] { return false; }, [] {}), S);
    // The stray line is logged under the state of the cd command that had already been answered,
    // and the mkdir that follows still gets its own reply.
    EXPECT_NE(std::find(session.log.begin(), session.log.end(), "0 36|psftp> something unexpected"),
              session.log.end());
}

TEST(PsftpParser, WaitEndsOnTimeOutCancelReleaseAndTheEndOfOutput)
{
    PsftpParser p([](const std::string&, int) {});
    p.Reset();

    // Time-out: the limit in polls, then the time-out action, once.
    p.Begin(PsftpState::ChangeDirectory);
    int timeOuts = 0;
    // Wait(limit, cancelled, onTimeOut): a limit of 2 polls with no reply returns F and runs the
    // time-out action once.
    EXPECT_EQ(p.Wait(2, [] { return false; }, [&] { ++timeOuts; }), F);
    EXPECT_EQ(timeOuts, 1);

    // Cancelled: no time-out action.
    p.Begin(PsftpState::ChangeDirectory);
    std::atomic<bool> cancelled{false};
    // The other thread may set the flag before or after Wait starts polling; in either order the
    // wait ends with F and runs no time-out action.
    std::thread canceller([&] { cancelled = true; });
    EXPECT_EQ(p.Wait(-1, [&] { return cancelled.load(); }, [&] { ++timeOuts; }), F);
    canceller.join();
    EXPECT_EQ(timeOuts, 1);

    // Released by a disconnect from another thread, without a limit.
    p.Begin(PsftpState::Put);
    // A limit of -1 never times out, so only ReleaseWait can end this wait. The test requires that
    // a release made before Wait starts still counts.
    std::thread releaser([&] { p.ReleaseWait(); });
    EXPECT_EQ(p.Wait(-1, [] { return false; }, [&] { ++timeOuts; }), F);
    releaser.join();

    // psftp ended without an answer.
    p.Begin(PsftpState::Put);
    // An end of output with no reply gives F and ConnectionLost as LastError. timeOuts stays at 1,
    // since neither this case nor the release runs the time-out action.
    std::thread ender([&] { p.OutputEnded(); });
    EXPECT_EQ(p.Wait(-1, [] { return false; }, [&] { ++timeOuts; }), F);
    ender.join();
    EXPECT_EQ(p.LastError(), ConnectionLost);
    EXPECT_EQ(timeOuts, 1);
}

TEST(PsftpParser, ReplyFromTheReaderThreadWakesTheWait)
{
    PsftpParser p([](const std::string&, int) {});
    p.Reset();
    // Twenty rounds vary the order of the reader's Parse and the start of Wait. Each round needs
    // its own Begin, and each must return S, so a reply parsed before the wait starts is not lost.
    for (int i = 0; i < 20; ++i) {
        p.Begin(PsftpState::ChangeDirectory);
        std::thread reader([&] { p.Parse("psftp> Remote directory is now /x", true); });
        EXPECT_EQ(p.Wait(-1, [] { return false; }, [] {}), S);
        reader.join();
    }
}

}  // namespace
