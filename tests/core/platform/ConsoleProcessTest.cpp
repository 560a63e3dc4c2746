/*
 * Drives the scripted console program through ConsoleProcess and checks what reaches its two
 * callbacks. One gets text with a flag telling whether its line ended; the other gets notice that
 * the program ended. Each test writes a script, starts the program with the script's path in the
 * environment, then polls with WaitFor while deliveries arrive; the fixture's mutex guards the
 * recorded deliveries and the end flag. The cases cover line ends, repeated delivery of an
 * unfinished line, merged standard error, sent lines, literal arguments, inherited descriptors,
 * stopping, the parent's death, a missing program and FindOnPath.
 */
#include "core/platform/ConsoleProcess.h"
#include "core/platform/Error.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <mutex>
#include <unistd.h>

using namespace cobaltern;
using cobaltern::test::ReadFile;
using cobaltern::test::TempDir;
using cobaltern::test::WaitFor;
using cobaltern::test::WriteFile;

namespace {

// Records one call of the line callback. The defaulted == lets std::find and EXPECT_EQ compare
// deliveries.
struct Delivery {
    std::string line;
    bool complete;
    bool operator==(const Delivery&) const = default;
};

// Lets gtest print a delivery readably when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Delivery& d)
{
    return out << "{\"" << d.line << "\", " << (d.complete ? "complete" : "incomplete") << "}";
}

// Runs the scripted console program and records what the driver delivers.
class ConsoleProcessTest : public ::testing::Test {
protected:
    // Each delivery and the end are recorded under the mutex, since the test reads them while the
    // process may still be delivering.
    ConsoleProcess process{[this](const std::string& line, bool complete) {
                               std::lock_guard lock(mutex);
                               deliveries.push_back({line, complete});
                           },
                           [this] {
                               std::lock_guard lock(mutex);
                               ended = true;
                           }};
    TempDir dir;
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    bool ended = false;

    // The program's path is argv[0], with the extra arguments after it. The script reaches the
    // program through SCRIPTED_CONSOLE_SCRIPT, added to the current environment.
    void Run(const std::string& script, std::vector<std::string> args = {})
    {
        WriteFile(dir / "script", script);
        std::vector<std::string> argv{SCRIPTED_CONSOLE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = CurrentEnvironment();
        env.push_back("SCRIPTED_CONSOLE_SCRIPT=" + (dir / "script"));
        process.Start(argv, env);
    }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard lock(mutex);
        return deliveries;
    }
    bool Ended()
    {
        std::lock_guard lock(mutex);
        return ended;
    }
    bool Delivered(const Delivery& d)
    {
        // Polls until this exact delivery, text and flag, has been recorded.
        return WaitFor([&] {
            auto all = Deliveries();
            return std::find(all.begin(), all.end(), d) != all.end();
        });
    }
    // The complete lines, in order.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const auto& d : Deliveries())
            if (d.complete) lines.push_back(d.line);
        return lines;
    }
};

