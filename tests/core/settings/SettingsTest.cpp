/*
 * Tests the settings store: the key table with its defaults and types, and the conversion of
 * stored text to numbers and booleans. It also covers the registry lookup that decides the program
 * and configuration directories, and the user's configuration folder when nothing is registered.
 * The remaining tests cover the context menu module check and reads from a worker thread while the
 * main thread writes. Each test works inside a CfgTestEnv, whose root holds the registry files and
 * directories the expected paths are built from.
 */
#include "core/platform/Error.h"
#include "core/platform/Paths.h"
#include "core/platform/Registry.h"
#include "core/settings/ContextMenuPlace.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

std::unique_ptr<ServerRecord> Server(ServerKind kind, const std::string& description)
{
    auto s = CreateServer(kind);
    s->Description = description;
    return s;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST(Settings, AFreshStoreAnswersEveryKeyWithItsDefaultAndType)
{
    CfgTestEnv env;
    Settings cfg;
    struct Case {
        const char* key;
        SettingValue::Type type;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Language", SettingValue::Text, ""},
        {"DefaultServer", SettingValue::Integer, "0"},
        {"DefaultTag", SettingValue::Integer, "0"},
        {"AutoUpdate", SettingValue::Boolean, "True"},
        {"LastAnnouncementRead", SettingValue::Integer, "0"},
        {"Overwrite", SettingValue::Integer, "0"},
        {"DirectoryCreation", SettingValue::Integer, "0"},
        {"TransferType", SettingValue::Integer, "0"},
        {"TransferTypeAsciiExtensions", SettingValue::Text, "\".cgi\",\".pl\",\".sh\""},
        {"ThumbName", SettingValue::Text, "$file_thumb$ext"},
        {"ThumbQuality", SettingValue::Integer, "90"},
        {"ThumbDefaultAction", SettingValue::Integer, "0"},
        {"ThumbWidth", SettingValue::Integer, "300"},
        {"ThumbHeight", SettingValue::Integer, "200"},
        {"ThumbInfo", SettingValue::Boolean, "True"},
        {"ThumbFrame", SettingValue::Boolean, "True"},
        {"Log", SettingValue::Boolean, "False"},
        {"Minimize", SettingValue::Boolean, "False"},
        {"AutoClose", SettingValue::Boolean, "False"},
        {"AutoCloseCopy", SettingValue::Boolean, "False"},
        {"KeepOpen", SettingValue::Boolean, "False"},
        {"RememberWindowPositions", SettingValue::Boolean, "True"},
        {"PassHash", SettingValue::Text, ""},
        {"SimpleMenu", SettingValue::Boolean, "False"},
        {"History", SettingValue::Boolean, "True"},
        {"ParallelTransfers", SettingValue::Integer, "2"},
    };
    // The key table's order and size are fixed here, so adding or reordering a key means changing
    // this list too.
    ASSERT_EQ(Settings::SettingKeys().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Settings::SettingKeys()[i], cases[i].key);
        SettingValue v = cfg.GetSetting(cases[i].key);
        EXPECT_EQ(v.GetType(), cases[i].type) << cases[i].key;
        // Booleans read back as "True" or "False", and a list default is kept as its quoted,
        // comma-separated text.
        EXPECT_EQ(v.ToText(), cases[i].text) << cases[i].key;
    }
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 300);
    EXPECT_TRUE(cfg.GetSetting(setting::AutoUpdate).AsBool());
    EXPECT_EQ(cfg.Servers().CurrentId, 0);
    EXPECT_FALSE(cfg.Master().LoginsEncrypted);
    EXPECT_FALSE(cfg.Master().LoginsLocked);
}

