// The updater against a real HTTPS update server on 127.0.0.1: the check's rules, announcements,
// and the verified download of the installer.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>

#include "core/platform/Dispatcher.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/Settings.h"
#include "core/updates/Updater.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace cobaltern::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- the answer and the rules, without a server ---

TEST(UpdateAnswer, ReadsCommaTextItems)
{
    // Items are split at commas, spaces and line breaks, so "Junk" after a space is not part of
    // the version. A quoted item keeps its commas, and a doubled quote inside it stands for one
    // quote. Both CR LF and a bare LF end a line, and names on later lines are read as well.
    const UpdateAnswer a = ParseUpdateAnswer(
        "Status=1,Version=1.3 Junk \"Announcement=Hello, \"\"world\"\"\"\r\n"
        "AnnouncementID=7,Status=0,SHA256=AB\n\"AnnouncementLinkText=More news\",AnnouncementLinkURL=https://x.test/");
    // The second line's Status=0 is therefore ignored.
    EXPECT_EQ(a.Status, 1) << "the first item of a name counts";
    EXPECT_EQ(a.Version, "1.3");
    EXPECT_EQ(a.Announcement, "Hello, \"world\"");
    EXPECT_EQ(a.AnnouncementID, 7);
    EXPECT_EQ(a.Sha256, "AB");
    EXPECT_EQ(a.AnnouncementLinkText, "More news");
    EXPECT_EQ(a.AnnouncementLinkURL, "https://x.test/");
    EXPECT_EQ(a.Priority, "normal") << "a missing priority is normal";

    // Status and AnnouncementID are read only when the whole value is a signed whole number:
    // "yes", an empty value and "x" give nullopt, while "+1" gives 1 and "-3" gives -3. An empty
    // or missing priority reads as "normal", but a given priority keeps its case, as with "LOW".
    const struct {
        const char* text;
        std::optional<int32_t> status;
        std::string priority;
        std::optional<int32_t> id;
    } cases[] = {
        {"Status=0,Version=1.2", 0, "normal", std::nullopt},
        {"Status=yes", std::nullopt, "normal", std::nullopt},
        {"Status=", std::nullopt, "normal", std::nullopt},
        {"Version=1.2", std::nullopt, "normal", std::nullopt},
        {"<html>Not found</html>", std::nullopt, "normal", std::nullopt},
        {"Status=1,Priority=", 1, "normal", std::nullopt},
        {"Status=1,Priority=low,AnnouncementID=x", 1, "low", std::nullopt},
        {"Status=+1,Priority=LOW,AnnouncementID=-3", 1, "LOW", -3},
    };
    for (const auto& c : cases) {
        const UpdateAnswer answer = ParseUpdateAnswer(c.text);
        EXPECT_EQ(answer.Status, c.status) << c.text;
        EXPECT_EQ(answer.Priority, c.priority) << c.text;
        EXPECT_EQ(answer.AnnouncementID, c.id) << c.text;
        // Text holds the answer exactly as received, even when nothing in it was understood, as
        // with the HTML page.
        EXPECT_EQ(answer.Text, c.text);
    }
}

