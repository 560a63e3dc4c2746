// cobaltern-cli upload records its files in the history, and cobaltern-cli history lists them;
// a history that cannot be written never fails the upload.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/support/CliProcess.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

namespace cobaltern::test {
namespace {

// True when part occurs anywhere in text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty reason skips the test before any server is started.
        if (std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<VsftpdServer>();
        // The configuration needs the server's port, so it can only be written once the server
        // exists.
        Configure("");
        WriteFile(files / "a.txt", "first");
        WriteFile(files / "b b.bin", "second");
    }
    // Each call rewrites the whole configuration. The URL mask builds the expected URLs from $dir
    // and $file, with spaces in names percent-encoded.
    void Configure(const std::string& settings)
    {
        env.WriteConfig(settings, "<Server Protocol=\"0\" Description=\"Local FTP\" Hostname=\"127.0.0.1\" Port=\"" +
                                      std::to_string(server->Port()) + "\" Username=\"" + server->User() +
                                      "\" Password=\"" + server->Password() +
                                      "\" URLMask=\"https://files.example$dir$file\"/>");
    }
    CliResult Upload()
    {
        // Both files go into "up", which is created if missing, and existing files are
        // overwritten.
        return RunCli(env, {"upload", "--server", "Local FTP", "--dir", "up", "--create-dirs", "yes", "--if-exists", "overwrite",
                            files / "a.txt", files / "b b.bin"});
    }
    // The history database is kept under the environment's xdg-data directory.
    std::string Database() const { return env / "xdg-data/Cobaltern/history.sqlite3"; }

    std::unique_ptr<VsftpdServer> server;
    CliEnvironment env;
    TempDir files;
};

TEST_F(CliHistory, AnUploadIsListedAndFoundBySearchAndDate)
{
    const CliResult upload = Upload();
    ASSERT_EQ(upload.Code, 0) << upload.Err << server->Log();
    EXPECT_EQ(upload.Err, "");

    const CliResult all = RunCli(env, {"history"});
    ASSERT_EQ(all.Code, 0) << all.Err;
    const std::vector<std::string> lines = Lines(all.Out);
    // One line per uploaded file.
    ASSERT_EQ(lines.size(), 2u) << all.Out;
    // Oldest first; the two files of one upload in queue order.
    EXPECT_TRUE(Contains(lines[0], "\tUploaded\tLocal FTP\t" + files / "a.txt" + "\thttps://files.example/up/a.txt"))
        << lines[0];
    EXPECT_TRUE(Contains(lines[1], "\thttps://files.example/up/b%20b.bin")) << lines[1];

    // The search "B B" matches "b b.bin" regardless of case and leaves out a.txt.
    const CliResult json = RunCli(env, {"history", "--json", "--search", "B B"});
    ASSERT_EQ(json.Code, 0) << json.Err;
    // The size 6 is the length of "second".
    for (const std::string field :
         {"\"kind\": \"file\"", "\"outcome\": \"Uploaded\"", "\"size\": 6", "\"server\": \"Local FTP\"",
          "\"remoteDir\": \"up\"", "\"remoteName\": \"b b.bin\"", "\"url\": \"https://files.example/up/b%20b.bin\""})
        EXPECT_TRUE(Contains(json.Out, field)) << field << "\n" << json.Out;
    EXPECT_FALSE(Contains(json.Out, "a.txt"));
    EXPECT_FALSE(Contains(json.Out, server->Password())) << "no password, ever";
    // The password appears neither in the listing nor in the database file.
    EXPECT_FALSE(Contains(ReadFile(Database()), server->Password()));

    // Today's date includes the upload; tomorrow's excludes it.
    char today[16], tomorrow[16];
    // later is exactly 86400 seconds ahead, and both are formatted as local dates.
    const time_t now = std::time(nullptr), later = now + 86400;
    struct tm local {};
    std::strftime(today, sizeof today, "%Y-%m-%d", localtime_r(&now, &local));
    std::strftime(tomorrow, sizeof tomorrow, "%Y-%m-%d", localtime_r(&later, &local));
    EXPECT_EQ(Lines(RunCli(env, {"history", "--since", today}).Out).size(), 2u);
    // --since accepts a plain date or a date with a time; midnight tomorrow lies after the upload.
    const CliResult none = RunCli(env, {"history", "--since", std::string(tomorrow) + "T00:00:00"});
    EXPECT_EQ(none.Code, 0);
    EXPECT_EQ(none.Out, "");
    // With no matches, JSON output is an empty array rather than empty text.
    EXPECT_EQ(RunCli(env, {"history", "--json", "--since", tomorrow}).Out, "[]\n");
}

TEST_F(CliHistory, BadArgumentsAreUsageErrors)
{
    // A wrong date format, an impossible date, free text, a missing value and an unknown option
    // are each usage errors, exit 2, with the usage text.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"history", "--since", "13.12.2026"}, {"history", "--since", "2026-02-30"},
          {"history", "--since", "last week"}, {"history", "--since"}, {"history", "--search"}, {"history", "--all"}}) {
        const CliResult result = RunCli(env, args);
        EXPECT_EQ(result.Code, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(Contains(result.Err, "Usage: cobaltern-cli history")) << result.Err;
    }
    // Nothing uploaded yet: nothing listed, and no file made for it.
    const CliResult empty = RunCli(env, {"history"});
    EXPECT_EQ(empty.Code, 0);
    EXPECT_EQ(empty.Out, "");
    // Listing an absent history does not create the database.
    EXPECT_FALSE(std::filesystem::exists(Database()));
}

TEST_F(CliHistory, AHistoryThatCannotBeWrittenNeverFailsTheUpload)
{
    // 8192 bytes of 'x' are not a database, so recording the upload must fail.
    const std::string garbage(8192, 'x');
    WriteFile(Database(), garbage);
    const CliResult upload = Upload();
    EXPECT_EQ(upload.Code, 0) << upload.Err;
    // Both URLs are still printed, and the file reached the server.
    EXPECT_EQ(Lines(upload.Out), (std::vector<std::string>{"https://files.example/up/a.txt",
                                                           "https://files.example/up/b%20b.bin"}));
    EXPECT_EQ(ReadFile(server->Root() + "/up/b b.bin"), "second");
    const std::vector<std::string> errors = Lines(upload.Err);
    // The failure is a single stderr line, and it names the database path.
    ASSERT_EQ(errors.size(), 1u) << upload.Err;
    EXPECT_TRUE(Contains(errors[0], "The upload was not recorded in the history.")) << errors[0];
    EXPECT_TRUE(Contains(errors[0], Database())) << errors[0];
    // The unreadable file is left as it was, not replaced.
    EXPECT_EQ(ReadFile(Database()), garbage);
    const CliResult list = RunCli(env, {"history"});
    // Listing it, by contrast, fails with exit code 4.
    EXPECT_EQ(list.Code, 4);
    EXPECT_TRUE(Contains(list.Err, "not a database")) << list.Err;

    // With the history off nothing is written, not even a new file.
    std::filesystem::remove(Database());
    // With History set to False, no database file is created.
    Configure("<History>False</History>");
    const CliResult off = Upload();
    EXPECT_EQ(off.Code, 0) << off.Err;
    EXPECT_EQ(off.Err, "");
    EXPECT_FALSE(std::filesystem::exists(Database()));
}

}  // namespace
}  // namespace cobaltern::test
