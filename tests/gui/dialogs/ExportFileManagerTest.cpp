/*
 * Checks ShowInFileManager against a session bus private to the test. While nobody owns
 * org.freedesktop.FileManager1, the file's folder is handed to xdg-open. Once the fake file
 * manager registers that name, the file's URI goes to it and xdg-open is not run again. SetUp
 * starts dbus-daemon and puts a recording xdg-open script on PATH before anything in the process
 * touches the session bus.
 */
#include "gui/dialogs/ExportServersDialog.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// Polls through WaitFor while pumping Qt events, so D-Bus replies and queued calls are delivered
// during the wait.
bool WaitWithEvents(const std::function<bool()>& condition)
{
    return WaitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// A session bus of the test's own, and an xdg-open on PATH that records what it was asked to open.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script appends its first argument to the file "opened"; putting dir/bin first on
        // PATH makes it shadow any real xdg-open.
        WriteFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir / "opened" + "'\n");
        ASSERT_EQ(chmod((dir / "bin/xdg-open").c_str(), 0755), 0);
        setenv("PATH", (dir / "bin:" + std::string(std::getenv("PATH"))).c_str(), 1);
        const std::string address = "unix:path=" + dir / "bus";
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string> {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
            dir / "bus.log");
        // The daemon creates its socket file once it listens, and connecting earlier would fail;
        // on timeout the daemon's log is shown.
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "bus"); })) << ReadFile(dir / "bus.log");
        // Read once, at the first use of the session bus in this process.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    // Empty while xdg-open has never run.
    std::string Opened() const { return std::filesystem::exists(dir / "opened") ? ReadFile(dir / "opened") : ""; }

    TempDir dir;

private:
    std::unique_ptr<ChildProcess> bus_;
};

}  // namespace

TEST_F(FileManagerTest, TheFileManagerIsAskedToShowTheFileElseItsFolderIsOpened)
{
    const std::string file = dir / "my exports/servers #1.xml";
    WriteFile(file, "<CobalternExport/>");

    // Nobody owns the name: the folder is opened instead.
    ShowInFileManager(file);
    ASSERT_TRUE(WaitWithEvents([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), dir / "my exports\n");

    // The fake manager appends each URI it is asked to show to dir/shown; the wait below ends once
    // it owns the bus name.
    ChildProcess manager({COBALTERN_FAKE_FILE_MANAGER, dir / "shown"}, dir / "manager.log");
    ASSERT_TRUE(WaitWithEvents([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.FileManager1"));
    })) << ReadFile(dir / "manager.log");
    ShowInFileManager(file);
    ASSERT_TRUE(WaitWithEvents([&] { return std::filesystem::exists(dir / "shown"); }));
    // Spaces become %20 and # becomes %23 in the URI, e.g. "servers #1.xml" becomes
    // "servers%20%231.xml".
    EXPECT_EQ(ReadFile(dir / "shown"), "file://" + dir.Path() + "/my%20exports/servers%20%231.xml\n");
    EXPECT_EQ(Opened(), dir / "my exports\n") << "the folder is not opened as well";
}
