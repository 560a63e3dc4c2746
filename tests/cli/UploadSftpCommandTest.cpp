// cobaltern-cli upload to an OpenSSH server on 127.0.0.1 through psftp: the host-key question
// answered by --accept-host-key, on the terminal, or refused.
#include <gtest/gtest.h>

#include "tests/support/CliProcess.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestSupport.h"

namespace cobaltern::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliUploadSftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty skip reason skips the test before any server is made, so the later steps
        // only run with a live server.
        if (std::string why = SshServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<SshServer>();
        env.WriteConfig({}, "    <Server Protocol=\"1\" Description=\"SFTP\" Hostname=\"127.0.0.1\" Port=\"" +
                                std::to_string(server->Port()) + "\" URLMask=\"http://files.test$dir$file\" Username=\"" +
                                SshServer::User() + "\" Password=\"" + server->Password() + "\"/>\n");
        WriteFile(files / "pics/a.txt", "a");
    }

    // The fixed options go first and the pics directory last, so Upload({"--accept-host-key"})
    // runs: upload --server SFTP --create-dirs yes --if-exists overwrite --accept-host-key
    // <files>/pics.
    CliResult Upload(std::vector<std::string> args, CliProcess::Options options = {})
    {
        args.insert(args.begin(), {"upload", "--server", "SFTP", "--create-dirs", "yes", "--if-exists", "overwrite"});
        args.push_back(files / "pics");
        return RunCli(env, args, std::move(options));
    }

    std::unique_ptr<SshServer> server;
    CliEnvironment env;
    TempDir files;
};

TEST_F(CliUploadSftp, NewHostKeyIsAcceptedOnlyWhenTheUserSaysSo)
{
    // Without the flag and without a terminal the unknown key is refused with exit code 3, but its
    // fingerprint is still printed.
    CliResult refused = Upload({});
    EXPECT_EQ(refused.Code, 3) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, server->Fingerprint())) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "no terminal to ask: the host key is refused; to accept it, pass "
                                      "--accept-host-key"))
        << refused.Err;

    CliResult accepted = Upload({"--accept-host-key"});
    ASSERT_EQ(accepted.Code, 0) << accepted.Err;
    EXPECT_TRUE(Contains(accepted.Err, "accepting the server's new host key")) << accepted.Err;
    EXPECT_TRUE(Contains(accepted.Err, server->Fingerprint())) << accepted.Err;
    EXPECT_EQ(Lines(accepted.Out), std::vector<std::string>{"http://files.test/pics/a.txt"});
    EXPECT_EQ(ReadFile(server->Home() + "/pics/a.txt"), "a");

    // psftp keeps the key it was told to store: no question the next time.
    CliResult known = Upload({});
    EXPECT_EQ(known.Code, 0) << known.Err;
    // No host-key message at all on the third run shows the key stored by the second run was used.
    EXPECT_FALSE(Contains(known.Err, "host key")) << known.Err;
}

TEST_F(CliUploadSftp, ChangedHostKeyIsAcceptedOnlyOnTheTerminal)
{
    // A first accepted upload stores the key, so after the change the server presents a changed
    // key, not a new one.
    ASSERT_EQ(Upload({"--accept-host-key"}).Code, 0);
    server->ChangeHostKey();

    // The flag that accepts a new key still leads to a refusal with code 3 for a changed one.
    CliResult refused = Upload({"--accept-host-key"});
    EXPECT_EQ(refused.Code, 3) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "POTENTIAL SECURITY BREACH")) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "the changed host key is refused")) << refused.Err;

    // On a terminal the answer "o" picks OK in the prompt, which is read back from the terminal
    // output.
    CliResult confirmed = Upload({"--accept-host-key"}, {.Terminal = true, .StderrOnTerminal = false, .Answers = {"o"}});
    EXPECT_EQ(confirmed.Code, 0) << confirmed.Err << confirmed.Terminal;
    EXPECT_TRUE(Contains(confirmed.Terminal, "[o] OK  [c] Cancel")) << confirmed.Terminal;
    EXPECT_TRUE(Contains(confirmed.Terminal, server->Fingerprint())) << confirmed.Terminal;
}

}  // namespace
}  // namespace cobaltern::test
