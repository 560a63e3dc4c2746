// The program as scripts and the file manager start it: `Cobaltern ":ID::" FILE` with "AutoClose"
// and "AutoCloseCopy" on uploads at its first paint to a real vsftpd and ends by itself; under a
// real X server the links are still on the clipboard afterwards.
#include <gtest/gtest.h>

#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace cobaltern {
namespace {

namespace fs = std::filesystem;

class UploadProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = test::VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<test::VsftpdServer>();
        for (const char* d : {"tmp", "xdg/Cobaltern", "sysreg", "files"}) fs::create_directories(temp / d);
        test::WriteFile(temp / "xdg/Cobaltern/config.xml",
                        "<Cobaltern Version=\"1.2\"><Settings><AutoUpdate>False</AutoUpdate><AutoClose>True</AutoClose>"
                        "<AutoCloseCopy>True</AutoCloseCopy><ThumbDefaultAction>2</ThumbDefaultAction>"
                        "</Settings><Servers><Server Protocol=\"0\" Description=\"Local\" Hostname=\"127.0.0.1\" Port=\"" +
                            std::to_string(server->Port()) + "\" Username=\"" + server->User() + "\" Password=\"" +
                            server->Password() +
                            "\" URLMask=\"http://example.org$dir$file\"><Folders/></Server></Servers></Cobaltern>");
        // The configuration comes from the user's configuration directory.
        test::WriteFile(temp / "xdg/Cobaltern/registry.ini", "[Software\\Cobaltern]\n@=\nUseAppData=1\n");
        file = temp / "files/report one.txt";
        test::WriteFile(file, "hello");
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(temp / "tmp"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(temp / "xdg"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(temp / "xdg-data"));
        env.insert("COBALTERN_SYSTEM_REGISTRY_DIR", QString::fromStdString(temp / "sysreg"));
        env.insert("LANG", "C.UTF-8");
        return env;
    }

    test::TempDir temp;
    std::unique_ptr<test::VsftpdServer> server;
    std::string file;
};

TEST_F(UploadProgramTest, AutoStartedUploadEndsTheProgramByItself)
{
    QProcess program;
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(COBALTERN_PROGRAM), {QStringLiteral(":1::"), QString::fromStdString(file)});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end by itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    std::ifstream uploaded(server->Root() + "/report one.txt");
    std::stringstream content;
    content << uploaded.rdbuf();
    EXPECT_EQ(content.str(), "hello");
}

TEST_F(UploadProgramTest, LinksStayOnTheX11ClipboardAfterTheEnd)
{
    const std::string xvfb = test::FindProgram("xvfb-run"), xclip = test::FindProgram("xclip");
    if (xvfb.empty() || xclip.empty()) GTEST_SKIP() << "xvfb-run or xclip is not installed";
    QProcess session;
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("COBALTERN_PROGRAM", QStringLiteral(COBALTERN_PROGRAM));
    env.insert("COBALTERN_FILE", QString::fromStdString(file));
    env.insert("XCLIP", QString::fromStdString(xclip));
    session.setProcessEnvironment(env);
    // The program ends first; xclip then asks whoever holds the clipboard now, for up to ten
    // seconds while the helper takes it over.
    session.start(QString::fromStdString(xvfb),
                  {"-a", "sh", "-c",
                   "\"$COBALTERN_PROGRAM\" :1:: \"$COBALTERN_FILE\" || exit 1; for i in $(seq 100); do "
                   "out=$(\"$XCLIP\" -o -selection clipboard 2>/dev/null) && [ -n \"$out\" ] && break; sleep 0.1; "
                   "done; printf %s \"$out\""});
    ASSERT_TRUE(session.waitForFinished(90000));
    EXPECT_EQ(session.exitCode(), 0) << session.readAllStandardError().toStdString();
    EXPECT_EQ(session.readAllStandardOutput().toStdString(), "http://example.org/report%20one.txt");
}

