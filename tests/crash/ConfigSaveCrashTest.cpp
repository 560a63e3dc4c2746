// A save of config.xml killed with SIGKILL at every step of the replacement: afterwards the file
// is always the old or the new complete file, and it loads with every server of that version.
#include "core/platform/AtomicFile.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace cobaltern::test {
namespace {

constexpr int Servers = 400;  // config.xml of about 100 KiB: several pieces are written

// The step at which the child kills itself, counted over every step of every atomic write.
int killAt = -1;
int stepsSeen = 0;

void KillAtStep(AtomicWriteStep)
{
    if (stepsSeen++ == killAt) raise(SIGKILL);
}

// A store with the given number of FTP servers named by the generation, with logins.
void Fill(Settings& cfg, const std::string& generation)
{
    for (int i = 0; i < Servers; ++i) {
        auto server = CreateServer(ServerKind::Ftp);
        auto& ftp = static_cast<FtpServer&>(*server);
        ftp.Description = generation + " server " + std::to_string(i);
        ftp.Hostname = generation + std::to_string(i) + ".test";
        ftp.Username = "user" + std::to_string(i);
        ftp.Password = generation + " secret " + std::to_string(i);
        cfg.Servers().Add(std::move(server), false);
    }
}

// The descriptions and passwords of the servers a fresh store reads from the file.
std::vector<std::string> Loaded(const std::string& masterPassword)
{
    Settings cfg;
    cfg.Master().OnAsk = [&](const std::string&) { return std::optional<std::string>(masterPassword); };
    MessageBoxRecorder boxes;
    cfg.LoadConfig(true);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    std::vector<std::string> servers;
    for (const auto& record : cfg.Servers()) {
        const auto* ftp = dynamic_cast<const FtpServer*>(record.get());
        if (ftp) servers.push_back(ftp->Description + "|" + ftp->Password);
    }
    return servers;
}

TEST(ConfigSaveCrash, AKilledSaveLeavesTheOldOrTheNewCompleteFile)
{
    CfgTestEnv env;
    std::string oldText, newText;
    {
        Settings cfg;
        cfg.Master().Set("master");
        Fill(cfg, "old");
        ASSERT_TRUE(cfg.SaveConfig());
    }
    const std::string path = env.ProgramDir() + "config.xml";
    oldText = ReadFile(path);
    const std::vector<std::string> oldServers = Loaded("master");
    ASSERT_EQ(oldServers.size(), static_cast<size_t>(Servers));

    bool sawOld = false, sawNew = false;
    for (killAt = 0;; ++killAt) {
        WriteFile(path, oldText);
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child: reads the old file, changes every server and a setting, saves.
            stepsSeen = 0;
            SetAtomicWriteStepHook(KillAtStep);
            Settings cfg;
            cfg.Master().OnAsk = [](const std::string&) { return std::optional<std::string>("master"); };
            cfg.LoadConfig(true);
            std::vector<int32_t> ids;
            for (const auto& record : cfg.Servers()) ids.push_back(static_cast<const ServerRecord&>(*record).ID);
            for (int32_t id : ids) cfg.Servers().Remove(id, true);
            Fill(cfg, "new");
            cfg.Set(setting::Log, true);
            _exit(cfg.SaveConfig() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string text = ReadFile(path);
        ASSERT_TRUE(text == oldText || text.find("new server 399") != std::string::npos)
            << "after a kill at step " << killAt << " config.xml holds " << text.size() << " bytes of neither version";
        const std::vector<std::string> servers = Loaded("master");
        ASSERT_EQ(servers.size(), static_cast<size_t>(Servers)) << "step " << killAt;
        if (text == oldText) {
            EXPECT_EQ(servers, oldServers) << "step " << killAt;
            sawOld = true;
        } else {
            if (newText.empty()) newText = text;
            EXPECT_EQ(text, newText) << "step " << killAt;
            EXPECT_EQ(servers.front().substr(0, 4), "new ") << "step " << killAt;
            sawNew = true;
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;  // every step was passed: the save ran to its end
        }
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
    }
    // Kills before the rename kept the old file, kills after it have the new one.
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
    EXPECT_GT(killAt, 4) << "the save wrote in too few steps to be killed in the middle";
}

}  // namespace
}  // namespace cobaltern::test
