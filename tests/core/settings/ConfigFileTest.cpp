/*
 * Checks how Settings writes and reads config.xml in the program directory that each CfgTestEnv
 * provides. Fixtures either save through Settings or write XML by hand with ConfigText,
 * HandWrittenServers and ReferenceCipher. The tests then reload with a fresh Settings object and
 * compare settings, server records and logins. Master().OnAsk supplies the answers to the master
 * password question, and MessageBoxRecorder captures every box, so errors and questions can be
 * counted. The later tests cover reloads decided by modification time, broken or unreadable files,
 * failed saves that must leave the old file as it was, and the CommaText format.
 */
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/settings/LoginCipher.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/ReferenceCipher.h"
#include "tests/core/settings/ServerRecords.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// Wraps the settings and server text in the version 1.2 root that LoadConfig reads. The server
// text goes in as written, so each fixture supplies ready-made elements.
std::string ConfigText(const std::string& settings, const std::string& servers)
{
    return "<Cobaltern Version=\"1.2\">\n  <Settings>" + settings + "</Settings>\n  <Servers>\n" + servers +
           "  </Servers>\n</Cobaltern>\n";
}

// Sets the file's modification time a given number of seconds away from now.
void Touch(const std::string& path, int secondsFromNow)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += secondsFromNow;
    // The second timespec is the modification time; the access time gets the same value.
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// Runs twice, once without a master password and once with one. What DescribeAll reports before
// the save must equal what it reports after a fresh load.
TEST(ConfigFile, EveryKindSurvivesWriteAndRead)
{
    for (const std::string master : {"", "Master pass"}) {
        CfgTestEnv env;
        std::vector<std::string> before;
        {
            Settings cfg;
            if (!master.empty()) cfg.Master().Set(master);
            cfg.Set(setting::ThumbWidth, 640);
            cfg.Set(setting::TransferTypeAsciiExtensions, CommaText({".cgi", ".pl", ".sh"}));
            cfg.Set(setting::Language, "de <&> \"x\"");
            AddEveryKind(cfg);
            before = DescribeAll(cfg);
            ASSERT_TRUE(cfg.SaveConfig());
        }
        const std::string path = env.ProgramDir() + "config.xml";
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The saved file is readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string xml = ReadFile(path);
        // rfind at position 0 is a starts-with test: no XML declaration comes before the root
        // element.
        EXPECT_EQ(xml.rfind("<Cobaltern Version=\"", 0), 0u) << "no declaration before the root: " << xml;
        EXPECT_EQ(xml.find("alice"), std::string::npos) << "logins are never stored in clear";
        EXPECT_NE(xml.find(" U=\""), std::string::npos);
        EXPECT_NE(xml.find("<TransferTypeAsciiExtensions>.cgi,.pl,.sh</TransferTypeAsciiExtensions>"),
                  std::string::npos);

        Settings cfg;
        // The question gets the password the file was saved with, which is the empty text in the
        // first pass.
        cfg.Master().OnAsk = [&](const std::string&) { return std::optional<std::string>(master); };
        ASSERT_TRUE(cfg.LoadConfig(false));
        EXPECT_FALSE(cfg.Master().LoginsLocked);
        EXPECT_EQ(cfg.Master().LoginsEncrypted, !master.empty());
        EXPECT_EQ(DescribeAll(cfg), before);
        EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 640);
        EXPECT_EQ(cfg.GetSetting(setting::Language).AsText(), "de <&> \"x\"");
        EXPECT_EQ(ParseCommaText(cfg.GetSetting(setting::TransferTypeAsciiExtensions).AsText()),
                  (std::vector<std::string> {".cgi", ".pl", ".sh"}));
        // Ids are handed out from 1 upward, so the first three list positions carry ids 1, 2 and
        // 3.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ServerAt(cfg, i).ID, i + 1);
    }
}