// The second argument of UpdateOffered says whether the check is manual, so the first call gives
// the automatic column.
TEST(UpdateAnswer, OfferedOnlyForStatusOneAndLowOnlyWhenManual)
{
    // Only Status 1 is offered. "low" is compared with its case, so "Low" is treated like any
    // other priority and is offered to an automatic check too.
    const struct {
        const char* text;
        bool automatic, manual;
    } cases[] = {
        {"Status=1", true, true},
        {"Status=1,Priority=low", false, true},
        {"Status=1,Priority=Low", true, true},
        {"Status=0", false, false},
        {"Status=2", false, false},
        {"Status=x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateOffered(ParseUpdateAnswer(c.text), false), c.automatic) << c.text;
        EXPECT_EQ(UpdateOffered(ParseUpdateAnswer(c.text), true), c.manual) << c.text;
    }
}

TEST(UpdateAnswer, CheckAddressAndServerAddress)
{
    // The version is percent-encoded, with each space becoming %20, and the announcement number is
    // sent as 0 when none has been read yet.
    EXPECT_EQ(CheckAddress("https://u.test", "1.3 beta 2", 7),
              "https://u.test/index.php/check=1.3%20beta%202/announcement=7/download.txt");
    EXPECT_EQ(CheckAddress("https://u.test", "1.2", 0), "https://u.test/index.php/check=1.2/announcement=0/download.txt");

    {
        // A trailing slash in the variable is dropped, so joining it with "/index.php/..." gives
        // no double slash.
        ScopedEnv url("COBALTERN_UPDATE_URL", "https://127.0.0.1:8443/");
        EXPECT_EQ(UpdateServerAddress(), "https://127.0.0.1:8443");
    }
    {
        // A plain http address in the variable is refused with an Error rather than used.
        ScopedEnv url("COBALTERN_UPDATE_URL", "http://127.0.0.1:8080");
        EXPECT_THROW(UpdateServerAddress(), Error);
    }
    unsetenv("COBALTERN_UPDATE_URL");
    EXPECT_EQ(UpdateServerAddress().rfind("https://", 0), 0u);
}

TEST(UpdateAnswer, InstallerNameAndWhyADownloadIsRefused)
{
    // The length and digits are valid, so in the cases that use it only the address can cause a
    // refusal.
    const std::string sha(64, 'a');
    // The name is "Cobaltern_Updater_" plus the version, plus the extension of the last path
    // segment of the address, with the query and fragment dropped. A dot in an earlier segment or
    // in the host gives no extension, and neither does a segment holding an encoded slash. Slashes
    // and the newline in the version become underscores, while dots and spaces stay.
    const struct {
        std::string setup, version, name;
    } names[] = {
        {"https://u.test/get/cobaltern_1.3_amd64.deb?x=1#top", "1.3", "Cobaltern_Updater_1.3.deb"},
        {"https://u.test/Cobaltern-1.3.AppImage", "1.3 beta", "Cobaltern_Updater_1.3 beta.AppImage"},
        {"https://u.test/download", "1.3", "Cobaltern_Updater_1.3"},
        {"https://u.test/a.b/setup", "1.3", "Cobaltern_Updater_1.3"},
        {"https://u.test", "1.3", "Cobaltern_Updater_1.3"},
        {"https://u.test/x.de%2Fb", "1.3", "Cobaltern_Updater_1.3"},
        {"https://u.test/x.deb", "../../etc/1.3\n", "Cobaltern_Updater_.._.._etc_1.3_.deb"},
    };
    for (const auto& n : names) {
        UpdateAnswer answer = ParseUpdateAnswer("Status=1");
        answer.Setup = n.setup;
        answer.Version = n.version;
        EXPECT_EQ(InstallerFileName(answer), n.name) << n.setup;
    }

    // A reason is given for an empty address, for any scheme other than https (compared without
    // case, so HTTPS passes), and for a checksum that is not exactly 64 hexadecimal digits.
    // Upper-case digits are accepted, but 63 digits or a 'g' are not.
    const struct {
        std::string setup, sha;
        bool refused;
    } refusals[] = {
        {"https://u.test/x.deb", sha, false},
        {"HTTPS://u.test/x.deb", std::string(64, 'F'), false},
        {"", sha, true},
        {"http://u.test/x.deb", sha, true},
        {"ftp://u.test/x.deb", sha, true},
        {"https://u.test/x.deb", "", true},
        {"https://u.test/x.deb", std::string(63, 'a'), true},
        {"https://u.test/x.deb", std::string(63, 'a') + "g", true},
    };
    for (const auto& r : refusals) {
        UpdateAnswer answer = ParseUpdateAnswer("Status=1");
        answer.Setup = r.setup;
        answer.Sha256 = r.sha;
        EXPECT_EQ(!DownloadRefusal(answer).empty(), r.refused) << r.setup << " " << r.sha;
    }
}

// --- the updater against the server ---

struct Box {
    // One message box the updater asked for, as the handler received it.
    std::string text;
    int type;
    int buttons;
};

// Each test gets its own temporary directories, environment variables pointing the program's
// directories into them, and a local HTTPS update server. Message boxes are recorded instead of
// shown.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest()
    {
        // The handler stays installed for the fixture's lifetime and the old one is restored in
        // the destructor. The lock guards boxes_, which Boxes also reads.
        previous_ = SetMessageBoxHandler([this](const std::string& text, int type, int buttons) {
            std::lock_guard lock(mutex_);
            boxes_.push_back({text, type, buttons});
            // A box with a Yes button gets IdYes or IdNo according to answerYes, and any other box
            // gets IdOk. For example, Yes|No with answerYes false gives IdNo.
            return buttons & mb::Yes ? answerYes ? mb::IdYes : mb::IdNo : mb::IdOk;
        });
        cfg = std::make_unique<Settings>(dir / "config");
        cfg->LoadConfig(false);
        // The updater is made after cfg because it holds a reference to *cfg.
        updater = MakeUpdater();
    }
    ~UpdaterTest() override
    {
        // The updater is freed while this fixture's handler is still installed, so any box it
        // raises while ending is still recorded.
        updater.reset();
        SetMessageBoxHandler(previous_);
    }

    // Each call gives a new updater whose callbacks record into the fixture's fields. Assigning
    // the result to updater frees the previous one.
    std::unique_ptr<Updater> MakeUpdater()
    {
        auto u = std::make_unique<Updater>(dispatcher, *cfg);
        // The returned value stands for the user's confirmation; the tests show that only a
        // confirmed announcement's number is saved.
        u->ShowAnnouncement = [this](const UpdateAnswer& answer) {
            announcements.push_back(answer);
            return confirmAnnouncement;
        };
        u->OnDownloadStart = [this] { events.push_back("start"); };
        u->OnDownloadSize = [this](int64_t size) { events.push_back("size " + std::to_string(size)); };
        // Progress is only counted, since how many reports arrive and their amounts depend on how
        // the reads are split.
        u->OnDownloadProgress = [this](int64_t) { ++progressReports; };
        u->OnDownloadEnd = [this] { events.push_back("end"); };
        u->OnInstallerReady = [this](const std::string& path) { scheduled = path; };
        u->OnFinished = [this] { ++finished; };
        return u;
    }

    // Runs one check to its end; false when the updater did not start it.
    bool Check(bool manual, bool skipAnnouncements)
    {
        // Taking the count first makes the wait end on this check's OnFinished, not on an earlier
        // one.
        const int before = finished;
        // Check returns false when it does not start, as for a second automatic check; nothing is
        // then waited for.
        if (!updater->Check(manual, skipAnnouncements)) return false;
        EXPECT_TRUE(WaitFor([&] { return finished > before; }, 30s));
        return true;
    }

    std::vector<Box> Boxes()
    {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    // Expects exactly one box so far, and gives its text, or empty text when there is none.
    std::string OnlyBox()
    {
        auto all = Boxes();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? std::string() : all.back().text;
    }
    // Files of the installer, complete or not, in the program's temporary directory.
    std::vector<std::string> InstallerFiles() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(cfg->TempDir)) {
            const std::string name = entry.path().filename().string();
            if (name.find("Cobaltern_Updater") != std::string::npos) found.push_back(name);
        }
        return found;
    }
    // Builds an offer of version 1.3 whose checksum matches data; extra must begin with a comma.
    std::string Answer(const std::string& setup, const std::string& data, const std::string& extra = {})
    {
        return "Status=1,Version=1.3,Setup=" + setup + ",SHA256=" + Sha256Hex(data) + extra;
    }

    // Members are initialised in the order they are declared. The directories must exist before
    // the environment points at them, server must come before url, which reads its address, and
    // the constructor body runs only after all of them.
    TempDir dir;
    // Before anything else makes temporary files there.
    const bool made = fs::create_directories(dir / "tmp") && fs::create_directories(dir / "config");
    ScopedEnv tmp{"TMPDIR", dir / "tmp"};
    ScopedEnv xdg{"XDG_CONFIG_HOME", dir / "xdg"};
    ScopedEnv registry{"COBALTERN_SYSTEM_REGISTRY_DIR", dir / "etc"};
    UpdateServer server;
    ScopedEnv url{"COBALTERN_UPDATE_URL", server.Address()};
    // This authority file lets the updater trust the local server's certificate; one test removes
    // it to show the refusal.
    ScopedEnv authority{"COBALTERN_UPDATE_TEST_CA", UpdateServer::AuthorityFile()};
    std::unique_ptr<Settings> cfg;
    InlineDispatcher dispatcher;
    std::unique_ptr<Updater> updater;

    bool answerYes = true;
    bool confirmAnnouncement = true;
    std::vector<UpdateAnswer> announcements;
    std::vector<std::string> events;
    // Atomic because WaitFor polls these counters while the callbacks may run on another thread.
    std::atomic<int> progressReports{0};
    std::string scheduled;
    std::atomic<int> finished{0};

