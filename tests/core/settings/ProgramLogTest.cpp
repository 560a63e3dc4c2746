/*
 * Covers the program log's rotation across starts: a start with logging on writes the current log,
 * the previous one becomes the old log, and anything older is dropped. A Settings object owned by
 * the command line writes a file of its own and leaves the program's pair untouched.
 */
#include "core/platform/LogLines.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST(ProgramLog, RotatesOverThreeStarts)
{
    CfgTestEnv env;
    // One start is a new Settings object with Log set and two lines saved; it returns the temp
    // prefix so the files can still be found after the object is gone.
    auto run = [](const std::string& text, bool log) {
        Settings cfg;
        cfg.Set(setting::Log, log);
        LogLines lines;
        lines.Append("# " + text);
        lines.Append("äöü");
        cfg.Log().Save(lines);
        return cfg.TempDir;
    };
    std::string temp = run("first", true);
    run("second", true);
    run("third", true);
    // Lines end in CRLF and non-ASCII text is written unchanged; the first start's log is in
    // neither file any more.
    EXPECT_EQ(ReadFile(temp + "_log.txt"), "# third\r\näöü\r\n");
    EXPECT_EQ(ReadFile(temp + "_log_old.txt"), "# second\r\näöü\r\n");
    struct stat st {};
    ASSERT_EQ(stat((temp + "_log.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    run("fourth", false);
    EXPECT_FALSE(Exists(temp + "_log.txt")) << "a start with Log off writes no log";
    EXPECT_EQ(ReadFile(temp + "_log_old.txt"), "# third\r\näöü\r\n") << "but still rotates";
}

TEST(ProgramLog, TheCommandLineKeepsALogOfItsOwn)
{
    CfgTestEnv env;
    std::string temp;
    {
        Settings program;
        temp = program.TempDir;
    }
    WriteFile(temp + "_log.txt", "the program's run");
    WriteFile(temp + "_log_old.txt", "the run before");
    for (int i = 0; i < 3; ++i) {
        Settings cli({}, ProgramLog::Owner::CommandLine);
        cli.Set(setting::Log, true);
        LogLines lines;
        lines.Append("# command " + std::to_string(i));
        cli.Log().Save(lines);
        EXPECT_EQ(cli.Log().FilePath(), temp + "_cli_log.txt");
    }
    EXPECT_EQ(ReadFile(temp + "_log.txt"), "the program's run");
    EXPECT_EQ(ReadFile(temp + "_log_old.txt"), "the run before");
    // Only the last of the three command-line runs remains in the file.
    EXPECT_EQ(ReadFile(temp + "_cli_log.txt"), "# command 2\r\n");
}