// A hand-made file with a declaration, a comment, old setting names, an unknown setting, legacy
// server attributes, unusual folder trees, a deleted placeholder and a Type attribute must all be
// read without an error box.
TEST(ConfigFile, ReadsAFileWrittenByAnotherProgram)
{
    CfgTestEnv env;
    // Logins encrypted with an independent implementation, in document order.
    ReferenceCipher cipher("geheim", true);
    const std::string u1 = cipher.Encrypt("user-one"), p1 = cipher.Encrypt("pw-one");
    // The deleted server's login is encrypted too. The cipher runs on from one value to the next,
    // so every later value depends on it.
    const std::string uDeleted = cipher.Encrypt("gone-user");
    const std::string u3 = cipher.Encrypt("user-three"), p3 = cipher.Encrypt("pw-three");
    WriteFile(env.ProgramDir() + "config.xml",
              "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n" +
                  ConfigText("<ThumbRahmen>False</ThumbRahmen><PH>" + PasswordHash("geheim") +
                                "</PH><Language></Language><Unknown>7</Unknown><ThumbWidth>120</ThumbWidth>",
                            "    <Server Name=\"Old name\" Hostname=\"h1\" Passive=\"True\" UsePassiveMode=\"False\" U=\"" +
                                u1 + "\" P=\"" + p1 +
                                "\" URLMask=\"\">\n"
                                "      <Folders><Folder>Legacy<Folder Name=\"Inner\"/></Folder>"
                                "<Wrapper><Folder Name=\"Wrapped\"/></Wrapper>"
                                "<Folder Name=\"a/b\"><Folder Name=\"LostChild\"/></Folder>"
                                "<Folder Name=\"Sibling\"/></Folders>\n"
                                "    </Server>\n"
                                "    <Server Protocol=\"1\" Description=\"Deleted one\" Deleted=\"1\" U=\"" +
                                uDeleted +
                                "\"/>\n"
                                "    <Server Protocol=\"1\" Description=\"Z sftp\" Name=\"ignored\" Port=\"2222\" U=\"" +
                                u3 + "\" P=\"" + p3 +
                                "\"/>\n"
                                "    <Server Protocol=\"2\" Description=\"Form\" AutoSort=\"jpg=img\" "
                                "AdditionalFormFields='\".a b\",c' FileURLMatchPos=\"3\"/>\n"
                                "    <Server Type=\"1\" Description=\"Typed\"/>\n"));
    MessageBoxRecorder boxes;
    Settings cfg;
    int asked = 0;
    cfg.Master().OnAsk = [&](const std::string&) {
        ++asked;
        return std::optional<std::string>("geheim");
    };
    ASSERT_TRUE(cfg.LoadConfig(false));
    // Neither the unknown setting nor the legacy attributes raise a box; the unknown setting is
    // dropped, so asking for it later throws Error.
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    // The master password is asked for once for the whole file, not once for each server.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cfg.GetSetting(setting::ThumbFrame).AsBool()) << "ThumbRahmen is the old name";
    EXPECT_EQ(cfg.GetSetting(setting::PassHash).AsText(), PasswordHash("geheim")) << "PH is the old name";
    // The text "120" is stored as an Integer, not kept as text.
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).GetType(), SettingValue::Integer);
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 120);
    EXPECT_THROW(cfg.GetSetting("Unknown"), Error);
    ASSERT_EQ(cfg.Servers().Count(), 5);

    // Sorted by description: "Deleted one", "Form", "Old name", "Typed", "Z sftp"; ids in file order.
    auto& old = static_cast<FtpServer&>(ServerAt(cfg, 2));
    // Without a Description attribute the Name attribute supplies it; when both are present, as on
    // "Z sftp", Description wins.
    EXPECT_EQ(old.Description, "Old name");
    EXPECT_EQ(old.ID, 1);
    EXPECT_EQ(old.Kind, ServerKind::Ftp) << "no Protocol attribute means FTP";
    EXPECT_FALSE(old.UsePassiveMode) << "UsePassiveMode wins over Passive";
    EXPECT_EQ(old.Username, "user-one");
    EXPECT_EQ(old.Password, "pw-one");
    EXPECT_EQ(old.URLMask, "") << "an empty mask stays empty";
    std::vector<std::string> paths;
    CollectPaths(old, paths);
    // A Folder without a Name takes its text ("Legacy") and keeps its child. A Folder inside the
    // unknown Wrapper element is kept. A name containing "/" is dropped together with its
    // children, so "LostChild" disappears while the following "Sibling" is still read.
    EXPECT_EQ(paths, (std::vector<std::string> {"Legacy", "Legacy/Inner", "Wrapped", "Sibling"}));

    // The placeholder sorts first and keeps id 2 from its position in the file.
    EXPECT_TRUE(ServerAt(cfg, 0).Deleted);
    EXPECT_EQ(ServerAt(cfg, 0).ID, 2);

    auto& sftp = static_cast<SftpServer&>(ServerAt(cfg, 4));
    EXPECT_EQ(sftp.ID, 3);
    EXPECT_EQ(sftp.Description, "Z sftp");
    EXPECT_EQ(sftp.Port, 2222);
    // An SFTP record with no URLMask attribute gets the default mask, while "Old name" kept its
    // explicitly empty one.
    EXPECT_EQ(sftp.URLMask, "http://$host$dir$file");
    EXPECT_EQ(sftp.Username, "user-three") << "the placeholder's values moved the cipher on";
    EXPECT_EQ(sftp.Password, "pw-three");

    auto& form = static_cast<FormServer&>(ServerAt(cfg, 1));
    EXPECT_EQ(form.AutoSort, std::vector<std::string> {"jpg=img"});
    // AdditionalFormFields is read as comma text, so the quoted ".a b" keeps its space.
    EXPECT_EQ(form.AdditionalFormFields, (std::vector<std::string> {".a b", "c"}));
    EXPECT_EQ(form.FileURLMatchPos, 3);

    // "Typed" has Type="1" and no Protocol; it becomes an SftpServer object, not only a record
    // labelled SFTP.
    EXPECT_EQ(ServerAt(cfg, 3).Kind, ServerKind::Sftp) << "an old Type without Protocol chooses the kind";
    EXPECT_NE(dynamic_cast<SftpServer*>(&ServerAt(cfg, 3)), nullptr);

    // The next save drops the placeholder and the form's rules and writes the empty mask.
    ASSERT_TRUE(cfg.SaveConfig());
    std::string xml = ReadFile(env.ProgramDir() + "config.xml");
    EXPECT_EQ(xml.find("Deleted"), std::string::npos);
    EXPECT_EQ(xml.find("jpg=img"), std::string::npos);
    EXPECT_NE(xml.find("URLMask=\"\""), std::string::npos);
    // The legacy Passive attribute is not written back; only UsePassiveMode remains.
    EXPECT_EQ(xml.find("Passive="), std::string::npos);
    // After the save the placeholder is gone, so four servers remain and are numbered 1 to 4 in
    // list order. "Z sftp", fourth in the sorted list, becomes id 4.
    ASSERT_TRUE(cfg.LoadConfig(true));
    ASSERT_EQ(cfg.Servers().Count(), 4);
    EXPECT_EQ(ServerAt(cfg, 3).ID, 4) << "saved in list order, so numbered in list order";
    // The login still decrypts after being encrypted afresh in the new order.
    EXPECT_EQ(LoginAt(cfg, 3).Username, "user-three");
}

// Two servers with the same user name and password must store different U values.
TEST(ConfigFile, EqualLoginsGiveDifferentStoredValues)
{
    CfgTestEnv env;
    {
        Settings cfg;
        for (const char* d : {"one", "two"}) {
            auto s = CreateServer(ServerKind::Ftp);
            s->Description = d;
            static_cast<FtpServer&>(*s).Username = "same";
            static_cast<FtpServer&>(*s).Password = "same";
            cfg.Servers().Add(std::move(s), false);
        }
        ASSERT_TRUE(cfg.SaveConfig());
    }
    std::string xml = ReadFile(env.ProgramDir() + "config.xml");
    std::vector<std::string> us;
    // Collects every U value: at + 4 skips ` U="`, and the length runs to the next quote.
    for (size_t at = xml.find(" U=\""); at != std::string::npos; at = xml.find(" U=\"", at + 1))
        us.push_back(xml.substr(at + 4, xml.find('"', at + 4) - at - 4));
    ASSERT_EQ(us.size(), 2u);
    EXPECT_NE(us[0], us[1]);
    EXPECT_FALSE(us[0].empty());
}