private:
    std::mutex mutex_;
    std::vector<Box> boxes_;
    MessageBoxHandler previous_;
};

TEST_F(UpdaterTest, NoUpdateIsToldOnlyToAManualCheck)
{
    // An automatic check with no update is silent; only a manual check reports it.
    server.SetAnswer("Status=0,Version=1.2");
    ASSERT_TRUE(Check(false, false));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(Check(true, true));
    EXPECT_EQ(OnlyBox(), "No updates found - latest version is 1.2");
    EXPECT_EQ(Boxes()[0].type, mb::Information);
    // Both checks send the same address, and with no announcement saved the number is 0.
    EXPECT_EQ(server.Requests(), std::vector<std::string>(2, "/index.php/check=1.2/announcement=0/download.txt"));
}

TEST_F(UpdaterTest, LowPriorityIsOfferedOnlyToAManualCheck)
{
    server.SetAnswer("Status=1,Version=1.3,Priority=low");
    // The user now answers No to any Yes/No question.
    answerYes = false;
    ASSERT_TRUE(Check(false, false));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(Check(true, true));
    // Without a checksum the update is named, and why it is not downloaded.
    EXPECT_EQ(OnlyBox(),
              "A new version of Cobaltern is available! For details please visit our website.\r\n\r\nVersion: 1.3\r\n"
              "Priority: low\r\n\r\nIt cannot be downloaded here: the update server gave no address to download it "
              "from.");

    const std::string data = "installer";
    // PutFile gives the address at which the server serves the data.
    server.SetAnswer(Answer(server.PutFile("x.deb", data), data, ",Priority=low"));
    updater = MakeUpdater();
    ASSERT_TRUE(Check(true, true));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              "A new version of Cobaltern is available! For details please visit our website.\r\n\r\nVersion: 1.3\r\n"
              "Priority: low\r\n\r\nDo you want to download and install this update now?");
    EXPECT_EQ(boxes[1].type, mb::Confirmation);
    // The handler answers No to this box.
    EXPECT_EQ(boxes[1].buttons, mb::Yes | mb::No);
    EXPECT_TRUE(events.empty()) << "No: nothing is downloaded";
}

