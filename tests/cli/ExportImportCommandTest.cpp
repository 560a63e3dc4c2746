/*
 * Drives the export and import commands through RunCli, each in its own CliEnvironment, and checks
 * what they print, their exit codes, and the files they write or leave untouched.
 * WriteLockedConfig stores a PassHash for a master password and puts the same password in a pw
 * file, which the tests pass with --master-password-file. Without that option the logins cannot be
 * decrypted, and commands that need them refuse. ThreeServers is a plain-text export used as
 * import input. In these expectations exit code 2 marks usage errors and 4 marks refusals.
 */
#include "core/settings/LoginCipher.h"
#include "tests/support/CliProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// A configuration whose logins are encrypted under the master password, with no servers yet.
void WriteLockedConfig(const CliEnvironment& env, const std::string& master)
{
    // The server section is empty, so every server comes from an import.
    env.WriteConfig("<PassHash>" + PasswordHash(master) + "</PassHash>", "");
    WriteFile(env / "pw", master + "\n");
}

std::string ExportFile(const std::string& servers)
{
    // Wraps server elements in the CobalternExport root. A config.xml with the Cobaltern root is
    // refused on import, as a case below checks.
    return "<CobalternExport Version=\"1.2\">\n  <Servers>\n" + servers + "  </Servers>\n</CobalternExport>\n";
}

// Alice's password holds non-ASCII characters, a dollar sign and a space, so a round trip that
// changed any byte would show. Bob's password is empty.
const std::string ThreeServers = ExportFile(
    "    <Server Protocol=\"0\" Description=\"Web FTP\" Hostname=\"ftp.test\" Port=\"2121\" RootDir=\"/www\" "
    "AutoSort=\"jpg=img\" UsePassiveMode=\"False\" UseTLS=\"3\" ProxyType=\"4\" ProxyHost=\"px\" ProxyPort=\"8021\" "
    "ProxyUsername=\"pu\" ProxyPassword=\"pp\" Username=\"alice\" Password=\"pä$$ wörd\">\n"
    "      <Folders><Folder Name=\"Photos\"><Folder Name=\"2007\"/></Folder><Folder Name=\"Docs\"/></Folders>\n"
    "    </Server>\n"
    "    <Server Protocol=\"1\" Description=\"Backup\" Hostname=\"sftp.test\" Port=\"22\" KeyFile=\"/k.ppk\" "
    "Username=\"bob\" Password=\"\"><Folders/></Server>\n"
    "    <Server Protocol=\"2\" Description=\"Form\" ActionURL=\"http://h/up\" FormFieldFile=\"f\" "
    "AdditionalFormFields=\"a=1\" FileURLRegex=\"(http.*)\" FileURLMatchPos=\"1\"/>\n");

