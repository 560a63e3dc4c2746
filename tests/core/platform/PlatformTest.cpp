/*
 * Tests for the platform layer: the INI-backed registry with its case-blind keys and
 * environment-chosen roots, the per-user private temporary directory, atomic file writes, text
 * helpers and the message-box seam. Each test works inside its own TempDir. ScopedEnv points
 * XDG_CONFIG_HOME, COBALTERN_SYSTEM_REGISTRY_DIR or TMPDIR at that directory for one test, so the
 * code under test never touches real user files. The file tests check results on disk with stat
 * and lstat, and the message-box test swaps the handler and then puts the previous one back.
 */
#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/platform/Registry.h"
#include "core/platform/Text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltern;
using cobaltern::test::ReadFile;
using cobaltern::test::TempDir;
using cobaltern::test::WriteFile;

namespace {
// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The comma expression stores both at once; had_ tells an unset variable apart from one
        // set to an empty string, so the destructor can unset it instead of leaving it empty.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        // Overwrite flag 1 replaces any existing value.
        setenv(name, value.c_str(), 1);
    }
    // Restores the value saved at construction, or removes the variable if it was unset before.
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name string must outlive the object; every call here passes
    // a literal.
    const char* name_;
    std::string old_;
    bool had_ = false;
};
}  // namespace

// Section and value names are matched ignoring case. "@" names the section's default value. A
// missing value, or text read as an int, gives an empty optional rather than a default.
TEST(Registry, ReadsKeysAndValuesWithoutRegardToCase)
{
    TempDir dir;
    WriteFile(dir / "registry.ini", "[Software\\Cobaltern]\n@=/opt/cobaltern\nUseAppData=1\nConfigDir=/home/me/c\n");
    RegistryFile reg(dir / "registry.ini");
    EXPECT_TRUE(reg.HasKey("software\\COBALTERN"));
    EXPECT_EQ(reg.ReadString("Software\\Cobaltern", "@"), "/opt/cobaltern");
    EXPECT_EQ(reg.ReadInt("SOFTWARE\\cobaltern", "useappdata"), 1);
    EXPECT_EQ(reg.ReadString("Software\\Cobaltern", "configdir"), "/home/me/c");
    EXPECT_FALSE(reg.ReadString("Software\\Cobaltern", "Missing"));
    // "/home/me/c" does not parse as an integer, so ReadInt gives no value instead of 0.
    EXPECT_FALSE(reg.ReadInt("Software\\Cobaltern", "ConfigDir")) << "text is no number";
    EXPECT_FALSE(reg.HasKey("Software\\Other"));
}

// Save must create the missing "sub" directory and write the file with mode 0600.
TEST(Registry, WritesCreatingTheFileAndItsDirectory)
{
    TempDir dir;
    std::string path = dir / "sub/registry.ini";
    {
        RegistryFile reg(path);
        EXPECT_FALSE(reg.HasKey("Software\\Cobaltern"));
        reg.WriteInt("Software\\Cobaltern", "UseAppData", 0);
        // The space in the value must survive a write and a reread without quoting.
        reg.WriteString("Software\\Cobaltern", "ConfigDir", "/x y/z");
        reg.Save();
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 0777 compares only the permission bits, not the file-type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RegistryFile again(path);
    EXPECT_EQ(again.ReadInt("Software\\Cobaltern", "UseAppData"), 0);
    EXPECT_EQ(again.ReadString("Software\\Cobaltern", "ConfigDir"), "/x y/z");
}

// CurrentUser is XDG_CONFIG_HOME plus "/Cobaltern/registry.ini"; LocalMachine is
// COBALTERN_SYSTEM_REGISTRY_DIR plus "/registry.ini". For example, with dir at /tmp/x the two are
// /tmp/x/Cobaltern/registry.ini and /tmp/x/etc/registry.ini.
TEST(Registry, RootsLiveWhereTheEnvironmentSays)
{
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path());
    ScopedEnv sys("COBALTERN_SYSTEM_REGISTRY_DIR", dir / "etc");
    EXPECT_EQ(RegistryFile::PathOf(RegistryRoot::CurrentUser), dir.Path() + "/Cobaltern/registry.ini");
    EXPECT_EQ(RegistryFile::PathOf(RegistryRoot::LocalMachine), dir.Path() + "/etc/registry.ini");
}

// The name is TMPDIR + "/Cobaltern-" + uid + "/", with a trailing slash; uid 1000 gives
// ".../Cobaltern-1000/".
TEST(PrivateTempDir, IsCreatedPrivateAndReused)
{
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path());
    std::string t = PrivateTempDir();
    EXPECT_EQ(t, dir.Path() + "/Cobaltern-" + std::to_string(getuid()) + "/");
    struct stat st {};
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opening the directory to others checks that the next call tightens the mode rather than just
    // accepting the existing directory.
    chmod(t.c_str(), 0755);
    EXPECT_EQ(PrivateTempDir(), t);
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a directory open to others is made private again";
}

// Either a symbolic link or a regular file at the expected name must make PrivateTempDir throw
// Error.
TEST(PrivateTempDir, RefusesALinkOrAFile)
{
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path());
    std::string name = dir.Path() + "/Cobaltern-" + std::to_string(getuid());
    // The link points at a real directory, so the refusal depends on the link itself, not on what
    // it points to.
    ASSERT_EQ(symlink(dir.Path().c_str(), name.c_str()), 0);
    EXPECT_THROW(PrivateTempDir(), Error);
    // unlink removes only the link; the directory it pointed at stays.
    unlink(name.c_str());
    WriteFile(name, "x");
    EXPECT_THROW(PrivateTempDir(), Error);
}