TEST_F(UpdaterTest, AVersionIsDownloadedVerifiedAndScheduled)
{
    // 3 << 20 is 3,145,728 bytes.
    const std::string data = RandomData(3 << 20, 5);
    // No priority: normal.
    server.SetAnswer(Answer(server.PutFile("cobaltern_1.3_amd64.deb", data), data));
    // An automatic check offers a normal-priority update, and the handler answers Yes, so the
    // download runs.
    ASSERT_TRUE(Check(false, false));

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("Version: 1.3\r\nPriority: normal\r\n"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[1].text, "The update will be started as soon as you close Cobaltern.");
    EXPECT_EQ(boxes[1].type, mb::Information);
    // The name comes from the version and from the .deb extension of the address.
    EXPECT_EQ(scheduled, cfg->TempDir + "Cobaltern_Updater_1.3.deb");
    EXPECT_EQ(ReadFile(scheduled), data);
    struct stat st {};
    ASSERT_EQ(stat(scheduled.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits, so only owner read and write may remain.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The size is reported once, equal to the data's length, between start and end.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "size " + std::to_string(data.size()), "end"}));
    EXPECT_GT(progressReports, 0);
    // Only the finished file is left, with no partial copy beside it.
    EXPECT_EQ(InstallerFiles(), std::vector<std::string>{"Cobaltern_Updater_1.3.deb"});
}

TEST_F(UpdaterTest, AnAnswerThatIsNotUnderstoodIsShownWhole)
{
    const std::string answer = "<html><body>Service Unavailable</body></html>";
    server.SetAnswer(answer);
    ASSERT_TRUE(Check(false, false));
    // The raw answer appears twice in the error box, inside the debug part and after it.
    EXPECT_EQ(OnlyBox(), "Checking for updates failed with message:\r\n\r\nUpdate check failed! [Debug: " + answer +
                             "] [" + answer + "]\r\n\r\nIf this problem persists, you should temporarily disable "
                                              "automatic updates.");
    EXPECT_EQ(Boxes()[0].type, mb::ErrorBox);
}

TEST_F(UpdaterTest, AConfirmedAnnouncementIsSavedAndSentNextTime)
{
    // The quotes keep the comma inside the announcement text.
    server.SetAnswer("Status=0,Version=1.2,\"Announcement=Read this, please\",AnnouncementID=7,"
                     "AnnouncementLinkText=More,AnnouncementLinkURL=https://example.org/news");
    ASSERT_TRUE(Check(false, false));
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].Announcement, "Read this, please");
    EXPECT_EQ(announcements[0].AnnouncementLinkURL, "https://example.org/news");
    // Confirming saves the announcement's number.
    EXPECT_EQ(cfg->Get(setting::LastAnnouncementRead), 7);
    // Saved at once.
    EXPECT_NE(ReadFile(dir / "config/config.xml").find("<LastAnnouncementRead>7</LastAnnouncementRead>"),
              std::string::npos);

    // "Check now" sends it and shows no announcement.
    ASSERT_TRUE(Check(true, true));
    // Unchanged, because this check skips announcements.
    EXPECT_EQ(announcements.size(), 1u);
    // The saved number is sent in the next check's address.
    EXPECT_EQ(server.Requests().back(), "/index.php/check=1.2/announcement=7/download.txt");
}