// Under Wayland (weston, on its X11 back end inside Xvfb: the headless back end has no seat and
// so no clipboard at all) the links are still on the clipboard after the program has ended.
TEST_F(UploadProgramTest, LinksStayOnTheWaylandClipboardAfterTheEnd)
{
    for (const char* needed : {"xvfb-run", "weston", "wl-copy", "wl-paste"})
        if (test::FindProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed";
    if (!fs::exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"))
        GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed";
    fs::create_directories(temp / "runtime");
    fs::permissions(temp / "runtime", fs::perms::owner_all);
    QProcess session;
    QProcessEnvironment env = Environment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(temp / "runtime"));
    env.insert("COBALTERN_PROGRAM", QStringLiteral(COBALTERN_PROGRAM));
    env.insert("COBALTERN_FILE", QString::fromStdString(file));
    session.setProcessEnvironment(env);
    // Each wait polls for up to ten seconds. The program runs without Qt's Wayland window
    // decorations, whose set-up loads the EGL driver: Mesa keeps that driver's state for the life
    // of the process, and the sanitizer build would fail the program for it at its end.
    const char* script = R"sh(
weston --backend=x11-backend.so --socket=cobaltern-test --idle-time=0 --width=800 --height=600 >/dev/null 2>&1 & wm=$!
for i in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/cobaltern-test" ] && break; sleep 0.1; done
export WAYLAND_DISPLAY=cobaltern-test
env -u DISPLAY QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 "$COBALTERN_PROGRAM" :1:: "$COBALTERN_FILE" || { kill $wm; exit 1; }
for i in $(seq 100); do out=$(wl-paste --no-newline 2>/dev/null) && [ -n "$out" ] && break; sleep 0.1; done
printf %s "$out"
kill $wm
)sh";
    session.start(QString::fromStdString(test::FindProgram("xvfb-run")), {"-a", "sh", "-c", script});
    ASSERT_TRUE(session.waitForFinished(90000));
    EXPECT_EQ(session.exitCode(), 0) << session.readAllStandardError().toStdString();
    EXPECT_EQ(session.readAllStandardOutput().toStdString(), "http://example.org/report%20one.txt");
}

// A file named like an option is passed with a path and uploaded like any other.
TEST_F(UploadProgramTest, FileNamedLikeAnOptionIsUploadedWhenNamedAsAPath)
{
    test::WriteFile(temp / "files/--help", "not an option");
    QProcess program;
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(temp / "files"));
    program.start(QStringLiteral(COBALTERN_PROGRAM), {QStringLiteral(":1::"), QStringLiteral("./--help")});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end by itself";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "") << "no usage text";
    EXPECT_EQ(test::ReadFile(server->Root() + "/--help"), "not an option");
}

// Under a real X server the windows carry exactly the program's titles: while the question about
// an existing file is open, the main window shows the progress title, with nothing appended.
TEST_F(UploadProgramTest, WindowTitlesAreExactlyTheProgramsTexts)
{
    for (const char* needed : {"xvfb-run", "xdotool"})
        if (test::FindProgram(needed).empty()) GTEST_SKIP() << needed << " is not installed";
    test::WriteFile(server->Root() + "/report one.txt", "old");
    const passwd* account = getpwnam(server->User().c_str());
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(chown((server->Root() + "/report one.txt").c_str(), account->pw_uid, account->pw_gid), 0);
    QProcess session;
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("COBALTERN_PROGRAM", QStringLiteral(COBALTERN_PROGRAM));
    env.insert("COBALTERN_FILE", QString::fromStdString(file));
    session.setProcessEnvironment(env);
    // Waits up to twenty seconds for the question, then lists the titles of the program's windows.
    session.start(QString::fromStdString(test::FindProgram("xvfb-run")),
                  {"-a", "sh", "-c",
                   "\"$COBALTERN_PROGRAM\" :1:: \"$COBALTERN_FILE\" & pid=$!; for i in $(seq 200); do "
                   "[ -n \"$(xdotool search --onlyvisible --name '^File Exists$' 2>/dev/null)\" ] && break; sleep 0.1; "
                   "done; for w in $(xdotool search --onlyvisible --name '.*'); do xdotool getwindowname $w; "
                   "done | grep . | sort; kill $pid"});
    ASSERT_TRUE(session.waitForFinished(90000));
    EXPECT_EQ(session.readAllStandardOutput().toStdString(), "File Exists\nreport one.txt: 0% - Cobaltern\n")
        << session.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace cobaltern
