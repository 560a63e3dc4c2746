// cobaltern-cli sync against real servers on 127.0.0.1: the folders found and written to
// config.xml, the dry run's difference, and the failures that must leave config.xml alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/CliProcess.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

namespace cobaltern::test {
namespace {

namespace fs = std::filesystem;

// True when part occurs anywhere in text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The FTP server "Local" starts with the folders docs, stale and stale/old. The SFTP server
// "Secure" exists only for the refusal case.
std::string Servers(int port, const std::string& user, const std::string& password)
{
    return "<Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"" + std::to_string(port) +
           "\" Username=\"" + user + "\" Password=\"" + password +
           "\"><Folders><Folder Name=\"docs\"/><Folder Name=\"stale\"><Folder Name=\"old\"/></Folder></Folders>"
           "</Server><Server Protocol=\"1\" Description=\"Secure\" Hostname=\"127.0.0.1\"/>";
}

class CliSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty reason skips the test before any server is started.
        if (std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        VsftpdOptions options;
        // The server lists dot files, so leaving out .hidden is the sync's own choice.
        options.ShowDotFiles = true;
        server = std::make_unique<VsftpdServer>(options);
        // Alongside real directories there is a symlink to docs and a plain file; the checks below
        // expect neither to be written as a folder.
        for (const char* dir : {"images/2007", "docs", ".hidden", "Ordner mit Ümlaut"})
            fs::create_directories(server->Root() + "/" + dir);
        fs::create_directory_symlink("docs", server->Root() + "/link");
        WriteFile(server->Root() + "/index.html", "<html></html>");
        env.WriteConfig("", Servers(server->Port(), server->User(), server->Password()));
    }
    std::string Config() const { return ReadFile(env.ConfigDir() + "/config.xml"); }

    std::unique_ptr<VsftpdServer> server;
    CliEnvironment env;
};

TEST_F(CliSync, WritesTheFoldersFoundAndTheDryRunOnlyTellsTheDifference)
{
    const std::string before = Config();
    CliResult dry = RunCli(env, {"sync", "--server", "Local", "--dry-run"});
    EXPECT_EQ(dry.Code, 0) << dry.Err;
    // vsftpd lists in byte order.
    EXPECT_EQ(Lines(dry.Out), (std::vector<std::string>{"Ordner mit Ümlaut", "docs", "images", "images/2007",
                                                        "+ Ordner mit Ümlaut", "+ images", "+ images/2007", "- stale",
                                                        "- stale/old"}));
    EXPECT_EQ(Config(), before);

    // --server accepts the id "1" as well as the description.
    CliResult run = RunCli(env, {"sync", "--server", "1"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out), (std::vector<std::string>{"Ordner mit Ümlaut", "docs", "images", "images/2007"}));
    // The folders go to stdout and the count to stderr.
    EXPECT_TRUE(Contains(run.Err, "Found 4 directories")) << run.Err;
    CliResult listed = RunCli(env, {"servers"});
    EXPECT_TRUE(Contains(listed.Out, "images/2007")) << listed.Out;
    const std::string written = Config();
    EXPECT_FALSE(Contains(written, "stale"));
    EXPECT_TRUE(Contains(written, "Ordner mit Ümlaut"));
    EXPECT_FALSE(Contains(written, "hidden"));
    EXPECT_FALSE(Contains(written, "\"link\""));

    // Nothing left to change.
    CliResult again = RunCli(env, {"sync", "--server", "Local", "--dry-run"});
    // Right after a sync, a dry run finds nothing to add or remove.
    EXPECT_TRUE(Contains(again.Err, "0 added, 0 removed")) << again.Err;
}

TEST_F(CliSync, FailuresLeaveConfigXmlAlone)
{
    const std::string before = Config();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Each of these is a usage error with exit code 2.
    const Case cases[] = {
        {"no server", {"sync"}, 2, "--server is missing"},
        {"unknown server", {"sync", "--server", "Nowhere"}, 2, "not found"},
        {"SFTP server", {"sync", "--server", "Secure"}, 2, "only possible with FTP servers"},
        {"unknown option", {"sync", "--server", "Local", "--force"}, 2, "unknown argument --force"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = RunCli(env, c.args);
        EXPECT_EQ(r.Code, c.code) << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.message)) << r.Err;
    }
    // The configuration is rewritten with a wrong password, and the new text is saved for
    // comparison.
    env.WriteConfig("", Servers(server->Port(), server->User(), "wrong"));
    const std::string wrong = Config();
    CliResult refused = RunCli(env, {"sync", "--server", "Local"});
    // A refused login exits 3, shows the server's 530 reply, and leaves config.xml unchanged with
    // nothing on stdout.
    EXPECT_EQ(refused.Code, 3);
    EXPECT_TRUE(Contains(refused.Err, "An error occurred! Please check your server settings.")) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "530")) << refused.Err;
    EXPECT_EQ(Config(), wrong);
    EXPECT_TRUE(refused.Out.empty());
}

TEST(CliSyncDrop, AConnectionDroppedMidWalkWritesNothing)
{
    PyFtpOptions options;
    // The server is started with the "drop-list" fault, and the expected error shows the
    // connection lost during the walk.
    options.Faults = {"drop-list"};
    PyFtpServer ftp(options);
    for (const char* dir : {"a/inner", "b"}) fs::create_directories(ftp.Root() + "/" + dir);
    CliEnvironment env;
    env.WriteConfig("", Servers(ftp.Port(), ftp.User(), ftp.Password()));
    const std::string before = ReadFile(env.ConfigDir() + "/config.xml");
    CliResult r = RunCli(env, {"sync", "--server", "Local"});
    // A lost connection exits 1, which is different from the 3 given for a refused login.
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Contains(r.Err, "Lost connection")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "left as it was")) << r.Err;
    EXPECT_EQ(ReadFile(env.ConfigDir() + "/config.xml"), before);
}

}  // namespace
}  // namespace cobaltern::test