TEST_F(UpdaterTest, AnnouncementsNotConfirmedOrWithoutANumberAreNotSaved)
{
    // The user does not confirm announcements from here on.
    confirmAnnouncement = false;
    server.SetAnswer("Status=0,Version=1.2,Announcement=News,AnnouncementID=8");
    ASSERT_TRUE(Check(true, false));
    EXPECT_EQ(announcements.size(), 1u);
    EXPECT_EQ(cfg->Get(setting::LastAnnouncementRead), 0);
    // Nothing was saved, so the settings file was never written.
    EXPECT_FALSE(fs::exists(dir / "config/config.xml"));

    // A malformed id skips the announcement; the check goes on.
    confirmAnnouncement = true;
    // "eight" is not a number, so no announcement number is read.
    server.SetAnswer("Status=0,Version=1.2,Announcement=News,AnnouncementID=eight");
    ASSERT_TRUE(Check(true, false));
    EXPECT_EQ(announcements.size(), 1u);
    // One "no updates" box for each manual check shows that the second check ran to its end.
    EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(UpdaterTest, AnAutomaticCheckRunsOncePerRun)
{
    server.SetAnswer("Status=0,Version=1.2");
    ASSERT_TRUE(Check(false, false));
    // Refused without a request, since this run has already checked.
    EXPECT_FALSE(Check(false, false));
    EXPECT_EQ(server.Requests().size(), 1u);
    // Manual checks run every time, and count as the run's check.
    ASSERT_TRUE(Check(true, true));
    ASSERT_TRUE(Check(true, true));
    EXPECT_EQ(server.Requests().size(), 3u);
    // Even with a new updater, a manual check made first means a later automatic check is refused.
    updater = MakeUpdater();
    ASSERT_TRUE(Check(true, true));
    EXPECT_FALSE(Check(false, false));
}

TEST_F(UpdaterTest, SpacesInTheVersionAreSentAsPercent20)
{
    server.SetAnswer("Status=0,Version=1.2");
    // The Version field sets the version sent in the check address.
    updater->Version = "1.2 beta 3";
    ASSERT_TRUE(Check(false, false));
    EXPECT_EQ(server.Requests(),
              std::vector<std::string>{"/index.php/check=1.2%20beta%203/announcement=0/download.txt"});
}

TEST_F(UpdaterTest, AbortLeavesNoFileAndSchedulesNothing)
{
    const std::string data = RandomData(4 << 20, 9);
    // With "stall" the server stops sending partway and signals the "stalled" event.
    server.SetAnswer(Answer(server.PutFile("x.deb", data, "stall"), data));
    ASSERT_TRUE(updater->Check(false, false));
    ASSERT_TRUE(server.WaitForEvent("stalled"));
    // Waiting for progress makes the abort arrive in the middle of the download.
    ASSERT_TRUE(WaitFor([&] { return progressReports > 0; }));
    const auto aborted = std::chrono::steady_clock::now();
    updater->Abort();
    ASSERT_TRUE(WaitFor([&] { return finished == 1; }, 10s));
    // The abort ends the download promptly even though the server sends nothing more.
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, 3s);
    EXPECT_TRUE(scheduled.empty());
    // The partial file has been removed.
    EXPECT_TRUE(InstallerFiles().empty());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The first box is the offer; the second explains the abort.
    EXPECT_NE(boxes[1].text.find("The download was aborted."), std::string::npos) << boxes[1].text;
    // OnDownloadEnd still fires after an abort.
    EXPECT_EQ(events.back(), "end");
}