TEST(ConfigFile, EmptyLoginsAndTheMasterPasswordOperations)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    // Returns the value of the (nth + 1)-th ` name="` attribute, searching on from one past the
    // previous hit. The offset name.size() + 3 covers the space, the '=' and the quote. For
    // example, nth 1 with "U" gives the second server's user name.
    auto attribute = [&](const std::string& xml, const std::string& name, size_t nth) {
        size_t at = 0;
        for (size_t i = 0; i <= nth; ++i) at = xml.find(" " + name + "=\"", at + 1);
        return xml.substr(at + name.size() + 3, xml.find('"', at + name.size() + 3) - at - name.size() - 3);
    };
    std::string plainU;
    {
        Settings cfg;
        auto a = CreateServer(ServerKind::Sftp);
        a->Description = "a";  // no user name, a password
        static_cast<SftpServer&>(*a).Password = "pa";
        cfg.Servers().Add(std::move(a), false);
        auto b = CreateServer(ServerKind::Ftp);
        b->Description = "b";
        static_cast<FtpServer&>(*b).Username = "ub";
        static_cast<FtpServer&>(*b).Password = "pb";
        cfg.Servers().Add(std::move(b), false);
        ASSERT_TRUE(cfg.SaveConfig());
        std::string xml = ReadFile(path);
        // A server with a password but no user name stores an empty U.
        EXPECT_EQ(attribute(xml, "U", 0), "") << xml;
        // Server b's stored user name while no master password is set, kept to compare against
        // later.
        plainU = attribute(xml, "U", 1);

        // Setting a master turns encryption on and stores PasswordHash("m") as PassHash.
        cfg.Master().Set("m");
        EXPECT_TRUE(cfg.Master().LoginsEncrypted);
        EXPECT_EQ(cfg.GetSetting(setting::PassHash).AsText(), PasswordHash("m"));
        ASSERT_TRUE(cfg.SaveConfig());
        EXPECT_NE(attribute(ReadFile(path), "U", 1), plainU) << "another key under another password";
    }
    {
        Settings cfg;
        cfg.Master().OnAsk = [](const std::string&) { return std::optional<std::string>("m"); };
        ASSERT_TRUE(cfg.LoadConfig(false));
        EXPECT_EQ(LoginAt(cfg, 0).Username, "");
        EXPECT_EQ(LoginAt(cfg, 0).Password, "pa");
        EXPECT_EQ(LoginAt(cfg, 1).Username, "ub");
        EXPECT_EQ(LoginAt(cfg, 1).Password, "pb");
        // Drop clears the master password and turns encryption off. The next save leaves out
        // PassHash, and b's U returns to exactly the value saved before any master was set, since
        // the login and its position are unchanged.
        cfg.Master().Drop();
        EXPECT_FALSE(cfg.Master().LoginsEncrypted);
        EXPECT_EQ(cfg.Master().Password, "");
        ASSERT_TRUE(cfg.SaveConfig());
        std::string xml = ReadFile(path);
        EXPECT_EQ(xml.find("PassHash"), std::string::npos);
        EXPECT_EQ(attribute(xml, "U", 1), plainU) << "back under the key of the empty text";
    }
}

TEST(ConfigFile, MasterPasswordStepThroughTheSeam)
{
    CfgTestEnv env;
    {
        Settings cfg;
        cfg.Master().Set("right");
        auto s = CreateServer(ServerKind::Ftp);
        static_cast<FtpServer&>(*s).Username = "user";
        cfg.Servers().Add(std::move(s), false);
        ASSERT_TRUE(cfg.SaveConfig());
    }
    struct Case {
        std::vector<std::optional<std::string>> answers;
        bool locked;
        int wrongBoxes;
    };
    // Each case lists what OnAsk answers in turn, where nullopt cancels. wrongBoxes is how many
    // "Wrong password" boxes should appear.
    const std::vector<Case> cases = {
        {{"right"}, false, 0},
        {{"wrong", "right"}, false, 1},
        {{std::nullopt}, true, 0},
        {{"wrong", std::nullopt}, true, 1},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder boxes;
        Settings cfg;
        std::vector<std::string> shown;
        size_t next = 0;
        // at() throws if the question is asked more often than the case has answers, so an extra
        // question fails the test loudly.
        cfg.Master().OnAsk = [&](const std::string& text) {
            shown.push_back(text);
            return c.answers.at(next++);
        };
        ASSERT_TRUE(cfg.LoadConfig(false));
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(cfg.Master().LoginsLocked, c.locked);
        EXPECT_TRUE(cfg.Master().LoginsEncrypted);
        // While locked, the user name reads empty and StoredU keeps the encrypted text; once
        // unlocked, StoredU is cleared.
        EXPECT_EQ(LoginAt(cfg, 0).Username, c.locked ? "" : "user");
        EXPECT_EQ(LoginAt(cfg, 0).StoredU.empty(), !c.locked);
        EXPECT_EQ(static_cast<int>(boxes.texts.size()), c.wrongBoxes);
        for (const auto& t : boxes.texts) EXPECT_EQ(t, "Wrong password, please try again.");
        // The first question opens with an empty box; after a wrong answer the box shows the text
        // entered before.
        EXPECT_EQ(shown[0], "");
        if (shown.size() > 1) {
            EXPECT_EQ(shown[1], "wrong") << "the entered text stays in the box";
        }
    }
}

// After a cancel the logins stay locked, and a save must write them back exactly as they were
// read. A forced reload later asks again and unlocks them.
TEST(ConfigFile, LockedLoginsAreWrittenBackUnchangedAndUnlockLater)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    {
        Settings cfg;
        cfg.Master().Set("pw");
        auto s = CreateServer(ServerKind::Sftp);
        static_cast<SftpServer&>(*s).Username = "user";
        static_cast<SftpServer&>(*s).Password = "pass";
        cfg.Servers().Add(std::move(s), false);
        ASSERT_TRUE(cfg.SaveConfig());
    }
    const std::string before = ReadFile(path);
    Settings cfg;
    bool answer = false;
    cfg.Master().OnAsk = [&](const std::string&) {
        return answer ? std::optional<std::string>("pw") : std::nullopt;
    };
    ASSERT_TRUE(cfg.LoadConfig(false));
    ASSERT_TRUE(cfg.Master().LoginsLocked);
    // A locked load keeps no master password in memory.
    EXPECT_EQ(cfg.Master().Password, "");
    cfg.Set(setting::TransferType, 2);
    ASSERT_TRUE(cfg.SaveConfig());
    std::string after = ReadFile(path);
    // Takes everything from the first U attribute to the end of the file, so the whole server
    // section is compared, not only one value.
    auto uOf = [](const std::string& xml) { return xml.substr(xml.find(" U=\"")); };
    EXPECT_EQ(uOf(after), uOf(before));
    EXPECT_NE(after.find("<TransferType>2</TransferType>"), std::string::npos);

    // "Load encrypted settings": a forced reload asks again.
    answer = true;
    // Even though the file is unchanged, the forced reload asks the question again and this time
    // receives the password.
    ASSERT_TRUE(cfg.LoadConfig(true));
    EXPECT_FALSE(cfg.Master().LoginsLocked);
    EXPECT_EQ(LoginAt(cfg, 0).Username, "user");
    EXPECT_EQ(LoginAt(cfg, 0).Password, "pass");
}