// Changing a directory's owner needs root, and as root getuid() is 0, which is why the name ends
// in "-0".
TEST(PrivateTempDir, RefusesADirectoryOfAnotherUser)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path());
    std::string name = dir.Path() + "/Cobaltern-0";
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
    EXPECT_THROW(PrivateTempDir(), Error);
}

// A new file gets 0600. A rewrite keeps the existing 0640. The mask 07777 also covers the setuid,
// setgid and sticky bits.
TEST(AtomicFile, NewFilesGetTheModeAndExistingOnesKeepTheirs)
{
    TempDir dir;
    std::string path = dir / "config.xml";
    WriteFileAtomic(path, "first");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    WriteFileAtomic(path, "new content");
    EXPECT_EQ(ReadWholeFile(path), "new content");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// WriteFileAtomic writes to the file at the end of a link chain. Relative targets resolve from the
// link's own directory, and a dangling link creates its target. The links themselves must stay
// links.
TEST(AtomicFile, LinksAreFollowedToTheFileTheyName)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "a/b");
    WriteFile(dir / "a/b/real.xml", "old");
    // A chain: an absolute link to a relative one; and a link to a file not made yet.
    ASSERT_EQ(symlink("b/real.xml", (dir / "a/relative").c_str()), 0);
    ASSERT_EQ(symlink((dir / "a/relative").c_str(), (dir / "chain").c_str()), 0);
    ASSERT_EQ(symlink("a/b/future.xml", (dir / "dangling").c_str()), 0);
    // A link that names itself can never resolve, so the write must throw.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);

    WriteFileAtomic(dir / "chain", "through the chain");
    WriteFileAtomic(dir / "dangling", "made");
    EXPECT_EQ(ReadFile(dir / "a/b/real.xml"), "through the chain");
    EXPECT_EQ(ReadFile(dir / "a/b/future.xml"), "made");
    // lstat does not follow links, so S_ISLNK shows that no link was replaced by a regular file.
    for (const char* link : {"chain", "a/relative", "dangling"}) {
        struct stat st {};
        ASSERT_EQ(lstat((dir / link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_THROW(WriteFileAtomic(dir / "loop", "x"), Error);
    // The path "a" is a directory; the write must throw and leave it in place.
    EXPECT_THROW(WriteFileAtomic(dir / "a", "x"), Error) << "a directory is not replaced";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a"));
}

// A size limit stands in for a full disk. The failed write must name the file in its message, keep
// the old content and leave no temporary file behind.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileIntact)
{
    TempDir dir;
    std::string path = dir / "config.xml";
    WriteFile(path, "the old configuration");
    // A file-size limit makes the write fail as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // The old limits are saved so they can be restored after the write.
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 1024 bytes is far below the 100000-byte payload, so the write must fail.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        WriteFileAtomic(path, std::string(100000, 'x'));
    } catch (const Error& e) {
        message = e.what();
    }
    // Restored before ReadFile and the directory scan, which run under the normal limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(message.find("config.xml"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(path), "the old configuration");
    int leftovers = 0;
    // Adds 1 for each directory entry other than the target file.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) leftovers += e.path() != path;
    EXPECT_EQ(leftovers, 0) << "the temporary file is removed";
}

// The error text must name the missing file.
TEST(AtomicFile, ReadingAMissingFileSaysWhich)
{
    TempDir dir;
    try {
        ReadWholeFile(dir / "nothing.xml");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing.xml"), std::string::npos);
    }
}

// The string holds non-ASCII UTF-8 bytes that must round-trip. CompareLocale orders like strcmp in
// sign and treats case as a difference.
TEST(Text, AnsiPairRoundTripsAndCompareIsCaseSensitive)
{
    std::string s = "Fotos \xC3\xA4\xC3\xB6\xC3\xBC";
    EXPECT_EQ(AnsiToWide(WideToAnsi(s)), s);
    EXPECT_LT(CompareLocale("Alpha", "Beta"), 0);
    EXPECT_GT(CompareLocale("b", "a"), 0);
    EXPECT_EQ(CompareLocale("same", "same"), 0);
    EXPECT_NE(CompareLocale("photos", "Photos"), 0);
}

TEST(MessageBoxSeam, HandlersAnswerAndTheDefaultIsCautious)
{
    // SetMessageBoxHandler returns the handler it replaces, so it can be put back at the end.
    auto previous = SetMessageBoxHandler([](const std::string& text, int type, int buttons) {
        EXPECT_EQ(text, "Overwrite?");
        EXPECT_EQ(type, mb::Confirmation);
        EXPECT_EQ(buttons, mb::Yes | mb::No);
        return mb::IdYes;
    });
    EXPECT_EQ(ShowMessageBox("Overwrite?", mb::Confirmation, mb::Yes | mb::No), mb::IdYes);
    // With no handler the default answers are No for Yes|No, Abort for Abort|Retry|Ignore and Ok
    // for Ok.
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(ShowMessageBox("q", mb::Confirmation, mb::Yes | mb::No), mb::IdNo);
    EXPECT_EQ(ShowMessageBox("q", mb::ErrorBox, mb::Abort | mb::Retry | mb::Ignore), mb::IdAbort);
    EXPECT_EQ(ShowMessageBox("q", mb::Information, mb::Ok), mb::IdOk);
    // Puts back the handler that was active before the test.
    SetMessageBoxHandler(previous);
}