TEST_F(UpdaterTest, FreeingTheUpdaterEndsADownloadAtOnce)
{
    const std::string data = RandomData(4 << 20, 9);
    server.SetAnswer(Answer(server.PutFile("x.deb", data, "stall"), data));
    ASSERT_TRUE(updater->Check(false, false));
    ASSERT_TRUE(server.WaitForEvent("stalled"));
    // Freeing happens on another thread, so a hang shows up as a timeout instead of blocking the
    // test.
    auto freed = std::async(std::launch::async, [&] { updater.reset(); });
    ASSERT_EQ(freed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(scheduled.empty());
    EXPECT_TRUE(InstallerFiles().empty());
}

// Downloads that must not be kept or never start, each with the reason the user is given.
TEST_F(UpdaterTest, UnsafeOrBrokenDownloadsAreRefused)
{
    // 1 << 20 is 1,048,576 bytes.
    const std::string data = RandomData(1 << 20, 3);
    const std::string good = server.PutFile("x.deb", data);
    const struct {
        std::string what, answer, reason;
        bool requested;  // the installer was asked for
    } cases[] = {
        {"no checksum", "Status=1,Version=1.3,Setup=" + good, "gave no SHA-256 checksum", false},
        {"a short checksum", "Status=1,Version=1.3,Setup=" + good + ",SHA256=abc", "not 64 hexadecimal", false},
        {"plain http", Answer("http://127.0.0.1:1/files/x.deb", data), "not an https:// address", false},
        {"a wrong checksum", "Status=1,Version=1.3,Setup=" + good + ",SHA256=" + Sha256Hex("other"),
         "does not match the SHA-256 checksum", true},
        {"a redirect to http", Answer(server.PutFile("r.deb", data, "http"), data), "http", true},
        {"a dropped connection", Answer(server.PutFile("d.deb", data, "drop"), data), "", true},
        {"a body shorter than declared", Answer(server.PutFile("s.deb", data, "short"), data), "", true},
        {"a missing file", Answer(server.Address() + "/files/none.deb", data), "404", true},
    };
    // An address or checksum refused before any download gives a Warning after the check request
    // alone. A failure after the installer was asked for gives an ErrorBox after two requests. An
    // empty reason matches any text, because find("") returns 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetAnswer(c.answer);
        // Each case starts from a new updater with the same settings.
        updater = MakeUpdater();
        // The counts taken here limit the checks to this case's requests and boxes.
        const size_t before = server.Requests().size();
        const size_t boxesBefore = Boxes().size();
        ASSERT_TRUE(Check(true, true));
        const auto boxes = Boxes();
        ASSERT_GT(boxes.size(), boxesBefore);
        EXPECT_NE(boxes.back().text.find(c.reason), std::string::npos) << boxes.back().text;
        EXPECT_EQ(boxes.back().type, c.requested ? mb::ErrorBox : mb::Warning) << boxes.back().text;
        EXPECT_EQ(server.Requests().size() - before, c.requested ? 2u : 1u);
        EXPECT_TRUE(scheduled.empty());
        EXPECT_TRUE(InstallerFiles().empty());
    }
}

TEST_F(UpdaterTest, AnswersLongerThan64KiBFail)
{
    std::string answer = "Status=0,Version=1.2,Announcement=";
    // The answer is padded to exactly MaxCheckAnswer bytes, which is still accepted.
    answer += std::string(MaxCheckAnswer - answer.size(), 'x');
    server.SetAnswer(answer);
    ASSERT_TRUE(Check(true, true));
    EXPECT_EQ(OnlyBox(), "No updates found - latest version is 1.2");

    // One byte more than MaxCheckAnswer makes the check fail.
    server.SetAnswer(answer + "x");
    ASSERT_TRUE(Check(true, true));
    EXPECT_NE(Boxes().back().text.find("larger than 64 KiB"), std::string::npos) << Boxes().back().text;
}

TEST_F(UpdaterTest, AServerTheSystemDoesNotTrustIsRefused)
{
    // Without the test authority the local server's certificate is not trusted, and a new updater
    // is made after the variable is removed.
    unsetenv("COBALTERN_UPDATE_TEST_CA");
    updater = MakeUpdater();
    server.SetAnswer("Status=0,Version=1.2");
    ASSERT_TRUE(Check(true, true));
    EXPECT_NE(OnlyBox().find("certificate"), std::string::npos) << OnlyBox();
    // The connection is refused before any request reaches the server.
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace cobaltern::test
