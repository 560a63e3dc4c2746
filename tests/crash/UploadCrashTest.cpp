// cobaltern-cli killed with SIGKILL in the middle of an FTP upload to vsftpd, then run again: the
// remote file is completed, replaced or left alone as the existing-file policy of the second run
// says, and a finished file is byte for byte the local one.
#include "tests/support/CliProcess.h"
#include "tests/support/FtpServers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace cobaltern::test {
namespace {

constexpr int64_t FileSize = 64 << 20;

// Bytes that differ at every position of a 4 KiB block, so that data resumed at a wrong offset shows.
void WriteLocalFile(const std::string& path)
{
    std::string block(1 << 16, '\0');
    std::ofstream out(path, std::ios::binary);
    for (int64_t at = 0; at < FileSize; at += static_cast<int64_t>(block.size())) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(((at + i) * 2654435761u) >> 13);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

int64_t SizeOf(const std::string& path)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

struct Case {
    const char* policy;  // of the second run
    double killAt;       // fraction of the file on the server when the first run is killed
    bool complete;       // the second run leaves the whole file on the server
};

TEST(UploadCrash, ARunKilledMidTransferIsResumedOrOverwrittenAsThePolicySays)
{
    if (std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
    VsftpdServer server;
    CliEnvironment env;
    env.WriteConfig({}, "    <Server Protocol=\"0\" Description=\"FTP\" Hostname=\"127.0.0.1\" Port=\"" +
                            std::to_string(server.Port()) + "\" UseTLS=\"0\" UsePassiveMode=\"True\" Username=\"" +
                            server.User() + "\" Password=\"" + server.Password() + "\"/>\n");
    TempDir files;
    const std::string local = files / "big.bin";
    WriteLocalFile(local);
    const std::string remote = server.Root() + "/big.bin";

    const Case cases[] = {
        {"resume", 0.1, true}, {"resume", 0.6, true}, {"overwrite", 0.3, true}, {"overwrite", 0.9, true},
        {"skip", 0.5, false},
    };
    int killedMidTransfer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " after a kill at " + std::to_string(c.killAt));
        std::filesystem::remove(remote);
        int64_t partial = -1;
        {
            CliProcess first(env, {"upload", "--server", "FTP", "--if-exists", "overwrite", local});
            const auto threshold = static_cast<int64_t>(FileSize * c.killAt);
            WaitFor([&] { return SizeOf(remote) >= threshold; }, std::chrono::seconds(60));
            kill(first.Pid(), SIGKILL);
            CliResult killed = first.Wait();
            partial = SizeOf(remote);
            if (killed.Code == 128 + SIGKILL && partial < FileSize) ++killedMidTransfer;
        }
        CliResult second = RunCli(env, {"upload", "--server", "FTP", "--if-exists", c.policy, local});
        if (c.complete) {
            EXPECT_EQ(second.Code, 0) << second.Err;
            ASSERT_EQ(SizeOf(remote), FileSize);
            EXPECT_TRUE(ReadFile(remote) == ReadFile(local)) << "the remote file differs from the local one";
        } else {
            EXPECT_EQ(SizeOf(remote), partial) << "a skipped file was changed";
        }
    }
    EXPECT_GE(killedMidTransfer, 3) << "the uploads ended before they could be killed";
}

}  // namespace
}  // namespace cobaltern::test
