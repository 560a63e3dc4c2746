// The real program as a user starts it: "--help" and "--version" on a terminal without a display,
// and its window under a real X server with a window manager, where the frame is the window
// manager's.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <sstream>

namespace cobaltern {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* d : {"tmp", "xdg/Cobaltern", "sysreg"}) fs::create_directories(temp / d);
        test::WriteFile(temp / "xdg/Cobaltern/config.xml",
                        "<Cobaltern Version=\"1.2\"><Settings><AutoUpdate>False</AutoUpdate></Settings><Servers>"
                        "<Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"21\"><Folders/>"
                        "</Server></Servers></Cobaltern>");
        test::WriteFile(temp / "xdg/Cobaltern/registry.ini", "[Software\\Cobaltern]\n@=\nUseAppData=1\n");
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(temp / "tmp"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(temp / "xdg"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(temp / "xdg-data"));
        env.insert("COBALTERN_SYSTEM_REGISTRY_DIR", QString::fromStdString(temp / "sysreg"));
        env.insert("LANG", "C.UTF-8");
        env.insert("COBALTERN_PROGRAM", QStringLiteral(COBALTERN_PROGRAM));
        return env;
    }

    test::TempDir temp;
};

TEST_F(ProgramTest, HelpAndVersionNeedNoDisplay)
{
    QProcessEnvironment env = Environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    const struct {
        const char* argument;
        std::string start;
    } cases[] = {
        {"--help", "Usage: Cobaltern [PATH...]\n"},
        {"--version", "Cobaltern 1.2\n"},
    };
    for (const auto& c : cases) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(COBALTERN_PROGRAM), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(program.waitForFinished(30000)) << c.argument;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.argument;
        EXPECT_EQ(program.exitCode(), 0) << c.argument << ": " << program.readAllStandardError().toStdString();
        const std::string out = program.readAllStandardOutput().toStdString();
        EXPECT_EQ(out.rfind(c.start, 0), 0u) << c.argument << ": " << out;
    }
}

// Four starts under openbox: each ends through the menu's Quit key and saves the window's
// outer frame; the next start must come up with exactly that frame, not one grown by it, and
// with the client area of the first start, which had nothing stored.
TEST_F(ProgramTest, WindowKeepsItsOuterSizeFromStartToStart)
{
    for (const char* needed : {"xvfb-run", "openbox", "xdotool", "xprop"})
        if (test::FindProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed";
    QProcess session;
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("POSITIONS", QString::fromStdString(temp / "xdg/Cobaltern/positions.ini"));
    session.setProcessEnvironment(env);
    // Every wait polls for its condition and gives up after ten seconds.
    const char* script = R"sh(
openbox >/dev/null 2>&1 & wm=$!
for i in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
for run in 1 2 3 4; do
  "$COBALTERN_PROGRAM" & pid=$!
  id=
  for i in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid $pid --name '^Cobaltern 1.2$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && xprop -id $id _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window in run $run" >&2; kill $pid; exit 1; }
  client=$(xdotool getwindowgeometry $id | grep Geometry)
  xdotool windowactivate --sync $id key --clearmodifiers ctrl+q
  wait $pid || { echo "run $run ended with $?" >&2; exit 1; }
  echo "$client $(grep -E '^(Left|Top|Width|Height)=' "$POSITIONS" | tr '\n' ' ')"
done
kill $wm
)sh";
    session.start(QString::fromStdString(test::FindProgram("xvfb-run")),
                  {"-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script});
    ASSERT_TRUE(session.waitForFinished(120000));
    ASSERT_EQ(session.exitCode(), 0) << session.readAllStandardError().toStdString();
    std::istringstream out(session.readAllStandardOutput().toStdString());
    std::vector<std::string> runs;
    for (std::string line; std::getline(out, line);) runs.push_back(line);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_NE(runs[0].find("Width="), std::string::npos) << runs[0];
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], runs[0]) << "start " << i + 1;
}

}  // namespace
}  // namespace cobaltern
