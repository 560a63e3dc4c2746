#pragma once
#include "platform/MessageBox.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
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