// The "Servers" part of servers --json.
std::string ServersJson(const CliEnvironment& env)
{
    // Only the text from the "Servers" key to the end is returned. Two environments with different
    // master passwords differ in their PassHash setting, but their server lists can match exactly.
    CliResult r = RunCli(env, {"--master-password-file", env / "pw", "servers", "--json"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    const size_t at = r.Out.find("\"Servers\"");
    EXPECT_NE(at, std::string::npos) << r.Out;
    return at == std::string::npos ? "" : r.Out.substr(at);
}

}  // namespace

TEST(CliExportImport, ARoundTripBetweenTwoMasterPasswordsKeepsServersAndLogins)
{
    CliEnvironment first, second;
    WriteLockedConfig(first, "first secret");
    WriteLockedConfig(second, "second secret");
    WriteFile(first / "in.xml", ThreeServers);
    CliResult in = RunCli(first, {"--master-password-file", first / "pw", "import", first / "in.xml"});
    ASSERT_EQ(in.Code, 0) << in.Err;
    EXPECT_EQ(in.Out, "Import successful! 3 servers added.\n");
    // After import the username is not stored as plain text in config.xml.
    EXPECT_EQ(ReadFile(first.ConfigDir() + "/config.xml").find("alice"), std::string::npos) << "stored encrypted";

    CliResult out = RunCli(first, {"--master-password-file", first / "pw", "export", "--out", first / "out.xml",
                                   "--with-logins"});
    ASSERT_EQ(out.Code, 0) << out.Err;
    EXPECT_EQ(out.Out, "3 servers written to " + first / "out.xml" + ", with usernames and passwords in the clear\n");
    struct stat st {};
    ASSERT_EQ(stat((first / "out.xml").c_str(), &st), 0);
    // An export that contains logins in the clear must be readable only by its owner, with mode
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The second environment has a different master password, so importing re-encrypts the logins
    // under that password.
    CliResult again = RunCli(second, {"--master-password-file", second / "pw", "import", first / "out.xml"});
    ASSERT_EQ(again.Code, 0) << again.Err;
    const std::string listed = ServersJson(first);
    EXPECT_NE(listed.find("\"Username\": \"alice\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"Photos/2007\""), std::string::npos) << listed;
    // Equal listings show that ids, order, folders and logins all survived the trip.
    EXPECT_EQ(ServersJson(second), listed);

    // The listing shows only whether a password is set; exported again, the files are identical.
    ASSERT_EQ(RunCli(second, {"--master-password-file", second / "pw", "export", "--out", second / "out.xml",
                              "--with-logins"})
                  .Code,
              0);
    // Exporting again from the second environment gives a byte-identical file.
    EXPECT_EQ(ReadFile(second / "out.xml"), ReadFile(first / "out.xml"));
    EXPECT_NE(ReadFile(second / "out.xml").find("Password=\"pä$$ wörd\""), std::string::npos);
}

TEST(CliExportImport, ExportChoosesServersAndRefusesWhatItCannotDo)
{
    CliEnvironment env;
    WriteLockedConfig(env, "secret");
    WriteFile(env / "in.xml", ThreeServers);
    ASSERT_EQ(RunCli(env, {"--master-password-file", env / "pw", "import", env / "in.xml"}).Code, 0);
    const std::string out = env / "out.xml";

    // Named in any order: written in the order of the list, without logins unless asked.
    CliResult two = RunCli(env, {"--master-password-file", env / "pw", "export", "--server", "Web FTP", "--server",
                                 "Backup", "--out", out});
    ASSERT_EQ(two.Code, 0) << two.Err;
    const std::string xml = ReadFile(out);
    EXPECT_LT(xml.find("Description=\"Backup\""), xml.find("Description=\"Web FTP\""));
    EXPECT_EQ(xml.find("Description=\"Form\""), std::string::npos);
    // Without --with-logins no login of any kind is written, in either attribute style, and no
    // proxy credentials are written either.
    for (const char* secret : {"Username", "Password", " U=", " P=", "alice", "\"pp\"", "\"pu\""})
        EXPECT_EQ(xml.find(secret), std::string::npos) << secret << " in " << xml;

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Server names are matched case-sensitively; a near match such as "web ftp" is refused with a
    // suggestion.
    const Case cases[] = {
        {{"export"}, 2, "--out is missing"},
        {{"export", "--out"}, 2, "--out needs a value"},
        {{"export", "--out", out, "--sever", "1"}, 2, "unknown argument \"--sever\""},
        {{"export", "--out", out, "--server", "web ftp"}, 2, "did you mean \"Web FTP\"?"},
        // Without the master password and nobody to answer the warning: nothing is written.
        {{"export", "--out", out, "--with-logins"}, 4, "Usernames and Passwords can not be exported!"},
        {{"export", "--out", env / "no/such/dir/out.xml"}, 4, "no/such/dir"},
    };
    for (const Case& c : cases) {
        // The output file is removed before each case, so the exists check below reflects that
        // case alone.
        std::filesystem::remove(out);
        CliResult r = RunCli(env, c.args);
        EXPECT_EQ(r.Code, c.code) << c.args.back() << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args.back();
    }

    // An environment with no servers refuses to export, with exit code 4 and exactly one message
    // line.
    CliEnvironment empty;
    empty.WriteConfig("", "");
    CliResult none = RunCli(empty, {"export", "--out", out});
    EXPECT_EQ(none.Code, 4);
    EXPECT_EQ(none.Err, "cobaltern-cli: No servers selected.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(CliExportImport, ARefusedImportLeavesTheConfigurationAsItWas)
{
    CliEnvironment env;
    WriteLockedConfig(env, "secret");
    const std::string config = env.ConfigDir() + "/config.xml";
    // Every refused case must leave this text byte-for-byte unchanged.
    const std::string before = ReadFile(config);
    struct Case {
        std::string name, text;
        std::vector<std::string> extra;  // options before the command
        std::string message;
    };
    // The protocol case pairs a valid server with one of unknown protocol 9. The whole file is
    // refused, and the valid server is not added either.
    const Case cases[] = {
        {"config", before, {"--master-password-file", env / "pw"},
         "Cannot import this file: This does not seem to be a valid Cobaltern server file."},
        {"protocol",
         ExportFile("    <Server Protocol=\"0\" Description=\"fine\"/>\n    <Server Protocol=\"9\" Description=\"?\"/>\n"),
         {"--master-password-file", env / "pw"}, "Cannot import this file: Unknown server protocol!"},
        {"text", "not XML", {"--master-password-file", env / "pw"}, "Cannot import this file: XML error"},
        // Locked logins that could not be saved, and nobody to answer the warning.
        {"locked", ThreeServers, {}, "You have not entered your master password."},
    };
    for (const Case& c : cases) {
        WriteFile(env / "in.xml", c.text);
        std::vector<std::string> args = c.extra;
        // Options go before the command name.
        args.insert(args.end(), {"import", env / "in.xml"});
        CliResult r = RunCli(env, args);
        EXPECT_EQ(r.Code, 4) << c.name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.name << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << c.name;
        EXPECT_EQ(ReadFile(config), before) << c.name;
    }
    // A file name in an error reaches the terminal with its control characters made harmless.
    CliResult r = RunCli(env, {"--master-password-file", env / "pw", "import", env / "no\x1b[31mfile"});
    EXPECT_EQ(r.Code, 4);
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("no?[31mfile"), std::string::npos) << r.Err;
    // Both no file and two files are usage errors.
    EXPECT_EQ(RunCli(env, {"import"}).Code, 2);
    EXPECT_EQ(RunCli(env, {"import", "a.xml", "b.xml"}).Code, 2);
}