TEST_F(ConsoleProcessTest, LineEndsAreCrLfOrCrLf)
{
    struct Case {
        const char* script;
        std::vector<std::string> lines;
    };
    // In each script a real newline separates commands. "\\n" and "\\r" are written as backslash
    // escapes, which the out command turns into the bytes it sends.
    const Case cases[] = {
        {"out a\\nb\\r\\nc\\rd\\n", {"a", "b", "c", "d"}},
        {"out one\\n\\ntwo\\n", {"one", "", "two"}},
        // A CR at the end of one write and its LF in the next still end one line.
        {"out x\\r\nread\nout \\ny\\n", {"x", "y"}},
        {"out \\r\\r\\n", {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        {
            std::lock_guard lock(mutex);
            deliveries.clear();
            ended = false;
        }
        Run(c.script);
        if (std::string(c.script).find("read") != std::string::npos) {
            // "x" is already complete at its CR. The program then waits to read, so the LF comes
            // in a separate write after "go".
            ASSERT_TRUE(Delivered({"x", true}));
            ASSERT_TRUE(process.SendLine("go"));
        }
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(Lines(), c.lines);
        // Stops the finished program before the next case starts the same object again.
        process.Stop();
    }
}

TEST_F(ConsoleProcessTest, IncompleteLineIsDeliveredAgainLongerUntilItsEnd)
{
    // "hang" keeps the program running after its output, so Ended stays false at the end.
    Run("out psftp> \nread\nout more\nread\nout \\nnext\\n\nhang\n");
    ASSERT_TRUE(Delivered({"psftp> ", false}));
    ASSERT_TRUE(process.SendLine("1"));
    ASSERT_TRUE(Delivered({"psftp> more", false}));
    ASSERT_TRUE(process.SendLine("2"));
    ASSERT_TRUE(Delivered({"next", true}));
    // Each new piece of an unfinished line delivers the whole text so far again as incomplete. The
    // line end then delivers it once more as complete.
    const std::vector<Delivery> expected{
        {"psftp> ", false}, {"psftp> more", false}, {"psftp> more", true}, {"next", true}};
    EXPECT_EQ(Deliveries(), expected);
    EXPECT_FALSE(Ended());
}

TEST_F(ConsoleProcessTest, PendingTextIsCompleteWhenTheProgramEnds)
{
    // "last words" has no line end, yet it arrives as complete when the program exits.
    Run("out first\\nlast words\nexit 1\n");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    auto all = Deliveries();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), (Delivery{"first", true}));
    EXPECT_EQ(all.back(), (Delivery{"last words", true}));
    // Its output ends a moment before the kernel reports it ended.
    EXPECT_TRUE(WaitFor([&] { return !process.Running(); }));
}

TEST_F(ConsoleProcessTest, StandardErrorIsMergedInOrder)
{
    // Each read waits for the test, which fixes the order of the stdout and stderr writes; the
    // merged lines must keep that order.
    Run("out to stdout\\n\nread\nerr to stderr\\n\nread\nout again\\n\n");
    ASSERT_TRUE(Delivered({"to stdout", true}));
    process.SendLine("");
    ASSERT_TRUE(Delivered({"to stderr", true}));
    process.SendLine("");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"to stdout", "to stderr", "again"}));
}

TEST_F(ConsoleProcessTest, SentLinesArriveWithALineEnd)
{
    // Each echo reads one line and prints it after "got:". The sent text arrives with its quotes
    // unchanged, and an empty line still arrives.
    Run("echo\necho\n");
    ASSERT_TRUE(process.SendLine("put \"a b\" c"));
    ASSERT_TRUE(process.SendLine(""));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"got:put \"a b\" c", "got:"}));
}

TEST_F(ConsoleProcessTest, ArgumentsReachTheProgramLiterallyInASessionOfItsOwn)
{
    // Spaces, shell syntax, quotes and an empty string must each arrive as one unchanged argument,
    // so nothing rewrites them on the way.
    const std::vector<std::string> args{"a b", "$(touch x)", "\"q\"", "", "-l", "; rm -rf /"};
    Run("args " + (dir / "args") + "\n", args);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    std::string expected = std::string(SCRIPTED_CONSOLE) + "\n";
    for (const auto& a : args) expected += a + "\n";
    // The program also reports that it leads its own session.
    expected += "session-leader=1\n";
    EXPECT_EQ(ReadFile(dir / "args"), expected);
}

TEST_F(ConsoleProcessTest, ProgramInheritsOnlyItsStandardDescriptors)
{
    // A descriptor opened elsewhere in the program without close-on-exec.
    FileDescriptor leak(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leak);
    Run("fds\n");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    // Only three descriptors, the standard ones, reached the program, so the one opened above did
    // not.
    EXPECT_EQ(Lines(), std::vector<std::string>{"fds=3"});
}

