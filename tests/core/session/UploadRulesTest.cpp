// The rules of an upload session and its job's setup: settings that cannot fail, the thumbnails'
// end, auto-sort rules and the target inside the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/platform/LogLines.h"
#include "core/session/JobSetup.h"
#include "core/session/UploadRules.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace cobaltern {
namespace {

// Values stored as text that cannot be read as their kind fall back to the defaults: "wide" gives
// a width of 300 and "maybe" gives ThumbInfo true. A valid integer and a text setting pass through
// as stored.
TEST(UploadSetup, SettingsThatDoNotConvertReadAsTheirDefaults)
{
    test::CfgTestEnv env;
    Settings cfg;
    cfg.SetSetting(setting::ThumbWidth, SettingValue("wide"));
    cfg.SetSetting(setting::ThumbInfo, SettingValue("maybe"));
    cfg.Set(setting::ThumbHeight, 120);
    cfg.SetSetting(setting::ThumbName, SettingValue("$file_t$ext"));
    const ThumbSettings settings = ThumbSettingsOf(cfg);
    EXPECT_EQ(settings.ThumbWidth, 300);
    EXPECT_TRUE(settings.ThumbInfo);
    EXPECT_EQ(settings.ThumbHeight, 120);
    EXPECT_EQ(settings.ThumbName, "$file_t$ext");
    // Asking for a key that no setting has is a programming error, thrown as std::logic_error
    // rather than read as a default.
    EXPECT_THROW(cfg.Get(IntKey {"NoSuchSetting"}), std::logic_error);
}

// A stored count outside 1 to 8 counts as the nearest end; only FTP jobs send on several.
TEST(UploadSetup, ParallelTransfersAreKeptWithinTheirRange)
{
    test::CfgTestEnv env;
    Settings cfg;
    LogLines lines;
    // With nothing stored the count is 2, the same value the unreadable text "many" gives in the
    // last case.
    EXPECT_EQ(JobSetupOf(cfg).ParallelTransfers, 2);
    const std::pair<SettingValue, int> cases[] = {
        {SettingValue(0), 1}, {SettingValue(-5), 1}, {SettingValue(1), 1},     {SettingValue(5), 5},
        {SettingValue(8), 8}, {SettingValue(9), 8},  {SettingValue("many"), 2}};
    // Each stored value is clamped to 1..8: 0 and -5 give 1, 9 gives 8, and 1, 5 and 8 stay as
    // they are.
    for (const auto& [stored, expected] : cases) {
        cfg.SetSetting(setting::ParallelTransfers, stored);
        const JobSetup setup = JobSetupOf(cfg);
        EXPECT_EQ(setup.ParallelTransfers, expected) << stored.ToText();
        // The job keeps the clamped count only for FTP; an SFTP job always gets 1, so a stored 5
        // gives 5 for FTP and 1 for SFTP.
        EXPECT_EQ(MakeJob(setup, ServerKind::Ftp, {}, cfg, lines)->ParallelTransfers, expected);
        EXPECT_EQ(MakeJob(setup, ServerKind::Sftp, {}, cfg, lines)->ParallelTransfers, 1);
    }
}

TEST(UploadSetup, DeletedThumbnailsAreForgottenWithTheirFolders)
{
    test::TempDir temp;
    QueueEntryList queue;
    // Made and Uploaded entries get a real thumbnail file in their thumbnail folder; the None
    // entry gets no path and no file.
    for (ThumbStates state : {ThumbStates::Made, ThumbStates::Uploaded, ThumbStates::None}) {
        auto entry = std::make_unique<QueueEntry>();
        // The state's number in the file name keeps the three pictures' paths apart.
        entry->LocalPath = temp / ("pic" + std::to_string(static_cast<int>(state)) + ".png");
        entry->Extension = ".png";
        entry->ThumbState = state;
        if (state != ThumbStates::None) {
            entry->ThumbPath = ThumbnailDir(temp.Path(), entry->LocalPath) + "pic_thumb.png";
            test::WriteFile(entry->ThumbPath, "thumb");
        }
        queue.push_back(std::move(entry));
    }
    test::WriteFile(temp / "thumbnails/other/keep.png", "not ours to delete");
    // Every entry must end as None with an empty ThumbPath and its folder gone, while the
    // unrelated file under thumbnails/other survives.
    DeleteThumbnails(queue);
    for (const auto& entry : queue) {
        EXPECT_EQ(entry->ThumbState.load(), ThumbStates::None) << entry->LocalPath;
        EXPECT_EQ(entry->ThumbPath, "");
        EXPECT_FALSE(std::filesystem::exists(ThumbnailDir(temp.Path(), entry->LocalPath))) << entry->LocalPath;
    }
    EXPECT_TRUE(std::filesystem::exists(temp / "thumbnails/other/keep.png"));
    EXPECT_FALSE(OffersThumbnails(QueueEntryList{})) << "nothing to offer in an empty queue";
    // Once the states are back to None, the same pictures can be offered thumbnails again, while
    // an empty queue offers nothing.
    EXPECT_TRUE(OffersThumbnails(queue)) << "the pictures can be offered thumbnails again";
}

// A rule has the form ext=dir and matches extensions without regard to case, so "png" sorts
// shot.PNG and "TXT" sorts notes.txt. Entries with no matching rule, or with no extension at all,
// keep "s/". A text without '=', such as "no rule", is not a rule. The result is false for an
// empty list and for a list with no valid rule.
TEST(UploadSetup, AutoSortRulesChooseTheDirectoryByExtension)
{
    const char* names[] = {"shot.PNG", "notes.txt", "data.bin", "noext"};
    struct Case {
        std::vector<std::string> rules;
        bool applied;
        std::vector<std::string> dirs;  // by names
    } cases[] = {
        {{"png=pictures", "TXT=texts", "no rule"}, true, {"pictures", "texts", "s/", "s/"}},
        {{"bin=a", "BIN=b"}, true, {"s/", "s/", "a", "s/"}},  // the first rule of an extension wins
        {{}, false, {"s/", "s/", "s/", "s/"}},
        {{"png pictures"}, false, {"s/", "s/", "s/", "s/"}},
    };
    test::TempDir temp;
    // The files must exist on disk before InitFromPath reads them. Every entry starts with
    // RemoteDir "s/", as the unsorted expectations show.
    for (const char* name : names) test::WriteFile(temp / ("s/" + std::string(name)), "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rules));
        QueueEntryList queue;
        for (const char* name : names) {
            queue.push_back(std::make_unique<QueueEntry>());
            queue.back()->InitFromPath(temp / ("s/" + std::string(name)), 1);
        }
        EXPECT_EQ(ApplyAutoSort(queue, c.rules), c.applied);
        std::vector<std::string> dirs;
        for (const auto& entry : queue) dirs.push_back(entry->RemoteDir);
        EXPECT_EQ(dirs, c.dirs);
    }
}

// With a root set, an absolute target is kept inside it by prefixing "./": "www" with "/pics"
// gives "./pics". Relative and empty targets pass through unchanged, and with an empty root an
// absolute target stays absolute.
TEST(UploadSetup, AnAbsoluteTargetStaysInsideTheRoot)
{
    struct Case {
        const char* root;
        const char* target;
        const char* result;
    } cases[] = {
        {"www", "/pics", "./pics"}, {"www", "pics", "pics"}, {"www", "", ""}, {"", "/pics", "/pics"},
    };
    for (const auto& c : cases) EXPECT_EQ(TargetInsideRoot(c.root, c.target), c.result) << c.root << " " << c.target;
}

}  // namespace
}  // namespace cobaltern