TEST(Settings, UnknownKeysAndConversions)
{
    CfgTestEnv env;
    Settings cfg;
    try {
        cfg.GetSetting("NoSuchKey");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unknown config value. Please contact the author. [Code: NoSuchKey]");
    }
    // A text stored under an integer key changes the key's type until the next load.
    cfg.SetSetting(setting::ThumbWidth, "250");
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).GetType(), SettingValue::Text);
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 250);
    cfg.SetSetting(setting::ThumbWidth, "wide");
    // Conversion happens on reading, so a non-number can be stored and only AsInt fails.
    EXPECT_THROW(cfg.GetSetting(setting::ThumbWidth).AsInt(), ConvertError);

    struct BoolCase {
        std::string text;
        bool value;
    };
    // Booleans compare True and False without regard to case, and any integer counts, nonzero as
    // true: "-3" is true and "0" false.
    for (const BoolCase& c : std::vector<BoolCase> {{"True", true}, {"tRUE", true}, {"FALSE", false}, {"1", true},
                                                    {"-3", true}, {"0", false}})
        EXPECT_EQ(SettingValue(c.text).AsBool(), c.value) << c.text;
    // Other words, empty text, decimals and leading spaces are refused rather than guessed.
    for (const std::string bad : {"yes", "", "1.5", " 1"}) EXPECT_THROW(SettingValue(bad).AsBool(), ConvertError) << bad;
    // Integers are refused for empty text, trailing characters, a hex prefix, a leading space and
    // a value as large as 99999999999.
    for (const std::string bad : {"", "12x", "0x10", "99999999999", " 1"})
        EXPECT_THROW(SettingValue(bad).AsInt(), ConvertError) << bad;
    EXPECT_EQ(SettingValue("-17").AsInt(), -17);
    EXPECT_EQ(SettingValue::Wide("de").GetType(), SettingValue::WideText);
    cfg.SetSetting(setting::Language, SettingValue::Wide("de"));
    EXPECT_EQ(cfg.GetSetting(setting::Language).GetType(), SettingValue::Text) << "wide text reads back as text";
}

