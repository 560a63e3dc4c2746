#pragma once
#include "core/platform/MessageBox.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Helpers for tests of the settings store: an isolated set of places and a message-box recorder.
namespace cobaltern::test {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Every place a settings store looks at, inside one temporary directory: the two registry files,
// the temporary directory, the extension directory and an install directory ("program/") that
// the user registry names, which is also the configuration directory until a test says otherwise.
class CfgTestEnv {
public:
    CfgTestEnv()
        : xdg_("XDG_CONFIG_HOME", dir_ / "xdg"), system_("COBALTERN_SYSTEM_REGISTRY_DIR", dir_ / "etc"),
          tmp_("TMPDIR", dir_ / "tmp"), ext_("COBALTERN_NAUTILUS_EXTENSION_DIR", dir_ / "ext")
    {
        for (const char* d : {"xdg", "etc", "tmp", "ext", "program"}) std::filesystem::create_directories(dir_ / d);
        WriteUserRegistry("");
    }
    std::string Root() const { return dir_.Path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    std::string ProgramDir() const { return dir_ / "program/"; }
    std::string UserRegistry() const { return dir_ / "xdg/Cobaltern/registry.ini"; }
    std::string SystemRegistry() const { return dir_ / "etc/registry.ini"; }
    // The user registry with the install directory and the given further lines.
    void WriteUserRegistry(const std::string& moreLines)
    {
        WriteFile(UserRegistry(), "[Software\\Cobaltern]\n@=" + ProgramDir() + "\n" + moreLines);
    }

private:
    TempDir dir_;
    ScopedEnv xdg_, system_, tmp_, ext_;
};

// Runs the body as an ordinary user, for whom file permissions count (they do not for root, as
// whom the suite runs): as root, in a child process that became "nobody" (uid and gid 65534) after
// the tree was given to it; otherwise here. Failures inside the child fail the test.
inline void AsOrdinaryUser(const std::string& tree, const std::function<void()>& body)
{
    if (geteuid() != 0) {
        body();
        return;
    }
    constexpr uid_t Nobody = 65534;
    ASSERT_EQ(chown(tree.c_str(), Nobody, Nobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
        ASSERT_EQ(lchown(entry.path().c_str(), Nobody, Nobody), 0) << entry.path();
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(2);
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as an ordinary user failed (its messages are above)";
}

// Records every message box and answers with a fixed code; restores the previous handler.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = mb::IdOk)
    {
        previous_ = SetMessageBoxHandler([this, answer](const std::string& text, int, int) {
            texts.push_back(text);
            return answer;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHandler(previous_); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<std::string> texts;

private:
    MessageBoxHandler previous_;
};

}  // namespace cobaltern::test
