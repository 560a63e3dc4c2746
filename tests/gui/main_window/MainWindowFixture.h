/*
 * A Google Test fixture that starts the main window against a temporary directory of its own.
 * SetUp points the temporary, XDG, registry and extension directories and LANG into that
 * directory, saving each old value. It also installs a message-box handler that records every box
 * in `boxes` and answers it through `answer`. TearDown puts the handler and every saved variable
 * back. A test calls WriteConfig and MakeFile before Start, since the window reads config.xml and
 * the argument paths when it is constructed; the static helpers then read the queue, the log lines
 * and the combo boxes back as plain strings.
 */
#pragma once
// The main window started as the program starts it: a real config.xml in a configuration
// directory of the test's own, real files, real argument vectors; message boxes answered by the
// test.
#include <gtest/gtest.h>

#include "core/platform/MessageBox.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/QueuePanel.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>

namespace cobaltern::test {

namespace fs = std::filesystem;

// Ids are given in file order: 1 Beta SFTP, 2 Alpha FTP, 3 Gamma form, 4 a deleted placeholder.
// The server box lists them by description: Alpha, Beta, Gamma.
inline const char* const StandardServers = R"(
  <Servers>
    <Server Protocol="1" Description="Beta SFTP" Hostname="sftp.example.org" Port="22"><Folders/></Server>
    <Server Protocol="0" Description="Alpha FTP" Hostname="ftp.example.org" Port="21" RootDir="www" DefaultDir="uploads">
      <Folders>
        <Folder Name="photos"><Folder Name="2009"/><Folder Name="2008"/></Folder>
        <Folder Name="docs"/>
        <Folder Name="archive"/>
      </Folders>
    </Server>
    <Server Protocol="2" Description="Gamma form" ActionURL="http://127.0.0.1/up" FormFieldFile="file"/>
    <Server Protocol="0" Description="Old" Deleted="1"/>
  </Servers>)";

// One recorded message-box call: the text, type and button mask exactly as the window passed them,
// so tests can compare them with the mb constants.
struct Box {
    std::string text;
    int type;
    int buttons;
};

inline bool WaitForQt(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so a condition that already holds returns true
    // without processing any events; each round processes events for at most 20 ms and then sleeps
    // 2 ms.
    while (!condition()) {
        // Gives up only once more than timeoutMs has passed, e.g. at 10001 ms with the default,
        // and returns false so the caller's ASSERT fails.
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every directory except xdg-data is created before the environment points at it.
        for (const char* d : {"tmp", "xdg", "sysreg", "ext", "config", "files"}) fs::create_directories(temp / d);
        // PATH is listed with its own value so that the save-and-restore loop covers it too: a
        // test can prepend a directory to PATH and TearDown still restores it.
        const std::pair<const char*, std::string> places[] = {
            {"TMPDIR", temp / "tmp"},
            {"XDG_CONFIG_HOME", temp / "xdg"},
            {"XDG_DATA_HOME", temp / "xdg-data"},
            {"COBALTERN_SYSTEM_REGISTRY_DIR", temp / "sysreg"},
            {"COBALTERN_NAUTILUS_EXTENSION_DIR", temp / "ext"},
            {"LANG", "C.UTF-8"},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        };
        for (const auto& [name, value] : places) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was unset, as opposed to set to an empty string, so
            // TearDown can unset it again instead of leaving it empty.
            savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
        // The C locale gives '.' as the decimal separator, so number texts do not depend on the
        // machine's locale.
        QLocale::setDefault(QLocale::c());
        // The previous handler is kept so that TearDown can reinstall it.
        previous_ = SetMessageBoxHandler([this](const std::string& text, int type, int buttons) {
            boxes.push_back({text, type, buttons});
            if (answer) return answer(boxes.back());
            // With no answer set: Ok if offered, else No, else Cancel; e.g. Yes|No gives IdNo and
            // Ok|Cancel gives IdOk.
            return buttons & mb::Ok ? mb::IdOk : (buttons & mb::No ? mb::IdNo : mb::IdCancel);
        });
    }
    void TearDown() override
    {
        SetMessageBoxHandler(previous_);
        // The names are string literals, so the stored pointers stay valid until TearDown.
        for (const auto& [name, value] : savedEnv_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }

    // Passing an empty servers string writes a config with no Servers element at all.
    void WriteConfig(const std::string& settings, const std::string& servers = StandardServers)
    {
        test::WriteFile(ConfigDir() + "config.xml",
                        "<Cobaltern Version=\"1.2\"><Settings>" + settings + "</Settings>" + servers + "</Cobaltern>");
    }
    std::string ConfigDir() const { return temp / "config/"; }
    // The program's temporary directory, where the log goes.
    std::string ProgramTemp() const { return temp / ("tmp/Cobaltern-" + std::to_string(::getuid()) + "/"); }

    // Returns the absolute path of a file filled with `size` 'x' bytes under files/; relative may
    // contain subdirectories.
    std::string MakeFile(const std::string& relative, size_t size = 10)
    {
        const std::string path = temp / ("files/" + relative);
        test::WriteFile(path, std::string(size, 'x'));
        return path;
    }

    // The program name is inserted as the first argument, so tests pass only the user's arguments;
    // Arguments and ConfigDir are overwritten, while the other Setup fields reach the window
    // unchanged.
    std::unique_ptr<MainWindow> Start(std::vector<std::string> args, MainWindow::Setup setup = {})
    {
        args.insert(args.begin(), "Cobaltern");
        setup.Arguments = args;
        setup.ConfigDir = ConfigDir();
        return std::make_unique<MainWindow>(std::move(setup));
    }

    static std::vector<std::string> Queued(MainWindow& window)
    {
        std::vector<std::string> names;
        // Names come in queue order as RelativeDir plus FileName, e.g. "pics/2008/" + "a.jpg".
        for (const auto& e : window.Queue().Entries()) names.push_back(e->RelativeDir + e->FileName);
        return names;
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const Box& b : boxes) texts.push_back(b.text);
        return texts;
    }
    // Splits on CR LF; for example "a\r\nb\r\n" gives {"a", "b"} with from == 6. For "a\r\nb", the
    // "b" is dropped and the expectation fails; empty text gives an empty vector and passes.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
            lines.push_back(text.substr(from, end - from));
        EXPECT_EQ(from, text.size()) << "every line ends in CR LF";
        return lines;
    }
    static std::vector<std::string> ComboItems(const QComboBox& box)
    {
        std::vector<std::string> items;
        for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
        return items;
    }

    test::TempDir temp;
    std::vector<Box> boxes;
    // When set, this decides every box's return value; a test may replace it between steps.
    std::function<int(const Box&)> answer;

private:
    MessageBoxHandler previous_;
    std::vector<std::pair<const char*, std::optional<std::string>>> savedEnv_;
};

}  // namespace cobaltern::test
