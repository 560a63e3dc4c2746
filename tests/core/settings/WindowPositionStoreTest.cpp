/*
 * Tests the store of window positions kept in positions.ini inside the install directory. Lookups
 * ignore the case of section and key, and changes stay in memory until the Settings object is
 * destroyed. Only then are they written, and the file keeps its permission bits. Turning
 * RememberWindowPositions off discards pending changes, and a path that cannot be read as a file
 * leaves the store unavailable.
 */
#include "core/platform/Registry.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

TEST(WindowPositionStore, WrittenAtDestructionOnlyWhenRemembered)
{
    CfgTestEnv env;
    const std::string file = env.ProgramDir() + "positions.ini";
    WriteFile(file, "[Main]\nLeft=10\nTop=20\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    {
        Settings cfg;
        ASSERT_TRUE(cfg.Positions().Available());
        EXPECT_EQ(cfg.Positions().Value("main", "left"), 10);
        // A missing key gives an empty result, which tests false, rather than a zero.
        EXPECT_FALSE(cfg.Positions().Value("Main", "Width"));
        cfg.Positions().SetValue("Options", "Width", 500);
        EXPECT_EQ(ReadFile(file), "[Main]\nLeft=10\nTop=20\n") << "nothing reaches the disk before the end";
    }
    RegistryFile stored(file);
    EXPECT_EQ(stored.ReadInt("Options", "Width"), 500);
    EXPECT_EQ(stored.ReadInt("Main", "Top"), 20);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";

    {
        Settings cfg;
        // Switching the option off in this same object is enough to stop the write at destruction,
        // so the 500 stored earlier survives the later SetValue of 1.
        cfg.Set(setting::RememberWindowPositions, false);
        cfg.Positions().SetValue("Options", "Width", 1);
    }
    EXPECT_EQ(RegistryFile(file).ReadInt("Options", "Width"), 500);
}

TEST(WindowPositionStore, AnUnreadableFileMeansNoStore)
{
    CfgTestEnv env;
    // A directory in the file's place cannot be read, even by root.
    std::filesystem::create_directories(env.ProgramDir() + "positions.ini");
    Settings cfg;
    EXPECT_FALSE(cfg.Positions().Available());
}