TEST_F(ConsoleProcessTest, StopEndsAProgramThatIgnoresItsInput)
{
    Run("out ready\\n\nblock\n");
    ASSERT_TRUE(Delivered({"ready", true}));
    // Pid is read while the program runs, so it can be checked after Stop.
    pid_t pid = process.Pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process.Running());
    process.Stop();
    EXPECT_FALSE(process.Running());
    // After Stop, Pid reads -1.
    EXPECT_EQ(process.Pid(), -1);
    EXPECT_TRUE(Ended());  // the reader has finished before Stop returned
    EXPECT_NE(kill(pid, 0), 0);  // reaped, not a zombie
    EXPECT_FALSE(process.SendLine("quit"));
    process.Stop();  // again: nothing happens
}

TEST_F(ConsoleProcessTest, StopWithGraceLetsTheProgramEndByItself)
{
    // "hang" ends when its input ends: the grace period is enough, no signal needed.
    Run("ignore-term\nout ready\\n\nhang\n");
    ASSERT_TRUE(Delivered({"ready", true}));
    auto start = std::chrono::steady_clock::now();
    // The grace period allows 5 seconds. Finishing in under 2 shows Stop did not wait the period
    // out once the program had ended.
    process.Stop(std::chrono::seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(process.Running());
    EXPECT_TRUE(Ended());
}

TEST_F(ConsoleProcessTest, SendingToAnEndedProgramFailsWithoutASignal)
{
    // The program exits at once. The test waits for both the end notice and for Running to turn
    // false before sending.
    Run("exit 0\n");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    ASSERT_TRUE(WaitFor([&] { return !process.Running(); }));
    // Would raise SIGPIPE and end the test program if the input were a plain pipe.
    EXPECT_FALSE(process.SendLine("quit"));
}

// A program whose parent is killed (no chance to stop it) ends with it.
TEST_F(ConsoleProcessTest, ProgramEndsWhenItsParentIsKilled)
{
    // The script writes the program's pid to a file and then blocks.
    WriteFile(dir / "script", "pid " + (dir / "pid") + "\nblock\n");
    // The forked child acts as a parent that starts the program and then sleeps until it is
    // killed, so it never calls Stop.
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ConsoleProcess child([](const std::string&, bool) {}, [] {});
        auto env = CurrentEnvironment();
        env.push_back("SCRIPTED_CONSOLE_SCRIPT=" + (dir / "script"));
        child.Start({SCRIPTED_CONSOLE}, env);
        for (;;) pause();
    }
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir / "pid").empty(); }));
    const pid_t program = std::stoi(ReadFile(dir / "pid"));
    // SIGKILL gives the parent no chance to clean up; waitpid then reaps it.
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    // Gone means the program's /proc entry is missing or shows state Z, ended but not yet reaped.
    auto gone = [&] {
        std::string stat = ReadFile("/proc/" + std::to_string(program) + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    };
    EXPECT_TRUE(WaitFor(gone));
    // Kills the program if it outlived the wait, so it does not run past the test.
    if (!gone()) kill(program, SIGKILL);
}

TEST_F(ConsoleProcessTest, MissingProgramRaisesError)
{
    try {
        // Start throws an Error naming the missing program. Afterwards the object reports that it
        // is not running and refuses to send.
        process.Start({dir / "no-such-program"}, CurrentEnvironment());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-program"), std::string::npos);
    }
    EXPECT_FALSE(process.Running());
    EXPECT_FALSE(process.SendLine("x"));
}

TEST(FindOnPath, SearchesOnlyAbsoluteDirectoriesForExecutables)
{
    TempDir dir;
    WriteFile(dir / "bin/tool", "#!/bin/true\n");
    WriteFile(dir / "plain/tool", "not executable\n");
    chmod((dir / "bin/tool").c_str(), 0755);
    const char* old = std::getenv("PATH");
    // PATH is saved here and set back after the checks.
    std::string saved = old ? old : "";
    // PATH holds a folder with a non-executable tool, a relative entry, an empty entry, and then
    // the folder with the executable tool, so only the last may match.
    setenv("PATH", (dir / "plain:relative::" + dir.Path() + "/bin").c_str(), 1);
    // The result is the full path of the match, and an absent name gives an empty string.
    EXPECT_EQ(FindOnPath("tool"), dir / "bin/tool");
    EXPECT_EQ(FindOnPath("missing"), "");
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace
