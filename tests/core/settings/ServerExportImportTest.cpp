/*
 * Tests the export of servers to an XML file and their import into another store. Export works on
 * copies chosen by id, writes logins in the clear or not at all, and leaves the file readable by
 * its owner only. Import refuses a bad file before adding any of its servers, assigns new ids and
 * asks when a locked store would lose logins. It then saves the configuration and takes the
 * servers out again when that save fails. Refused files leave the store, the message boxes and the
 * config file untouched.
 */
#include "core/platform/Error.h"
#include "core/settings/ServerExport.h"
#include "core/settings/ServerImport.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/ServerRecords.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// These are the ids of the servers the export offers, in list order.
std::vector<int32_t> AllIds(const Settings& cfg)
{
    std::vector<int32_t> ids;
    for (const ServerRecord* s : ExportableServers(cfg)) ids.push_back(s->ID);
    return ids;
}

// Exports the servers with the given ids from the store to the file.
void Export(Settings& cfg, const std::vector<int32_t>& ids, bool logins, const std::string& path)
{
    // ExportCopies picks the records and WriteExportFile writes them; logins decides whether
    // usernames and passwords go into the file.
    auto copies = ExportCopies(cfg, ids);
    WriteExportFile(cfg, *copies, logins, path);
}

// Every attribute name used on "Server" elements of the file.
std::set<std::string> ServerAttributes(const std::string& path)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.c_str()));
    std::set<std::string> names;
    // Only direct Server children of CobalternExport/Servers are inspected; nested Folder elements
    // are not looked at.
    for (pugi::xml_node server : doc.child("CobalternExport").child("Servers").children("Server"))
        for (pugi::xml_attribute a : server.attributes()) names.insert(a.name());
    return names;
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The 07777 mask keeps the setuid, setgid and sticky bits too, so any extra bit would fail the
    // 0600 checks.
    return st.st_mode & 07777;
}

std::string ExportFile(const std::string& servers)
{
    // Wraps server lines in the root and Servers elements that a written export begins with, as
    // the first export test checks.
    return "<CobalternExport Version=\"1.2\">\n  <Servers>\n" + servers + "  </Servers>\n</CobalternExport>\n";
}

}  // namespace

TEST(ServerExport, WithoutLoginsTheFileHoldsNoUsernameOrPassword)
{
    CfgTestEnv env;
    Settings cfg;
    cfg.Master().Set("master");
    AddEveryKind(cfg);
    const std::string path = env / "out.xml";
    Export(cfg, AllIds(cfg), false, path);

    const std::string xml = ReadFile(path);
    // rfind at position 0 is a prefix test: the file must start directly with the root element.
    EXPECT_EQ(xml.rfind("<CobalternExport Version=\"1.2\">\n  <Servers>", 0), 0u) << "no declaration, no settings: " << xml;
    EXPECT_EQ(xml.find("<Settings"), std::string::npos);
    const std::set<std::string> attributes = ServerAttributes(path);
    for (const char* secret : {"Username", "Password", "U", "P", "ProxyUsername", "ProxyPassword"})
        EXPECT_FALSE(attributes.count(secret)) << secret << " in " << xml;
    // The proxy values are searched with their quotes, so that "pp" or "pu" inside other text does
    // not match; only an attribute value would.
    for (const char* clear : {"alice", "pä$$ wörd", "bob", "\"pp\"", "\"pu\""})
        EXPECT_EQ(xml.find(clear), std::string::npos) << clear;
    EXPECT_TRUE(attributes.count("ProxyHost")) << "the rest of the proxy stays";
    EXPECT_EQ(Mode(path), 0600u);
    // The FTP record sorts first, because its description begins with "A", so index 0 is the
    // record with every login field set.
    EXPECT_EQ(LoginAt(cfg, 0).Username, "alice") << "the export works on copies";
    EXPECT_EQ(dynamic_cast<FtpServer&>(ServerAt(cfg, 0)).ProxyPassword, "pp");
}

TEST(ServerExport, WithLoginsTheyAreInTheClearAndTheFileIsPrivateEvenOverAnOpenFile)
{
    CfgTestEnv env;
    Settings cfg;
    cfg.Master().Set("master");
    AddEveryKind(cfg);
    const std::string path = env / "out.xml";
    WriteFile(path, "an older file that others could read");
    // The file is set to 0644 first, so the test proves that the export also narrows the mode of
    // an existing file.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    Export(cfg, AllIds(cfg), true, path);

    EXPECT_EQ(Mode(path), 0600u) << "a file with passwords in the clear is the owner's only";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    // The first Server element is the FTP record, because the export keeps the list's description
    // order.
    pugi::xml_node ftp = doc.child("CobalternExport").child("Servers").child("Server");
    EXPECT_STREQ(ftp.attribute("Username").value(), "alice");
    EXPECT_STREQ(ftp.attribute("Password").value(), "pä$$ wörd");
    EXPECT_STREQ(ftp.attribute("ProxyPassword").value(), "pp");
    const std::set<std::string> attributes = ServerAttributes(path);
    // With logins requested they appear only in clear attributes, never as the encrypted U and P
    // pair.
    EXPECT_FALSE(attributes.count("U"));
    EXPECT_FALSE(attributes.count("P"));
}

TEST(ServerExport, OffersNoPlaceholdersAndKeepsTheListOrder)
{
    CfgTestEnv env;
    Settings cfg;
    for (const char* name : {"c", "a", "gone", "b"}) {
        auto s = CreateServer(ServerKind::Ftp);
        s->Description = name;
        cfg.Servers().Add(std::move(s), false);
    }
    // The list is sorted by description, so after adding c, a, gone and b the order is a, b, c,
    // gone, and index 3 is "gone".
    const int32_t gone = ServerAt(cfg, 3).ID;
    ASSERT_EQ(ServerAt(cfg, 3).Description, "gone");
    cfg.Servers().Remove(gone, false);

    std::vector<std::string> offered;
    for (const ServerRecord* s : ExportableServers(cfg)) offered.push_back(s->Description);
    // The placeholder left by Remove(gone, false) is still in the list but is not offered.
    EXPECT_EQ(offered, (std::vector<std::string> {"a", "b", "c"}));

    // Chosen in another order, one twice, one deleted, one unknown: list order, each once.
    auto copies = ExportCopies(cfg, {ServerAt(cfg, 2).ID, gone, ServerAt(cfg, 0).ID, ServerAt(cfg, 2).ID, 999});
    ASSERT_EQ(copies->Count(), 2);
    EXPECT_EQ(static_cast<ServerRecord*>(copies->At(0))->Description, "a");
    EXPECT_EQ(static_cast<ServerRecord*>(copies->At(1))->Description, "c");
    // An empty selection yields an empty copy list, not an error.
    EXPECT_EQ(ExportCopies(cfg, {})->Count(), 0);
}

TEST(ServerExport, LockedLoginsAskAndGoOnWithoutThem)
{
    CfgTestEnv env;
    Settings cfg;
    struct Case {
        bool locked, requested;
        int answer;
        std::optional<bool> result;
        bool asked;
    };
    // The result is true to export logins, false to go on without them and nullopt to abandon. The
    // message appears only when logins were requested but are locked; OK then means going on
    // without them.
    const Case cases[] = {
        {false, false, mb::IdOk, false, false},     {false, true, mb::IdOk, true, false},
        {true, false, mb::IdOk, false, false},      {true, true, mb::IdOk, false, true},
        {true, true, mb::IdCancel, std::nullopt, true},
    };
    for (const Case& c : cases) {
        cfg.Master().LoginsLocked = c.locked;
        // The recorder collects each message shown and answers with c.answer; the same store
        // serves every case, and only LoginsLocked changes between them.
        MessageBoxRecorder boxes(c.answer);
        EXPECT_EQ(ConfirmExportLogins(cfg, c.requested), c.result) << c.locked << c.requested << c.answer;
        EXPECT_EQ(boxes.texts, c.asked ? std::vector<std::string> {"You have not entered your master password.\r\n\r\n"
                                                                   "Usernames and Passwords can not be exported!"}
                                       : std::vector<std::string> {});
    }
}

TEST(ServerExport, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing)
{
    CfgTestEnv env;
    Settings cfg;
    AddEveryKind(cfg);
    EXPECT_THROW(Export(cfg, AllIds(cfg), true, env / "missing/out.xml"), Error);
    // The missing parent directory is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(env / "missing"));
    std::filesystem::create_directory(env / "dir.xml");
    EXPECT_THROW(Export(cfg, AllIds(cfg), true, env / "dir.xml"), Error);
}

TEST(ServerImport, ExportThenImportGivesTheSameServersFoldersAndLogins)
{
    CfgTestEnv env;
    const std::string path = env / "out.xml";
    std::vector<std::string> exported;
    {
        Settings from;
        from.Master().Set("one");
        AddEveryKind(from);
        exported = DescribeAll(from);
        Export(from, AllIds(from), true, path);
    }
    std::filesystem::create_directory(env / "other");
    // This is a second store in its own directory, with a master password different from the
    // exporting one.
    Settings to(env / "other");
    to.Master().Set("two");
    MessageBoxRecorder boxes;
    const ImportResult result = ImportServers(to, path);
    EXPECT_EQ(result.Outcome, ImportOutcome::Imported);
    // Three servers, one of each kind, arrive without any message box.
    EXPECT_EQ(result.Added, 3);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(DescribeAll(to), exported);

    // What was saved reads back the same under the new master password.
    Settings reread(env / "other");
    reread.Master().OnAsk = [](const std::string&) { return std::optional<std::string>("two"); };
    // OnAsk supplies the master password that LoadConfig(true) asks for; LoginsLocked being false
    // afterwards shows it was accepted.
    ASSERT_TRUE(reread.LoadConfig(true));
    EXPECT_FALSE(reread.Master().LoginsLocked);
    EXPECT_EQ(DescribeAll(reread), exported);
}

TEST(ServerImport, TwiceAddsEveryServerTwiceWithNewIdsAndLeavesTheOthersAlone)
{
    CfgTestEnv env;
    const std::string path = env / "one.xml";
    WriteFile(path, ExportFile("    <Server Protocol=\"0\" Description=\"Imported\" Hostname=\"h\" Port=\"21\" "
                               "Username=\"u\" Password=\"p\"><Folders><Folder Name=\"x\"/></Folders></Server>\n"));
    Settings cfg;
    auto mine = CreateServer(ServerKind::Ftp);
    mine->Description = "Imported";
    auto& mineLogin = static_cast<ServerWithLogin&>(*mine);
    mineLogin.Hostname = "mine";
    mineLogin.Username = "me";
    // An existing server with the same description as the imported one shows that descriptions are
    // not used to match records.
    const int32_t myId = cfg.Servers().Add(std::move(mine), false);
    const std::string before = Describe(*cfg.Servers().FindById(myId));

    ASSERT_EQ(ImportServers(cfg, path).Added, 1);
    ASSERT_EQ(ImportServers(cfg, path).Added, 1);
    ASSERT_EQ(cfg.Servers().Count(), 3);
    EXPECT_EQ(Describe(*cfg.Servers().FindById(myId)), before) << "a server of the same description is not replaced";
    std::set<int32_t> ids;
    for (const auto& item : cfg.Servers()) ids.insert(static_cast<ServerRecord&>(*item).ID);
    EXPECT_EQ(ids.size(), 3u);
    for (const auto& item : cfg.Servers()) {
        auto& s = static_cast<ServerWithLogin&>(*item);
        if (s.ID == myId) continue;
        // Imported servers get ids above the existing one, and each import gives a distinct id.
        EXPECT_GT(s.ID, myId);
        EXPECT_EQ(s.Hostname, "h");
        EXPECT_EQ(s.Username, "u");
        EXPECT_EQ(s.Password, "p");
        // The folder tree in the file comes along with each copy.
        EXPECT_NE(s.FindPath("x"), nullptr);
    }
}

TEST(ServerImport, FilesThatAreRefusedAddNothing)
{
    CfgTestEnv env;
    const std::string good = "    <Server Protocol=\"0\" Description=\"good\" Hostname=\"h\"/>\n";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // the beginning of the error's message
    };
    // Each case starts from a full store. The unknown-protocol file has a good server before the
    // bad one, which shows that nothing is added unless the whole file is accepted. An empty
    // reason matches any message, since rfind of an empty string at position 0 returns 0.
    const Case cases[] = {
        {"config.xml", "<Cobaltern Version=\"1.2\"><Servers>" + good + "</Servers></Cobaltern>",
         "This does not seem to be a valid Cobaltern server file."},
        {"not XML", "this is not XML at all", "XML error"},
        {"cut short", ExportFile(good).substr(0, 60), "XML error at byte"},
        {"empty", "", "XML error"},
        {"unknown protocol", ExportFile(good + "    <Server Protocol=\"7\" Description=\"new kind\"/>\n"),
         "Unknown server protocol!"},
        {"bad port", ExportFile(good + "    <Server Protocol=\"1\" Description=\"s\" Port=\"twenty\"/>\n"), ""},
        {"missing file", "", "Cannot read"},
    };
    for (const Case& c : cases) {
        Settings cfg;
        AddEveryKind(cfg);
        const std::vector<std::string> before = DescribeAll(cfg);
        const std::string path = env / "import.xml";
        // The file is removed first, so that the missing-file case finds no leftover from the case
        // before.
        std::filesystem::remove(path);
        if (std::string(c.name) != "missing file") WriteFile(path, c.text);
        MessageBoxRecorder boxes;
        try {
            ImportServers(cfg, path);
            ADD_FAILURE() << c.name << " was imported";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << c.name << ": " << e.what();
            EXPECT_EQ(ImportFailedMessage(e.what()), std::string("Cannot import this file: ") + e.what());
        }
        EXPECT_EQ(DescribeAll(cfg), before) << c.name;
        EXPECT_TRUE(boxes.texts.empty()) << c.name;
        // The store was never saved, so a config.xml here could only come from the refused import.
        EXPECT_FALSE(std::filesystem::exists(env.ProgramDir() + "config.xml")) << c.name << ": nothing saved";
    }
}