// A hand-written server element for the fixtures below: kind, description, login (empty for
// none), deleted or not. The logins are encrypted in document order by an independent cipher.
struct HandServer {
    // 0 is FTP, 1 is SFTP and 2 is a form, which carries no login.
    int protocol;
    std::string description;
    std::string username, password;
    // Written as Deleted="1", which marks the element as a placeholder.
    bool deleted = false;
};

std::string HandWrittenServers(const std::vector<HandServer>& servers, const std::string& masterPassword)
{
    ReferenceCipher cipher(masterPassword, true);
    std::string xml;
    for (const HandServer& s : servers) {
        xml += "<Server Protocol=\"" + std::to_string(s.protocol) + "\" Description=\"" + s.description + "\"";
        if (s.deleted) xml += " Deleted=\"1\"";
        // Form elements get no U or P attributes, so they do not move the cipher on. Deleted
        // elements do get them.
        if (s.protocol != 2) {
            // One after the other: the register runs on from the user name to the password.
            const std::string u = cipher.Encrypt(s.username);
            const std::string p = cipher.Encrypt(s.password);
            xml += " U=\"" + u + "\" P=\"" + p + "\"";
        }
        xml += "/>\n";
    }
    return xml;
}

// Each case puts placeholders or an unsorted order among the elements. The logins are loaded
// locked, saved twice, and must then unlock to the original values.
TEST(ConfigFile, SavesWhileLockedNeverChangeWhatALoginDecryptsTo)
{
    struct Case {
        std::string name;
        std::vector<HandServer> servers;
    };
    const std::vector<Case> cases = {
        {"a deleted entry with a login comes first",
         {{0, "gone", "gone-user-0123456789", "gone-password", true},
          {0, "zeta", "zeta-user-0123456789", "zeta-pw"},
          {2, "form", "", ""},
          {1, "alpha", "alpha-user-0123456789", "alpha-pw"},
          {0, "middle", "", ""}}},
        {"not in sorted order (written under another locale)",
         {{0, "alpha", "first-user-0123456789", "first-pw"}, {1, "Beta", "second-user-0123456789", "second-pw"}}},
        {"a deleted entry between two others",
         {{1, "b", "user-b-0123456789", "pw-b"},
          {1, "c", "user-deleted-0123456789", "pw-deleted", true},
          {0, "a", "user-a-0123456789", "pw-a"}}},
    };
    for (const Case& c : cases) {
        CfgTestEnv env;
        const std::string path = env.ProgramDir() + "config.xml";
        WriteFile(path, ConfigText("<PassHash>" + PasswordHash("pw") + "</PassHash>", HandWrittenServers(c.servers, "pw")));
        {
            // Cancel at the question: the logins stay locked; two saves as the menu makes them.
            Settings cfg;
            // An empty optional cancels the question, so the logins stay locked.
            cfg.Master().OnAsk = [](const std::string&) { return std::optional<std::string>(); };
            ASSERT_TRUE(cfg.LoadConfig(false)) << c.name;
            ASSERT_TRUE(cfg.Master().LoginsLocked) << c.name;
            cfg.Set(setting::TransferType, 1);
            ASSERT_TRUE(cfg.SaveConfig()) << c.name;
            // The forced reload between the two saves also cancels, so the second save starts from
            // the file the first one wrote while locked.
            ASSERT_TRUE(cfg.LoadConfig(true)) << c.name;
            ASSERT_TRUE(cfg.SaveConfig()) << c.name;
        }
        Settings cfg;
        // With the password set before the load, the logins are unlocked on reading and no box
        // appears.
        cfg.Master().Password = "pw";
        MessageBoxRecorder boxes;
        ASSERT_TRUE(cfg.LoadConfig(false)) << c.name;
        ASSERT_FALSE(cfg.Master().LoginsLocked) << c.name;
        EXPECT_TRUE(boxes.texts.empty()) << c.name;
        EXPECT_EQ(cfg.GetSetting(setting::TransferType).AsInt(), 1) << c.name;
        int listed = 0;
        for (const HandServer& s : c.servers) {
            if (s.deleted) continue;
            ++listed;
            const ServerRecord* found = nullptr;
            for (const auto& item : cfg.Servers()) {
                auto& record = static_cast<const ServerRecord&>(*item);
                // Only live records are matched; if two share a description, the last match wins.
                if (!record.Deleted && record.Description == s.description) found = &record;
            }
            ASSERT_NE(found, nullptr) << c.name << ": " << s.description;
            // Form records have no login, so only their presence is checked.
            if (auto* login = dynamic_cast<const ServerWithLogin*>(found)) {
                EXPECT_EQ(login->Username, s.username) << c.name << ": " << s.description;
                EXPECT_EQ(login->Password, s.password) << c.name << ": " << s.description;
            }
        }
        int live = 0;
        // Placeholders must not have survived the locked saves as live records.
        for (const auto& item : cfg.Servers()) live += !static_cast<const ServerRecord&>(*item).Deleted;
        EXPECT_EQ(live, listed) << c.name;

        // Unlocked, the next save encrypts afresh in list order and the placeholders go.
        ASSERT_TRUE(cfg.SaveConfig());
        EXPECT_EQ(ReadFile(path).find("Deleted"), std::string::npos) << c.name;
        ASSERT_TRUE(cfg.LoadConfig(true));
        // After the reload the count equals the live servers, so no placeholder remains.
        EXPECT_EQ(cfg.Servers().Count(), listed) << c.name;
    }
}

TEST(ConfigFile, TheDefaultServerStaysTheSameServerAcrossASave)
{
    // File order is not the list's order, and a placeholder sits among the elements.
    const std::vector<HandServer> servers = {{0, "vsftpd", "u1", "p1"},
                                             {2, "form", "", ""},
                                             {0, "old", "u-old", "p-old", true},
                                             {1, "psftp", "u3", "p3"},
                                             {0, "another", "", ""}};
    // Every live server is chosen as the default in turn, once with the logins unlocked and once
    // locked.
    for (bool locked : {false, true}) {
        for (const std::string chosen : {"vsftpd", "form", "psftp", "another"}) {
            const std::string what = chosen + (locked ? ", locked" : ", unlocked");
            CfgTestEnv env;
            WriteFile(env.ProgramDir() + "config.xml",
                      ConfigText("<PassHash>" + PasswordHash("pw") + "</PassHash>", HandWrittenServers(servers, "pw")));
            {
                Settings cfg;
                // An empty preset password leaves the logins locked.
                cfg.Master().Password = locked ? "" : "pw";
                ASSERT_TRUE(cfg.LoadConfig(false));
                ASSERT_EQ(cfg.Master().LoginsLocked, locked);
                // The id comes from this run's numbering, which still counts the placeholder in
                // the third element.
                int32_t id = 0;
                for (const auto& item : cfg.Servers()) {
                    auto& record = static_cast<const ServerRecord&>(*item);
                    if (record.Description == chosen) id = record.ID;
                }
                cfg.Set(setting::DefaultServer, id);
                cfg.Set(setting::TransferType, 1);
                ASSERT_TRUE(cfg.SaveConfig()) << what;
                // Saving renumbers the file but not the running list, so the setting still holds
                // this run's id.
                EXPECT_EQ(cfg.GetSetting(setting::DefaultServer).AsInt(), id) << what << ": this run keeps its ids";
            }
            Settings cfg;
            cfg.Master().Password = "pw";
            ASSERT_TRUE(cfg.LoadConfig(false)) << what;
            // A fresh load resolves the default to the same description, which shows the save
            // wrote the default under the new numbering.
            EXPECT_EQ(cfg.Servers().Current().Description, chosen) << what;
            EXPECT_FALSE(cfg.Servers().Current().Deleted) << what;
        }
    }
}

