// The Debian packages as a user meets them: installed with apt-get, the installed programs run as
// an ordinary user (nobody) with a home of their own, an upload to a local vsftpd, and a purge
// that leaves none of the packages' files behind. scripts/package.sh builds the packages; the test
// finds them in COBALTERN_PACKAGES_DIR. The machine is left as it was, also when a check fails.
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so RunProgram can pass the test's own environment on to each child.
extern char** environ;

namespace cobaltern::test {
namespace {

// The uid and gid of the ordinary user; AsNobody passes the same number to setpriv.
constexpr uid_t Nobody = 65534;
// Every install check, the purge and the list of package files walk this array of two names.
const char* const Packages[] = {"cobaltern", "cobaltern-nautilus"};

struct Outcome {
    int Code = -1;
    std::string Output;  // standard output and error
};

// Runs a program with an argument vector, its output to a file, and waits for it.
Outcome RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    // Output goes to a file instead of a pipe, so a child that writes a lot cannot block while the
    // test waits for it.
    TempDir dir;
    const std::string outFile = dir / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a program that asks for input reads end of file
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Applied after the open of fd 1, this makes fd 2 a copy of the output file, so both streams
    // land in one file in the order they were written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // The pointers point into the environment strings, which must outlive the spawn call below.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    Outcome run;
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]. If spawning fails, Code stays -1 and Output stays
    // empty, which every caller's check treats as a failure.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported the way shells do it: a child killed by SIGKILL (9) gives
        // 137.
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.Output = ReadFile(outFile);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

bool Installed(const std::string& package)
{
    Outcome r = RunProgram({"dpkg-query", "-W", "-f=${Status}", package});
    // A package dpkg doesn't know makes dpkg-query exit non-zero. Any status other than a full
    // install, such as one with only config files left, also counts as not installed.
    return r.Code == 0 && r.Output.find("install ok installed") != std::string::npos;
}

// Purges the packages when it goes, whatever happened before.
class PurgeAtEnd {
public:
    // The destructor also runs when an ASSERT leaves the test early, so the packages are purged
    // whatever failed.
    ~PurgeAtEnd() { Purge(); }
    static Outcome Purge()
    {
        // With the lock time-out, apt waits up to 300 seconds for another dpkg user instead of
        // failing at once.
        std::vector<std::string> argv{"apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"};
        bool any = false;
        for (const char* p : Packages)
            if (Installed(p)) argv.push_back(p), any = true;
        // Only packages that are installed are named. With none, apt-get isn't run and success is
        // returned, so the destructor's purge after the test's own purge does nothing.
        return any ? RunProgram(argv, {"DEBIAN_FRONTEND=noninteractive"}) : Outcome{0, {}};
    }
};

// The packages' files as dpkg lists them, without the directories every system has.
std::vector<std::string> PackageFiles(const std::string& package)
{
    std::vector<std::string> files;
    std::istringstream lines(RunProgram({"dpkg", "-L", package}).Output);
    for (std::string line; std::getline(lines, line);) {
        struct stat st {};
        // Directories are skipped because shared ones such as /usr/bin remain after any purge.
        // lstat doesn't follow a symlink, so a link to a directory counts as a file, and a listed
        // path that doesn't exist is kept.
        if (line.empty() || line == "/." || (lstat(line.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) continue;
        files.push_back(line);
    }
    return files;
}

class InstalledPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("COBALTERN_PACKAGES_DIR");
        // Missing prerequisites skip the test rather than fail it, so it only runs where the
        // packages, root and vsftpd are all available.
        if (!dir || !*dir) GTEST_SKIP() << "COBALTERN_PACKAGES_DIR names no directory (scripts/test.sh sets it)";
        if (geteuid() != 0) GTEST_SKIP() << "installing packages needs root";
        if (std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        // If a package were already installed, PurgeAtEnd would remove the user's copy, so the
        // test stops here instead.
        for (const char* p : Packages) ASSERT_FALSE(Installed(p)) << p << " is installed already; the test would remove it";
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename();
            if (name.ends_with(".deb")) debs.push_back(entry.path());
        }
        // Exactly two .deb files must be present; a stale extra build in the directory also fails
        // here.
        ASSERT_EQ(debs.size(), 2u) << "expected the two packages in " << dir;
    }

    // A program run as nobody with a clean environment and a home of its own.
    Outcome AsNobody(const std::vector<std::string>& argv) const
    {
        // setpriv sets both real and effective ids to nobody and drops the supplementary groups.
        // env -i then clears the environment, so only HOME (the test's own directory), PATH and
        // LANG reach the program.
        std::vector<std::string> command{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "-i",
                                         "HOME=" + home.Path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        command.insert(command.end(), argv.begin(), argv.end());
        return RunProgram(command);
    }

    std::vector<std::string> debs;
    TempDir home;
};

TEST_F(InstalledPackages, InstallRunAnUploadAsAnOrdinaryUserAndPurgeCleanly)
{
    // Created before the install, so even a half-finished install is purged.
    PurgeAtEnd purge;
    std::vector<std::string> install{"apt-get", "install", "-y", "-q", "--no-install-recommends",
                                     "-o", "DPkg::Lock::Timeout=300"};
    install.insert(install.end(), debs.begin(), debs.end());
    Outcome installed = RunProgram(install, {"DEBIAN_FRONTEND=noninteractive"});
    ASSERT_EQ(installed.Code, 0) << installed.Output;
    // The file lists are taken while the packages are installed, since dpkg -L has nothing to list
    // after the purge.
    std::vector<std::string> files;
    for (const char* p : Packages) {
        ASSERT_TRUE(Installed(p)) << p;
        for (auto& f : PackageFiles(p)) files.push_back(std::move(f));
    }

    // What the packages lay out.
    const std::string program = std::filesystem::canonical("/usr/bin/cobaltern-cli");
    // programDir ends in '/' so it matches the ProgramDir line that the paths command prints.
    const std::string programDir = std::filesystem::path(program).parent_path().string() + "/";
    // /usr/bin holds links, and both programs resolve to the same program directory.
    EXPECT_EQ(std::filesystem::canonical("/usr/bin/Cobaltern"), programDir + "Cobaltern");
    for (const std::string& f : {programDir + "cobaltern-clipboard", programDir + "locale/de/LC_MESSAGES/default.mo",
                                 programDir + "libcobaltern-context.so", std::string("/usr/share/applications/cobaltern.desktop"),
                                 std::string("/usr/share/icons/hicolor/48x48/apps/cobaltern.png"),
                                 std::string("/usr/share/icons/hicolor/scalable/apps/cobaltern.svg"),
                                 std::string("/usr/share/metainfo/invalid.cobaltern.cobaltern.metainfo.xml"),
                                 std::string("/usr/share/man/man1/cobaltern-cli.1.gz")})
        EXPECT_TRUE(std::filesystem::exists(f)) << f;

    // The installed programs as an ordinary user.
    ASSERT_EQ(chown(home.Path().c_str(), Nobody, Nobody), 0);
    // The home directory has to belong to nobody before the programs run, or they could not create
    // their configuration under it.
    Outcome version = AsNobody({"Cobaltern", "--version"});
    EXPECT_EQ(version.Code, 0) << version.Output;
    EXPECT_NE(version.Output.find("1.2"), std::string::npos) << version.Output;
    version = AsNobody({"cobaltern-cli", "--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Output, "cobaltern-cli 1.2\n");
    Outcome paths = AsNobody({"cobaltern-cli", "paths"});
    EXPECT_EQ(paths.Code, 0) << paths.Output;
    EXPECT_NE(paths.Output.find("ProgramDir: " + programDir + "\n"), std::string::npos) << paths.Output;
    // The configuration lives under the user's HOME, not beside the program, because an ordinary
    // user cannot write in the program directory.
    EXPECT_NE(paths.Output.find("ConfigDir: " + home.Path() + "/.config/Cobaltern/\n"), std::string::npos)
        << paths.Output;
    EXPECT_NE(paths.Output.find("ContextMenuRegistered: yes"), std::string::npos) << paths.Output;

    // An upload to vsftpd from the user's own configuration.
    VsftpdServer server;
    const std::string configDir = home / ".config/Cobaltern";
    std::filesystem::create_directories(configDir);
    // The server entry points at the local vsftpd's port and account. The program fills the
    // URLMask placeholders to build the URL checked below.
    WriteFile(configDir + "/config.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Cobaltern Version=\"1.2\">\n  <Settings/>\n  <Servers>\n"
              "    <Server Protocol=\"0\" Description=\"Local FTP\" Hostname=\"127.0.0.1\" Port=\"" +
                  std::to_string(server.Port()) + "\" UseTLS=\"0\" UsePassiveMode=\"True\" Username=\"" + server.User() +
                  "\" Password=\"" + server.Password() + "\" URLMask=\"http://$host/~$user$dir$file\"/>\n"
                  "  </Servers>\n</Cobaltern>\n");
    WriteFile(home / "hello.txt", "Hello from the installed package\n");
    // Files written as root are handed to nobody. lchown changes links themselves rather than
    // their targets.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
        ASSERT_EQ(lchown(entry.path().c_str(), Nobody, Nobody), 0);
    Outcome upload = AsNobody({"cobaltern-cli", "upload", "--server", "Local FTP", home / "hello.txt"});
    EXPECT_EQ(upload.Code, 0) << upload.Output;
    EXPECT_NE(upload.Output.find("http://127.0.0.1/~" + server.User() + "/hello.txt"), std::string::npos)
        << upload.Output;
    EXPECT_EQ(ReadFile(server.Root() + "/hello.txt"), "Hello from the installed package\n");
    // The upload kept its configuration in the user's home and wrote nothing beside the program.
    EXPECT_FALSE(std::filesystem::exists(programDir + "config.xml"));

    // Purged: nothing of the packages is left.
    Outcome purged = PurgeAtEnd::Purge();
    ASSERT_EQ(purged.Code, 0) << purged.Output;
    for (const char* p : Packages) EXPECT_FALSE(Installed(p)) << p;
    for (const std::string& f : files) {
        struct stat st {};
        // Every path dpkg listed while the packages were installed must be gone, including links.
        EXPECT_NE(lstat(f.c_str(), &st), 0) << f << " is left after the purge";
    }
    EXPECT_FALSE(std::filesystem::exists(programDir)) << programDir << " is left after the purge";
}

}  // namespace
}  // namespace cobaltern::test