TEST(ServerImport, AFileWithoutServersImportsNothingAndSaves)
{
    // Neither the Version value nor an XML declaration or comment matters: a root with no Servers
    // child and an empty Servers element both import zero servers.
    for (const std::string text : {"<CobalternExport Version=\"9\"/>", "<?xml version=\"1.0\"?>\n<!-- by hand -->\n"
                                                                      "<CobalternExport><Servers/></CobalternExport>"}) {
        CfgTestEnv env;
        WriteFile(env / "in.xml", text);
        Settings cfg;
        const ImportResult result = ImportServers(cfg, env / "in.xml");
        EXPECT_EQ(result.Outcome, ImportOutcome::Imported) << text;
        EXPECT_EQ(result.Added, 0);
        // The configuration is saved even when nothing was added.
        EXPECT_TRUE(std::filesystem::exists(env.ProgramDir() + "config.xml"));
    }
}

TEST(ServerImport, EncryptedValuesAndPlaceholdersOfTheFileAreNotTaken)
{
    CfgTestEnv env;
    // "U" and "P" belong to another file's cipher: taken, they would decrypt to garbage.
    WriteFile(env / "in.xml", ExportFile("    <Server Protocol=\"0\" Description=\"enc\" U=\"QUJDREVGR0g=\" P=\"SUpLTA==\"/>\n"
                                         "    <Server Protocol=\"1\" Description=\"gone\" Deleted=\"True\"/>\n"));
    // This runs with both an unlocked and a locked store. Since the file's U and P are not taken,
    // there are no clear logins to lose, so no question is asked either way.
    for (bool locked : {false, true}) {
        Settings cfg;
        cfg.Master().LoginsLocked = locked;
        MessageBoxRecorder boxes;
        EXPECT_EQ(ImportServers(cfg, env / "in.xml").Added, 1);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        ASSERT_EQ(cfg.Servers().Count(), 1);
        auto& s = LoginAt(cfg, 0);
        // Neither the clear nor the stored login fields are filled, and the file's Deleted server
        // is skipped rather than imported as a placeholder.
        EXPECT_EQ(s.Username + s.Password + s.StoredU + s.StoredP, "");
        EXPECT_FALSE(s.Deleted);
    }
}

TEST(ServerImport, LoginsThatALockedStoreCannotSaveAreAskedAbout)
{
    CfgTestEnv env;
    WriteFile(env / "with.xml", ExportFile("    <Server Protocol=\"1\" Description=\"s\" Username=\"u\" Password=\"p\"/>\n"));
    WriteFile(env / "without.xml", ExportFile("    <Server Protocol=\"1\" Description=\"s\"/>\n"));
    // Cancel comes first, then OK, each in a fresh locked store.
    for (int answer : {mb::IdCancel, mb::IdOk}) {
        Settings cfg;
        cfg.Master().LoginsLocked = true;
        MessageBoxRecorder boxes(answer);
        const ImportResult result = ImportServers(cfg, env / "with.xml");
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0].rfind("You have not entered your master password.", 0), 0u);
        if (answer == mb::IdCancel) {
            // Cancel declines the whole import and leaves the store empty.
            EXPECT_EQ(result.Outcome, ImportOutcome::Declined);
            EXPECT_EQ(cfg.Servers().Count(), 0);
        } else {
            EXPECT_EQ(result.Outcome, ImportOutcome::Imported);
            // OK imports the server with its clear login in memory, although the locked store
            // cannot save it encrypted.
            EXPECT_EQ(LoginAt(cfg, 0).Username, "u") << "usable for this run";
        }
        boxes.texts.clear();
        EXPECT_EQ(ImportServers(cfg, env / "without.xml").Outcome, ImportOutcome::Imported);
        EXPECT_TRUE(boxes.texts.empty()) << "nothing to lose, nothing to ask";
    }
}

TEST(ServerImport, AFailedSaveTakesTheServersOutAgain)
{
    CfgTestEnv env;
    WriteFile(env / "in.xml", ExportFile("    <Server Protocol=\"0\" Description=\"new\"/>\n"));
    Settings cfg;
    AddEveryKind(cfg);
    const std::vector<std::string> before = DescribeAll(cfg);
    // A directory where config.xml should be: the save is refused.
    std::filesystem::create_directory(env.ProgramDir() + "config.xml");
    MessageBoxRecorder boxes;
    // The servers are added and then the save fails; the result reports NotSaved with none counted
    // as added.
    const ImportResult result = ImportServers(cfg, env / "in.xml");
    EXPECT_EQ(result.Outcome, ImportOutcome::NotSaved);
    EXPECT_EQ(result.Added, 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("Configuration can not be saved.", 0), 0u) << boxes.texts[0];
    // The store matches its state before the import, so the added servers were taken out again.
    EXPECT_EQ(DescribeAll(cfg), before);
}