// Deleting one element by hand garbles only the first sixteen bytes of the next login's
// decryption. The rest of that user name and all of its password decrypt correctly.
TEST(ConfigFile, ARemovedElementGarblesTheNextSixteenBytesOnly)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    {
        Settings cfg;
        const std::vector<std::pair<std::string, std::string>> logins = {
            {"first", "p1"}, {"second-login", "p2"}, {"third-user-0123456789", "third-password"}};
        for (size_t i = 0; i < logins.size(); ++i) {
            auto s = CreateServer(ServerKind::Ftp);
            s->Description = std::to_string(i);
            static_cast<FtpServer&>(*s).Username = logins[i].first;
            static_cast<FtpServer&>(*s).Password = logins[i].second;
            cfg.Servers().Add(std::move(s), false);
        }
        ASSERT_TRUE(cfg.SaveConfig());
    }
    std::string xml = ReadFile(path);
    // The element of the server described as "1", the second of the three; it runs up to the start
    // of the next Server element.
    size_t from = xml.find("<Server Protocol=\"0\" Description=\"1\"");
    size_t to = xml.find("<Server", from + 1);
    ASSERT_NE(from, std::string::npos);
    xml.erase(from, to - from);
    WriteFile(path, xml);

    Settings cfg;
    ASSERT_TRUE(cfg.LoadConfig(false));
    ASSERT_EQ(cfg.Servers().Count(), 2);
    EXPECT_EQ(LoginAt(cfg, 0).Username, "first");
    const std::string third = LoginAt(cfg, 1).Username;
    // "third-user-0123456789" has 21 bytes. The first sixteen come out wrong and the last five,
    // "56789", come out right.
    ASSERT_EQ(third.size(), 21u);
    EXPECT_NE(third.substr(0, 16), "third-user-01234");
    EXPECT_EQ(third.substr(16), "56789");
    // The password comes after the garbled stretch, so it decrypts intact.
    EXPECT_EQ(LoginAt(cfg, 1).Password, "third-password");
}

// U="**" cannot be decrypted. One box names the server by its index in the file and by its
// description. The record is still kept with its other attributes and an empty user name, and
// reading continues with the next server.
TEST(ConfigFile, ADecryptionErrorIsReportedAndReadingGoesOn)
{
    CfgTestEnv env;
    WriteFile(env.ProgramDir() + "config.xml",
              ConfigText("", "<Server Description=\"Bad\" Hostname=\"kept\" U=\"**\"/><Server Description=\"Next\"/>"));
    MessageBoxRecorder boxes;
    Settings cfg;
    ASSERT_TRUE(cfg.LoadConfig(false));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("Unexpected error while decrypting login information for server #0, Bad:\r\n", 0),
              0u)
        << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("\r\n\r\nUsernames and passwords not loaded.\r\n\r\nPlease contact "),
              std::string::npos);
    ASSERT_EQ(cfg.Servers().Count(), 2);
    EXPECT_EQ(LoginAt(cfg, 0).Hostname, "kept");
    EXPECT_EQ(LoginAt(cfg, 0).Username, "");
}

TEST(ConfigFile, DefaultServerIsCorrected)
{
    struct Case {
        std::string defaultServer;
        int expected;
    };
    // Elements: id 1, id 2 (a placeholder), id 3.
    const std::string servers =
        "<Server Description=\"a\"/><Server Description=\"b\" Deleted=\"\"/><Server Description=\"c\"/>";
    // A default that names no live server becomes 1, the first element's id: 7 is beyond the list,
    // -1 and 0 are out of range, and 2 is the placeholder. Only 3 is kept.
    for (const Case& c : std::vector<Case> {{"7", 1}, {"-1", 1}, {"3", 3}, {"2", 1}, {"0", 1}}) {
        CfgTestEnv env;
        WriteFile(env.ProgramDir() + "config.xml",
                  ConfigText("<DefaultServer>" + c.defaultServer + "</DefaultServer>", servers));
        Settings cfg;
        ASSERT_TRUE(cfg.LoadConfig(false));
        EXPECT_EQ(cfg.GetSetting(setting::DefaultServer).AsInt(), c.expected) << c.defaultServer;
        // The setting and the list's CurrentId are corrected together.
        EXPECT_EQ(cfg.Servers().CurrentId, c.expected) << c.defaultServer;
    }
}

TEST(ConfigFile, IdsCountPlaceholdersUntilTheNextSave)
{
    CfgTestEnv env;
    WriteFile(env.ProgramDir() + "config.xml",
              ConfigText("", "<Server Description=\"A\"/><Server Description=\"B\" Deleted=\"x\"/>"
                            "<Server Description=\"C\"/>"));
    Settings cfg;
    ASSERT_TRUE(cfg.LoadConfig(false));
    EXPECT_EQ(cfg.Servers().FindById(1)->Description, "A");
    // The placeholder can be found by its id but holds no folder tree.
    EXPECT_TRUE(cfg.Servers().FindById(2)->Deleted);
    EXPECT_EQ(cfg.Servers().FindById(2)->Children, nullptr);
    EXPECT_EQ(cfg.Servers().FindById(3)->Description, "C");
    auto d = CreateServer(ServerKind::Ftp);
    d->Description = "D";
    // A new server gets the id after the highest one, and the placeholder's id still counts.
    EXPECT_EQ(cfg.Servers().Add(std::move(d), false), 4);
    ASSERT_TRUE(cfg.SaveConfig());
    ASSERT_TRUE(cfg.LoadConfig(true));
    EXPECT_EQ(cfg.Servers().Count(), 3);
    // After a save and a reload the placeholder is gone, so C moves from id 3 to 2 and D from 4 to
    // 3.
    EXPECT_EQ(cfg.Servers().FindById(2)->Description, "C");
    EXPECT_EQ(cfg.Servers().FindById(3)->Description, "D");
}