TEST(Settings, AnEmptyTextRemovesTheValueLine)
{
    CfgTestEnv env;
    Settings cfg;
    cfg.Set(setting::PassHash, "ABC");
    // Setting an empty text after a real one makes the key read back empty, and the save then
    // drops its element altogether.
    cfg.Set(setting::PassHash, "");
    EXPECT_EQ(cfg.GetSetting(setting::PassHash).ToText(), "");
    ASSERT_TRUE(cfg.SaveConfig());
    std::string xml = ReadFile(env.ProgramDir() + "config.xml");
    EXPECT_EQ(xml.find("PassHash"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Language"), std::string::npos) << "a default empty text keeps its line";
}

TEST(Settings, RegistryLocationsAndConfigDir)
{
    CfgTestEnv env;
    {
        Settings cfg;
        // By default the configuration directory is the program directory.
        EXPECT_EQ(cfg.ProgramDir, env.ProgramDir());
        EXPECT_EQ(cfg.ConfigDir(), env.ProgramDir());
        EXPECT_EQ(cfg.RegistryRootFound(), RegistryRoot::CurrentUser);
        // The temp directory is per user and named with the numeric uid, for example
        // tmp/Cobaltern-1000/ for uid 1000.
        EXPECT_EQ(cfg.TempDir, env / "tmp/Cobaltern-" + std::to_string(getuid()) + "/");
        cfg.SetConfigDir(env / "custom/");
        EXPECT_EQ(cfg.ConfigDir(), env / "custom/");
        cfg.SetUseAppData(true);
        EXPECT_EQ(cfg.ConfigDir(), env / "xdg/Cobaltern/") << "AppData wins over a custom directory";
    }
    RegistryFile user(env.UserRegistry());
    // The choices went to the user's registry; the directory is stored without the trailing slash
    // that ConfigDir adds back.
    EXPECT_EQ(user.ReadString("Software\\Cobaltern", "ConfigDir"), env / "custom");
    EXPECT_EQ(user.ReadInt("Software\\Cobaltern", "UseAppData"), 1);
    {
        Settings cfg;
        EXPECT_TRUE(cfg.UseAppData());
        EXPECT_EQ(cfg.CustomConfigDir(), env / "custom");
        EXPECT_EQ(cfg.ConfigDir(), env / "xdg/Cobaltern/");
    }
    {
        // A directory given to the constructor overrides the registry for this run and gets a
        // trailing slash.
        Settings cfg(env / "for-this-run");
        EXPECT_EQ(cfg.ConfigDir(), env / "for-this-run/");
    }
}

TEST(Settings, ProductKeyUnderTheSystemRootOnly)
{
    CfgTestEnv env;
    std::filesystem::remove(env.UserRegistry());
    // The section name differs in case from the one read back below, so key lookup ignores case; @
    // is the default value, taken as the install directory.
    WriteFile(env.SystemRegistry(), "[SOFTWARE\\cobaltern]\n@=/opt/cob\nUseAppData=0\nConfigDir=" + env / "sys" + "\n");
    {
        Settings cfg;
        EXPECT_EQ(cfg.RegistryRootFound(), RegistryRoot::LocalMachine);
        // A trailing slash is added to the install directory taken from the key.
        EXPECT_EQ(cfg.ProgramDir, "/opt/cob/");
        EXPECT_EQ(cfg.ConfigDir(), env / "sys/");
        cfg.SetUseAppData(true);
    }
    EXPECT_FALSE(Exists(env.UserRegistry())) << "the user's registry is left alone";
    // The change goes to the root where the key was found.
    EXPECT_EQ(RegistryFile(env.SystemRegistry()).ReadInt("Software\\Cobaltern", "UseAppData"), 1);

    // Found nowhere: the executable's directory, the user's configuration folder as the
    // installer recommends; a choice makes the key in the user's registry, so that it holds at
    // the next start.
    std::filesystem::remove(env.SystemRegistry());
    {
        Settings cfg;
        EXPECT_FALSE(cfg.RegistryRootFound());
        EXPECT_EQ(cfg.ProgramDir, ExecutableDir());
        EXPECT_TRUE(cfg.UseAppData());
        EXPECT_EQ(cfg.ConfigDir(), env / "xdg/Cobaltern/");
        cfg.SetUseAppData(false);
        cfg.SetConfigDir(env / "x");
        EXPECT_EQ(cfg.ConfigDir(), env / "x/");
        EXPECT_EQ(cfg.RegistryRootFound(), RegistryRoot::CurrentUser);
    }
    // Only the user's registry receives the key that the choice created.
    EXPECT_FALSE(Exists(env.SystemRegistry()));
    Settings next;
    EXPECT_EQ(next.RegistryRootFound(), RegistryRoot::CurrentUser);
    EXPECT_EQ(next.ProgramDir, ExecutableDir()) << "the key names no install directory";
    EXPECT_EQ(next.ConfigDir(), env / "x/");
}

TEST(Settings, WithNothingRegisteredTheUsersFolderIsMadeWhenFirstNeeded)
{
    CfgTestEnv env;
    // Points the user's configuration folder at a path that does not exist yet.
    ScopedEnv fresh("XDG_CONFIG_HOME", env / "fresh/config");
    {
        Settings cfg;
        EXPECT_FALSE(cfg.RegistryRootFound());
        // No configuration exists yet, so loading reports false.
        EXPECT_FALSE(cfg.LoadConfig(false));
        cfg.Positions().SetValue("Main", "Left", 7);
    }
    // positions.ini was written into the folder that did not exist before, so the folder was
    // created for it.
    EXPECT_EQ(RegistryFile(env / "fresh/config/Cobaltern/positions.ini").ReadInt("Main", "Left"), 7)
        << "window positions of a first run are kept";
    Settings cfg;
    ASSERT_TRUE(cfg.SaveConfig());
    EXPECT_TRUE(Exists(env / "fresh/config/Cobaltern/config.xml"));
    struct stat st {};
    ASSERT_EQ(stat((env / "fresh/config/Cobaltern").c_str(), &st), 0);
    // The folder is created private to the user, with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing goes to the program directory.
    EXPECT_FALSE(Exists(env.ProgramDir() + "config.xml"));
}

TEST(Settings, AKeyWithoutTheInstallDirectoryStillCounts)
{
    struct Case {
        std::string name, userKey, systemKey;
        std::string configDir;  // below the test's root
        bool user;              // found under the user's root
    };
    // A userKey of "-" means no user registry file at all, while an empty one still writes the
    // section header and so counts as a key; each $ becomes the test's root. Once a user key is
    // found the system key is ignored, its install directory included. An empty user key puts the
    // configuration in the program directory even though the system key asks for AppData.
    const std::vector<Case> cases = {
        {"only a configuration directory", "ConfigDir=$/mine\n", "", "mine/", true},
        {"AppData chosen by hand", "UseAppData=1\n", "@=/opt/cob\nConfigDir=$/sys\n", "xdg/Cobaltern/", true},
        {"an empty key: the program directory", "", "@=/opt/cob\nUseAppData=1\n", "", true},
        {"only the system's key", "-", "ConfigDir=$/sys\n", "sys/", false},
    };
    for (const Case& c : cases) {
        CfgTestEnv env;
        auto fill = [&](std::string text) {
            // The search restarts from the beginning each time, and the loop ends once no $
            // remains.
            for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$')) text.replace(at, 1, env.Root());
            return text;
        };
        std::filesystem::remove(env.UserRegistry());
        if (c.userKey != "-") WriteFile(env.UserRegistry(), "[Software\\Cobaltern]\n" + fill(c.userKey));
        if (!c.systemKey.empty()) WriteFile(env.SystemRegistry(), "[Software\\Cobaltern]\n" + fill(c.systemKey));
        Settings cfg;
        EXPECT_EQ(cfg.RegistryRootFound(), c.user ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine) << c.name;
        // In every case the key that counts names no install directory, so ProgramDir falls back
        // to the executable's directory.
        EXPECT_EQ(cfg.ProgramDir, ExecutableDir()) << c.name;
        EXPECT_EQ(cfg.ConfigDir(), c.configDir.empty() ? ExecutableDir() : env / c.configDir) << c.name;
    }
}

TEST(Settings, ContextMenuRegistrationFollowsTheModuleFile)
{
    CfgTestEnv env;
    EXPECT_FALSE(Settings().ContextMenuRegistered);
    // Writing the module file under ext/ is enough to make a newly constructed Settings report the
    // context menu as registered.
    WriteFile(env / (std::string("ext/") + ContextMenuModuleName), "\x7f" "ELF module");
    EXPECT_EQ(ContextMenuModulePath(), env / "ext/libcobaltern-context.so");
    EXPECT_TRUE(Settings().ContextMenuRegistered);
}

TEST(Settings, WorkersReadWhileTheMainThreadWrites)
{
    CfgTestEnv env;
    Settings cfg;
    std::atomic<bool> stop {false};
    // The reader captures cfg by reference, so it must be joined before cfg goes out of scope.
    std::thread reader([&] {
        while (!stop) {
            // The main thread writes only 0 to 4, so every value read must be at least 0.
            EXPECT_GE(cfg.GetSetting(setting::Overwrite).AsInt(), 0);
            cfg.Servers().Valid(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        cfg.Set(setting::Overwrite, i % 5);
        cfg.Set(setting::ThumbName, "name" + std::to_string(i));
        // Every hundredth pass also adds a server while the reader looks up id 1.
        if (i % 100 == 0) cfg.Servers().Add(Server(ServerKind::Ftp, std::to_string(i)), false);
    }
    // stop is atomic, so the reader's loop sees the change and ends.
    stop = true;
    reader.join();
}
