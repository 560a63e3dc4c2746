// cobaltern-cli update against a real HTTPS update server.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "tests/support/CliProcess.h"
#include "tests/support/UpdateServer.h"

namespace cobaltern::test {
namespace {

namespace fs = std::filesystem;

class UpdateCommandTest : public ::testing::Test {
protected:
    UpdateCommandTest()
    {
        // The fixture's members are built before this body runs, so the server already has an
        // address here; every RunCli call in the tests reads these variables from the environment.
        env.SetVariable("COBALTERN_UPDATE_URL", server.Address());
        // The program checks against this authority file, so the HTTPS request to the test server
        // can succeed.
        env.SetVariable("COBALTERN_UPDATE_TEST_CA", UpdateServer::AuthorityFile());
        // The request carries the last announcement read; the command shows no announcement.
        env.WriteConfig("<LastAnnouncementRead>5</LastAnnouncementRead>", "");
        // Downloaded() lists this directory, and std::filesystem::directory_iterator throws on a
        // directory that does not exist, so it is made before any test runs.
        fs::create_directories(env / "out");
    }
    // Returns the bare file names found in "out", so a test can require exactly one installer
    // after a download, or nothing after a failure.
    std::vector<std::string> Downloaded() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(env / "out")) names.push_back(entry.path().filename());
        return names;
    }

    UpdateServer server;
    CliEnvironment env;
};

// Exit code 0 goes with "Update available: no" and 10 with "yes". When the answer names no
// priority, as in the first case, "normal" is printed.
TEST_F(UpdateCommandTest, TellsWhetherAnUpdateIsAvailable)
{
    const struct {
        std::string answer, out;
        int code;
    } cases[] = {
        {"Status=0,Version=1.2,Announcement=News,AnnouncementID=9", "Version: 1.2\nPriority: normal\nUpdate available: no\n",
         0},
        {"Status=1,Version=1.3,Priority=low", "Version: 1.3\nPriority: low\nUpdate available: yes\n", 10},
    };
    // Both cases run against the same server, so the requests pile up and are checked together
    // after the loop.
    for (const auto& c : cases) {
        server.SetAnswer(c.answer);
        const CliResult result = RunCli(env, {"update"});
        EXPECT_EQ(result.Code, c.code) << result.Err;
        EXPECT_EQ(result.Out, c.out);
        EXPECT_EQ(result.Err, "");
    }
    // Both runs send the same path, whatever the server answered before; the 5 is the
    // LastAnnouncementRead value from the fixture's config.
    EXPECT_EQ(server.Requests(),
              std::vector<std::string>(2, "/index.php/check=1.2/announcement=5/download.txt"));
}

TEST_F(UpdateCommandTest, DownloadsAndVerifiesWithoutStarting)
{
    // 1 << 20 is 1048576 bytes of data; its SHA-256 goes into the answer, so the program can check
    // what it downloads.
    const std::string data = RandomData(1 << 20, 8);
    server.SetAnswer("Status=1,Version=1.3,Setup=" + server.PutFile("c.deb", data, "nolength") +
                     ",SHA256=" + Sha256Hex(data));
    // The exit code is still 10, the "update available" code: downloading does not change it.
    const CliResult result = RunCli(env, {"update", "--download", env / "out"});
    EXPECT_EQ(result.Code, 10) << result.Err;
    // The stored name takes the version from the answer (1.3) and keeps the ".deb" extension of
    // the served file "c.deb".
    const std::string path = env / "out/Cobaltern_Updater_1.3.deb";
    EXPECT_NE(result.Out.find("Installer: " + path + "\n"), std::string::npos) << result.Out;
    EXPECT_EQ(ReadFile(path), data);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits as well as the permissions, so only
    // exactly 0600 (owner read and write) passes.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Exactly one file means no temporary or partial file is left beside the installer.
    EXPECT_EQ(Downloaded().size(), 1u);
}

TEST_F(UpdateCommandTest, FailuresExitWith4AndLeaveNothing)
{
    const std::string data = RandomData(1 << 20, 8);
    // Every case must exit with 4 and leave "out" empty. The "dropped" message is empty, and
    // find("") always returns 0, so that case checks only the code and the directory.
    const struct {
        std::string what, answer, message;
    } cases[] = {
        {"wrong checksum", "Status=1,Version=1.3,Setup=" + server.PutFile("c.deb", data) + ",SHA256=" + Sha256Hex("x"),
         "cobaltern-cli: The downloaded installer does not match the SHA-256 checksum"},
        {"no checksum", "Status=1,Version=1.3,Setup=" + server.PutFile("c.deb", data),
         "cobaltern-cli: the update cannot be downloaded: the update server gave no SHA-256 checksum"},
        {"dropped", "Status=1,Version=1.3,Setup=" + server.PutFile("d.deb", data, "drop") + ",SHA256=" + Sha256Hex(data),
         ""},
        {"not understood", "Error 500\x1b[2J", "cobaltern-cli: Update check failed! [Debug: Error 500?[2J]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetAnswer(c.answer);
        const CliResult result = RunCli(env, {"update", "--download", env / "out"});
        EXPECT_EQ(result.Code, 4);
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << result.Err;
        // Checked after every case, so a file left by one failure cannot hide behind a later case.
        EXPECT_TRUE(Downloaded().empty());
    }

    env.SetVariable("COBALTERN_UPDATE_URL", "http://127.0.0.1:1");
    const CliResult plain = RunCli(env, {"update"});
    EXPECT_EQ(plain.Code, 4);
    EXPECT_NE(plain.Err.find("https://"), std::string::npos) << plain.Err;
    // "--download" with no directory after it is a usage error, exit 2.
    EXPECT_EQ(RunCli(env, {"update", "--download"}).Code, 2);
}

}  // namespace
}  // namespace cobaltern::test