TEST(ConfigFile, TypeNeverContradictsTheKind)
{
    CfgTestEnv env;
    WriteFile(env.ProgramDir() + "config.xml",
              ConfigText("", "<Server Protocol=\"0\" Type=\"2\" Description=\"a\"/><Server Type=\"2\" Description=\"b\"/>"
                            "<Server Type=\"9\" Description=\"c\"/>"));
    MessageBoxRecorder boxes;
    Settings cfg;
    ASSERT_TRUE(cfg.LoadConfig(false));
    ASSERT_EQ(cfg.Servers().Count(), 2);
    EXPECT_EQ(ServerAt(cfg, 0).Kind, ServerKind::Ftp) << "Protocol chose an FTP record";
    EXPECT_NE(dynamic_cast<FtpServer*>(&ServerAt(cfg, 0)), nullptr);
    EXPECT_EQ(ServerAt(cfg, 1).Kind, ServerKind::Form);
    EXPECT_NE(dynamic_cast<FormServer*>(&ServerAt(cfg, 1)), nullptr);
    EXPECT_EQ(boxes.texts.size(), 1u) << "an unknown kind is an error";
}

// A file whose times are at the epoch is still read on the first load; the second load sees it
// unchanged and returns false.
TEST(ConfigFile, AFileDatedAtTheEpochIsStillReadAtFirst)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    WriteFile(path, ConfigText("<ThumbWidth>1</ThumbWidth>", ""));
    struct timespec epoch[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), epoch, 0), 0);
    Settings cfg;
    EXPECT_TRUE(cfg.LoadConfig(false));
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 1);
    EXPECT_FALSE(cfg.LoadConfig(false));
}

TEST(ConfigFile, AnUnchangedFileIsReadOnce)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    WriteFile(path, ConfigText("<ThumbWidth>1</ThumbWidth>", ""));
    Settings cfg;
    EXPECT_TRUE(cfg.LoadConfig(false));
    cfg.Set(setting::ThumbWidth, 99);
    // An unchanged file is not read again, so the value set in memory survives.
    EXPECT_FALSE(cfg.LoadConfig(false));
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 99) << "nothing was read";
    // Passing true forces a read, whatever the file's date.
    EXPECT_TRUE(cfg.LoadConfig(true));
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 1);

    WriteFile(path, ConfigText("<ThumbWidth>2</ThumbWidth>", ""));
    // A modification time five seconds later makes the unforced load read the file again.
    Touch(path, 5);
    EXPECT_TRUE(cfg.LoadConfig(false)) << "a newer file is read again";
    EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), 2);
    WriteFile(path, ConfigText("<ThumbWidth>3</ThumbWidth>", ""));
    // A file dated earlier than the one last read is skipped, even though its content changed.
    Touch(path, -5);
    EXPECT_FALSE(cfg.LoadConfig(false)) << "an older file is not";
}

TEST(ConfigFile, NoFileAnywhereChangesNothingAndProgramDirIsTheFallback)
{
    CfgTestEnv env;
    // The user registry points the configuration directory at env/conf, which does not exist yet.
    env.WriteUserRegistry("ConfigDir=" + env / "conf" + "\n");
    Settings cfg;
    cfg.Servers().CurrentId = 5;
    // With no file in either place the load returns false and leaves CurrentId and the default
    // server as they were.
    EXPECT_FALSE(cfg.LoadConfig(true));
    EXPECT_EQ(cfg.Servers().CurrentId, 5);
    EXPECT_EQ(cfg.GetSetting(setting::DefaultServer).AsInt(), 0);

    WriteFile(env.ProgramDir() + "config.xml", ConfigText("<ThumbHeight>5</ThumbHeight>", ""));
    // The program directory's file is read when the configured directory has none.
    EXPECT_TRUE(cfg.LoadConfig(false));
    EXPECT_EQ(cfg.GetSetting(setting::ThumbHeight).AsInt(), 5);
    // The save goes to the configured directory and creates it; a single missing level is enough
    // for that.
    ASSERT_TRUE(cfg.SaveConfig()) << "the configuration directory is made (one level)";
    EXPECT_TRUE(std::filesystem::exists(env / "conf/config.xml"));

    // With two missing levels the save throws Error instead of returning false.
    cfg.SetConfigDir(env / "no/such/parent");
    EXPECT_THROW(cfg.SaveConfig(), Error);
}

