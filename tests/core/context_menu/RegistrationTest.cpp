// Registration through the CLI: install, status and remove as root; as a normal user the command
// fails with a message that says how to get the rights, and changes nothing.
#include "tests/support/ContextMenuTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cobaltern::test {
namespace {

struct CliRun {
    int code = -1;
    std::string out;
};

// Runs a program with an argument vector; standard output and error together in out.
CliRun RunProgram(const std::vector<std::string>& argv)
{
    TempDir dir;
    const std::string outFile = dir / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    CliRun run;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(outFile);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

CliRun Cli(const std::vector<std::string>& args, bool asNobody = false)
{
    std::vector<std::string> argv;
    if (asNobody) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(COBALTERN_CLI_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own copy of the module, where an installation keeps it.
        std::filesystem::create_directories(env.ProgramDir());
        std::filesystem::copy_file(COBALTERN_CONTEXT_MODULE, Shipped());
    }
    std::string Shipped() const { return env.ProgramDir() + "libcobaltern-context.so"; }
    std::string Installed() const { return env / "ext/libcobaltern-context.so"; }
    ContextEnv env;
};

TEST_F(Registration, InstallStatusAndRemoveAsRoot)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as the system's extension directory does";
    CliRun r = Cli({"context-menu", "status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "not installed (" + Installed() + ")\n");

    r = Cli({"context-menu", "install"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("nautilus -q"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(Installed()), ReadFile(Shipped()));
    struct stat st {};
    stat(Installed().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(Cli({"context-menu", "status"}).out, "installed (" + Installed() + ")\n");
    EXPECT_NE(Cli({"paths"}).out.find("ContextMenuRegistered: yes"), std::string::npos);

    // A module other than the program's: still registered, but the status says so.
    WriteFile(Shipped(), "\x7f" "ELF newer build");
    EXPECT_NE(Cli({"context-menu", "status"}).out.find("but not the module of this program"), std::string::npos);

    r = Cli({"context-menu", "remove"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(Installed()));
    EXPECT_NE(Cli({"paths"}).out.find("ContextMenuRegistered: no"), std::string::npos);
    EXPECT_EQ(Cli({"context-menu", "remove"}).code, 0);
}

TEST_F(Registration, FailsClearlyWithoutTheShippedModuleOrAKnownAction)
{
    std::filesystem::remove(Shipped());
    CliRun r = Cli({"context-menu", "install"});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.out.find("Required module file does not exist. Please reinstall Cobaltern to enable context menu support."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(Installed()));
    EXPECT_EQ(Cli({"context-menu"}).code, 2);
    EXPECT_EQ(Cli({"context-menu", "register"}).code, 2);
}

TEST_F(Registration, ANormalUserIsToldHowToGetTheRightsAndNothingChanges)
{
    if (geteuid() != 0) GTEST_SKIP() << "switches to an unprivileged user, which needs root";
    // Everybody may read the test's places, as everybody may read the system's; the extension
    // directory stays root's.
    chmod((env / "").c_str(), 0755);
    WriteFile(Installed(), "\x7f" "ELF installed earlier");
    for (const char* action : {"install", "remove"}) {
        CliRun r = Cli({"context-menu", action}, true);
        EXPECT_NE(r.code, 0) << action;
        EXPECT_NE(r.out.find(env / "ext"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("administrator rights"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("Run it as administrator: pkexec ") + COBALTERN_CLI_PATH + " context-menu " + action),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(ReadFile(Installed()), "\x7f" "ELF installed earlier");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env / "ext"), {}), 1);

    // A system without the directory yet: judged by where it would be created.
    ScopedEnv missing("COBALTERN_NAUTILUS_EXTENSION_DIR", env / "ext/nautilus/extensions-4");
    CliRun r = Cli({"context-menu", "install"}, true);
    EXPECT_NE(r.out.find("administrator rights"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(env / "ext/nautilus"));
}

}  // namespace
}  // namespace cobaltern::test