TEST(ConfigFile, ABrokenFileKeepsWhatWasReadAndACopy)
{
    struct Case {
        std::string name, file;
        int thumbWidth;  // -1: the default
        int servers;
    };
    const std::vector<Case> cases = {
        {"not XML", "<Cobaltern><Settings><ThumbWidth>5</ThumbWidth></Settings><Servers>", 300, 0},
        {"empty file", "", 300, 0},
        {"bad port", ConfigText("<ThumbWidth>5</ThumbWidth>",
                               "<Server Description=\"ok\"/><Server Description=\"bad\" Port=\"x\"/>"
                               "<Server Description=\"after\"/>"),
         5, 1},
        {"unknown protocol", ConfigText("<ThumbWidth>6</ThumbWidth>",
                                       "<Server Description=\"ok\"/><Server Protocol=\"5\"/><Server/>"),
         6, 1},
        {"bad setting", ConfigText("<ThumbWidth>7</ThumbWidth><ThumbHeight>x</ThumbHeight><ThumbQuality>1</ThumbQuality>",
                                  "<Server/>"),
         7, 0},
    };
    for (const Case& c : cases) {
        CfgTestEnv env;
        const std::string path = env.ProgramDir() + "config.xml";
        WriteFile(path, c.file);
        MessageBoxRecorder boxes;
        Settings cfg;
        // Even a broken file counts as read, so the load returns true.
        EXPECT_TRUE(cfg.LoadConfig(false)) << c.name;
        ASSERT_EQ(boxes.texts.size(), 1u) << c.name;
        EXPECT_EQ(boxes.texts[0].rfind("The configuration file contains errors. Reverting back to defaults.\r\n\r\n"
                                       "If you did not edit this file manually, please contact ",
                                       0),
                  0u)
            << boxes.texts[0];
        // The box names the copy at path + ".broken", which holds the broken file byte for byte.
        EXPECT_NE(boxes.texts[0].find(path + ".broken"), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(ReadFile(path + ".broken"), c.file);
        // What was read before the error keeps its value. In "bad setting", ThumbWidth 7 was read,
        // ThumbHeight "x" stops the reading, and ThumbQuality keeps its default of 90 instead of
        // 1. In the server cases, only "ok" before the faulty element is kept.
        EXPECT_EQ(cfg.GetSetting(setting::ThumbWidth).AsInt(), c.thumbWidth) << c.name;
        EXPECT_EQ(cfg.GetSetting(setting::ThumbQuality).AsInt(), 90) << c.name << ": settings after the failure keep theirs";
        EXPECT_EQ(cfg.Servers().Count(), c.servers) << c.name;
        EXPECT_EQ(cfg.Servers().CurrentId, 1);
        // The same broken file is neither read nor reported a second time.
        EXPECT_FALSE(cfg.LoadConfig(false)) << c.name << ": the same broken file is not read again";
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
}

TEST(ConfigFile, AFailedSaveLeavesTheOldFileIntact)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    Settings cfg;
    ASSERT_TRUE(cfg.SaveConfig());
    const std::string before = ReadFile(path);
    // Fifty servers make the new file larger than the old one, so it runs into the size limit set
    // below.
    for (int i = 0; i < 50; ++i) {
        auto s = CreateServer(ServerKind::Ftp);
        s->Description = "server " + std::to_string(i);
        cfg.Servers().Add(std::move(s), false);
    }
    // A file size limit below the new file's size stands for a full disk.
    struct sigaction ignore {}, previous {};
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the
    // process.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The limit sits just above the old file's size, so the larger file cannot be written in full.
    small.rlim_cur = before.size() + 10;
    setrlimit(RLIMIT_FSIZE, &small);
    MessageBoxRecorder boxes;
    bool saved = cfg.SaveConfig();
    // The limit and the signal handler are restored before any check, so a failed expectation
    // cannot leave them in place for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(saved);
    // The old file is left byte for byte as it was.
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("Configuration can not be saved. Your configuration file or your configuration "
                                   "directory (" +
                                       env.ProgramDir() + ") may not be writable.",
                                   0),
              0u)
        << boxes.texts[0];
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(env.ProgramDir())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string> {"config.xml"}) << "no temporary file stays behind";
    // With the limit lifted, the same Settings saves again without anything else needing to
    // change.
    EXPECT_TRUE(cfg.SaveConfig()) << "the next save tries again";
}

TEST(ConfigFile, ASaveIsRefusedWhereWritingTheFileWouldBe)
{
    struct Case {
        std::string name;
        mode_t fileMode, dirMode;
    };
    // A read-only file, a file nobody can read, and a directory without write permission must each
    // make the save fail.
    const std::vector<Case> cases = {
        {"read-only file", 0444, 0700}, {"unreadable file", 0, 0700}, {"unwritable directory", 0600, 0500}};
    const std::string original = ConfigText("<ThumbWidth>5</ThumbWidth>", "<Server Description=\"kept\"/>");
    for (const Case& c : cases) {
        CfgTestEnv env;
        const std::string path = env.ProgramDir() + "config.xml";
        WriteFile(path, original);
        AsOrdinaryUser(env.Root(), [&] {
            ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
            ASSERT_EQ(chmod(env.ProgramDir().c_str(), c.dirMode), 0);
            MessageBoxRecorder boxes;
            Settings cfg;
            // Loading the unreadable file throws Error; it is caught so the save can still be
            // tried.
            try {
                cfg.LoadConfig(false);
            } catch (const Error&) {
                // The unreadable file: the start says "Cannot read" and goes on with defaults.
            }
            cfg.Set(setting::TransferType, 1);
            EXPECT_FALSE(cfg.SaveConfig()) << c.name;
            ASSERT_EQ(boxes.texts.size(), 1u) << c.name;
            EXPECT_EQ(boxes.texts[0].rfind("Configuration can not be saved. Your configuration file or your "
                                           "configuration directory (" +
                                               env.ProgramDir() + ") may not be writable.",
                                           0),
                      0u)
                << boxes.texts[0];
            // The box includes the system's text for EACCES.
            EXPECT_NE(boxes.texts[0].find(std::strerror(EACCES)), std::string::npos)
                << c.name << ": the system's reason is given: " << boxes.texts[0];
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // The failed save leaves the file's mode as it was, not only its content.
            EXPECT_EQ(st.st_mode & 07777, c.fileMode) << c.name;
        });
        EXPECT_EQ(ReadFile(path), original) << c.name;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(env.ProgramDir())) left.push_back(e.path().filename());
        // No temporary file remains next to the configuration.
        EXPECT_EQ(left, std::vector<std::string> {"config.xml"}) << c.name;
    }
}

TEST(ConfigFile, ASaveWritesThroughALinkAndKeepsTheFilesMode)
{
    CfgTestEnv env;
    const std::string target = env / "real/config.xml";
    WriteFile(target, ConfigText("", "<Server Description=\"linked\"/>"));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string link = env.ProgramDir() + "config.xml";
    // A relative link in the program directory points to the real file one level up.
    ASSERT_EQ(symlink("../real/config.xml", link.c_str()), 0);
    AsOrdinaryUser(env.Root(), [&] {
        Settings cfg;
        ASSERT_TRUE(cfg.LoadConfig(false));
        cfg.Set(setting::TransferType, 2);
        EXPECT_TRUE(cfg.SaveConfig());
    });
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    // The save replaces the target's content, not the link itself.
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(std::filesystem::read_symlink(link), "../real/config.xml");
    const std::string written = ReadFile(target);
    EXPECT_NE(written.find("<TransferType>2</TransferType>"), std::string::npos) << written;
    EXPECT_NE(written.find("Description=\"linked\""), std::string::npos) << written;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The target keeps its mode of 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env / "real"), {}), 1) << "no temporary file left";
}

// After a good load, a file that has become unreadable makes the forced reload throw Error and
// leaves the one loaded server in place.
TEST(ConfigFile, AnUnreadableFileIsAnErrorThatChangesNothing)
{
    CfgTestEnv env;
    const std::string path = env.ProgramDir() + "config.xml";
    WriteFile(path, ConfigText("", "<Server/>"));
    AsOrdinaryUser(env.Root(), [&] {
        Settings cfg;
        ASSERT_TRUE(cfg.LoadConfig(false));
        chmod(path.c_str(), 0);
        EXPECT_THROW(cfg.LoadConfig(true), Error);
        EXPECT_EQ(cfg.Servers().Count(), 1);
    });
}

TEST(ConfigFile, DeeplyNestedFoldersAreAConfigurationErrorNotACrash)
{
    // Builds depth opening tags followed by depth closing tags.
    auto nested = [](const std::string& open, const std::string& close, int depth) {
        std::string xml;
        xml.reserve(static_cast<size_t>(depth) * (open.size() + close.size()));
        for (int i = 0; i < depth; ++i) xml += open;
        for (int i = 0; i < depth; ++i) xml += close;
        return xml;
    };
    struct Case {
        std::string name, folders;
        int servers;      // read in all
        int depth;        // of the first server's tree; -1: it was not read
        bool error;
    };
    // 257 nested folders exceed the limit, so the deep server and everything after it are lost,
    // leaving only "before". 256 levels load in full. Unknown wrapper elements do not count toward
    // the depth. Nameless folders below the dropped "a/b" are skipped without any error and leave
    // a tree of depth 0.
    const std::vector<Case> cases = {
        {"40,000 folders", nested("<Folder Name=\"f\">", "</Folder>", 40000), 1, -1, true},
        {"one level too deep", nested("<Folder Name=\"f\">", "</Folder>", 257), 1, -1, true},
        {"as deep as allowed", nested("<Folder Name=\"f\">", "</Folder>", 256), 3, 256, false},
        {"40,000 wrappers around one folder", nested("<W>", "</W>", 40000) + "<Folder Name=\"x\"/>", 3, 1, false},
        {"40,000 levels below a dropped folder", "<Folder Name=\"a/b\">" + nested("<Folder>", "</Folder>", 40000) +
                                                     "</Folder>", 3, 0, false},
    };
    for (const Case& c : cases) {
        CfgTestEnv env;
        WriteFile(env.ProgramDir() + "config.xml",
                  ConfigText("", "<Server Description=\"before\"/><Server Description=\"deep\"><Folders>" + c.folders +
                                    "</Folders></Server><Server Description=\"after\"/>"));
        MessageBoxRecorder boxes;
        Settings cfg;
        ASSERT_TRUE(cfg.LoadConfig(false)) << c.name;
        ASSERT_EQ(boxes.texts.size(), c.error ? 1u : 0u) << c.name;
        if (c.error) {
            EXPECT_EQ(boxes.texts[0].rfind("The configuration file contains errors.", 0), 0u) << c.name;
            EXPECT_NE(boxes.texts[0].find("nested deeper than 256 levels"), std::string::npos) << boxes.texts[0];
        }
        EXPECT_EQ(cfg.Servers().Count(), c.servers) << c.name;
        // Id 2 is the "deep" server in file order.
        const ServerRecord* deep = cfg.Servers().FindById(2);
        ASSERT_EQ(deep != nullptr, c.depth >= 0) << c.name;
        if (!deep) continue;
        int depth = 0;
        // Counts the levels by following each node's first child down to a leaf.
        for (const FolderNode* node = deep; node->ChildCount() > 0; node = node->ChildAt(0)) ++depth;
        EXPECT_EQ(depth, c.depth) << c.name;
        // What loads also saves and loads again.
        ASSERT_TRUE(cfg.SaveConfig()) << c.name;
        ASSERT_TRUE(cfg.LoadConfig(true)) << c.name;
        EXPECT_EQ(boxes.texts.size(), 0u) << c.name;
    }
}

TEST(ConfigFile, SettingElements)
{
    CfgTestEnv env;
    WriteFile(env.ProgramDir() + "config.xml",
              ConfigText("<Language/><ThumbName>  spaced  </ThumbName><AutoUpdate>false</AutoUpdate>", ""));
    Settings cfg;
    cfg.Set(setting::Language, "fr");
    ASSERT_TRUE(cfg.LoadConfig(false));
    // The text with its spaces is kept as written, and "false" in lower case reads as false.
    EXPECT_EQ(cfg.GetSetting(setting::Language).AsText(), "fr") << "an empty element keeps the current value";
    EXPECT_EQ(cfg.GetSetting(setting::ThumbName).AsText(), "  spaced  ");
    EXPECT_FALSE(cfg.GetSetting(setting::AutoUpdate).AsBool());
    ASSERT_TRUE(cfg.SaveConfig());
    // Booleans are written as "False" or "True" whatever case they were read in.
    EXPECT_NE(ReadFile(env.ProgramDir() + "config.xml").find("<AutoUpdate>False</AutoUpdate>"), std::string::npos);

    WriteFile(env.ProgramDir() + "config.xml", ConfigText("<Language><x/></Language>", ""));
    MessageBoxRecorder boxes;
    ASSERT_TRUE(cfg.LoadConfig(true));
    // A setting element that contains child elements is a configuration error, shown in one box.
    EXPECT_EQ(boxes.texts.size(), 1u) << "a setting that holds elements is an error";
}

TEST(CommaText, WritingAndReading)
{
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
    // Items are quoted when they contain a space, comma, quote or tab, and quotes inside are
    // doubled. An empty list gives the empty text. A single empty item is written as "", but an
    // empty item beside others is left bare, as in "a," and ",a". Non-ASCII text is not quoted.
    for (const Case& c : std::vector<Case> {
             {{".cgi", ".pl", ".sh"}, ".cgi,.pl,.sh"},
             {{}, ""},
             {{""}, "\"\""},
             {{"a b", "c,d", "e\"f", "g\th", "plain"}, "\"a b\",\"c,d\",\"e\"\"f\",\"g\th\",plain"},
             {{"a", ""}, "a,"},
             {{"", "a"}, ",a"},
             {{"ä=ö"}, "ä=ö"},
         }) {
        EXPECT_EQ(CommaText(c.lines), c.text);
        EXPECT_EQ(ParseCommaText(c.text), c.lines) << c.text;
    }
    struct Read {
        std::string text;
        std::vector<std::string> lines;
    };
    // When reading, spaces separate unquoted items and are trimmed, so "a b" gives two items. A
    // quoted item ends at its closing quote. A trailing empty item after "a, " is dropped,
    // although "a," keeps one. An unclosed quote runs to the end, and reading stops at a NUL byte.
    for (const Read& r : std::vector<Read> {
             {"\".cgi\",\".pl\",\".sh\"", {".cgi", ".pl", ".sh"}},
             {"  a ,  b  ", {"a", "b"}},
             {"a b", {"a", "b"}},
             {"\"a\"b", {"a", "b"}},
             {"a, ", {"a"}},
             {"\"open", {"open"}},
             {std::string("a\0b", 3), {"a"}},
         })
        EXPECT_EQ(ParseCommaText(r.text), r.lines) << r.text;
}
