/*
 * Runs the built command-line program as a child process against configuration files written into
 * temporary directories, and checks its exit code, standard output and standard error. Run spawns
 * any program with standard input from /dev/null and both output streams sent to files in a
 * scratch directory, so the child never has a terminal to prompt on. Cli puts the program's path
 * in front of the arguments. CanonicalJson passes the program's JSON output to Python's json
 * module, so the assertions compare a parsed and re-serialised form rather than raw bytes. Each
 * test makes its own CfgTestEnv and TempDir, and its expected values depend on the files it writes
 * there.
 */
#include "core/settings/LoginCipher.h"
#include "tests/core/settings/ReferenceCipher.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

// Passed to posix_spawn so the child gets the same environment variables as the test process.
extern char** environ;

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// code stays -1 when the spawn fails; otherwise it holds the exit status, or 128 plus the signal
// number when the child was killed.
struct Result {
    int code = -1;
    std::string out, err;
};

// Runs a program with an argument vector, standard input from /dev/null, and collects its output.
Result Run(const std::vector<std::string>& argv, const TempDir& scratch)
{
    // Both capture files are reused by every Run with the same scratch directory and truncated on
    // open, so each Result reads its own run's output before the next run overwrites it.
    const std::string outFile = scratch / "stdout", errFile = scratch / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no terminal on standard input the program cannot ask for a master password or answer a
    // warning, and several expectations below depend on that.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // posix_spawn takes char* const[]; the strings stay valid because argv is held by reference
    // until the call returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    Result r;
    // posix_spawn does not search PATH, so args[0] must be a full path, as COBALTERN_CLI_PATH and
    // /usr/bin/python3 are.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        // Waiting first means the child has closed both capture files before they are read.
        waitpid(pid, &status, 0);
        // For example, a child killed by signal 9 reports 137, which is the shell's convention.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The file actions are destroyed on both paths, including a failed spawn.
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    return r;
}

// args is taken by value, so putting the program path in front does not change the caller's
// vector.
Result Cli(std::vector<std::string> args, const TempDir& scratch)
{
    args.insert(args.begin(), COBALTERN_CLI_PATH);
    return Run(args, scratch);
}

// getline drops each '\n', so a trailing newline adds no empty entry, while "a\n\nb" gives three
// entries. Empty text gives an empty vector, which the tests use to check that nothing was
// printed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Parses the JSON with Python's own parser and prints one canonical line per part.
std::vector<std::string> CanonicalJson(const std::string& json, const TempDir& scratch)
{
    // The JSON goes through a file so Python reads the exact bytes, with no quoting on a command
    // line.
    WriteFile(scratch / "out.json", json);
    // Python prints the sorted top-level keys, then the three scalars with Python's True/False,
    // then Settings, then one line per server. ensure_ascii=False keeps characters such as ü
    // unescaped. A file with 4 servers therefore yields 3 + 4 = 7 lines.
    Result r = Run({"/usr/bin/python3", "-c",
                    "import json, sys\n"
                    "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                    "print(sorted(d.keys()))\n"
                    "print(d['LoginsEncrypted'], d['LoginsLocked'], d['CurrentServerId'])\n"
                    "print(json.dumps(d['Settings'], ensure_ascii=False))\n"
                    "for s in d['Servers']: print(json.dumps(s, ensure_ascii=False))\n",
                    scratch / "out.json"},
                   scratch);
    // EXPECT rather than ASSERT: a parse failure returns fewer lines, and the caller's size
    // assertion then stops the test.
    EXPECT_EQ(r.code, 0) << r.err;
    return Lines(r.out);
}

}  // namespace

// The config.xml imitates one written by another program: logins are encrypted with
// ReferenceCipher under "Geheim 1", and PassHash holds the hash of the same password.
TEST(CliServers, JsonOfAFileWrittenByAnotherProgram)
{
    CfgTestEnv env;
    TempDir scratch;
    const std::string conf = env / "conf";
    ReferenceCipher cipher("Geheim 1", true);
    const std::string u1 = cipher.Encrypt("ftp-user"), p1 = cipher.Encrypt("ftp-pass");
    // The SFTP server's password encrypts the empty string, so it is reported with PasswordSet
    // false.
    const std::string u2 = cipher.Encrypt("sftp-user"), p2 = cipher.Encrypt("");
    // Ids follow the order in the file: 1 FTP, 2 the deleted entry, 3 SFTP, 4 HTTP form.
    // DefaultServer 3 therefore becomes CurrentServerId 3.
    WriteFile(conf + "/config.xml",
              "<Cobaltern Version=\"1.2\">\n"
              "  <Settings>\n    <DefaultServer>3</DefaultServer>\n    <ThumbWidth>640</ThumbWidth>\n"
              "    <PassHash>" +
                  PasswordHash("Geheim 1") +
                  "</PassHash>\n  </Settings>\n"
                  "  <Servers>\n"
                  "    <Server Protocol=\"0\" Description=\"FTP &quot;one&quot; \\ &#10;ü\" Hostname=\"ftp.test\" "
                  "Port=\"2121\" RootDir=\"/www\" DefaultDir=\"up\" AutoSort='jpg=img,\"txt=text files\"' "
                  "UsePassiveMode=\"False\" UseTLS=\"3\" ProxyType=\"1\" ProxyHost=\"px\" ProxyPort=\"8021\" "
                  "ProxyUsername=\"pu\" ProxyPassword=\"pp\" U=\"" +
                  u1 + "\" P=\"" + p1 +
                  "\">\n"
                  "      <Folders><Folder Name=\"a\"><Folder Name=\"b\"><Folder Name=\"c\"/></Folder></Folder>"
                  "<Folder Name=\"d\"/></Folders>\n"
                  "    </Server>\n"
                  "    <Server Protocol=\"1\" Description=\"Gone\" Deleted=\"True\"/>\n"
                  "    <Server Protocol=\"1\" Description=\"SFTP\" Hostname=\"sftp.test\" Port=\"22\" "
                  "KeyFile=\"/k.ppk\" URLMask=\"https://$host$dir$file\" U=\"" +
                  u2 + "\" P=\"" + p2 +
                  "\"><Folders/></Server>\n"
                  "    <Server Protocol=\"2\" Description=\"HTTP form\" ActionURL=\"http://h/up\" FormFieldFile=\"f\" "
                  "AdditionalFormFields='a=1,\"b=x y\"' FileURLRegex=\"(http.*?)&quot;\" FileURLMatchPos=\"1\"/>\n"
                  "  </Servers>\n</Cobaltern>\n");
    // The password file ends in a newline, and the expected success shows that the newline is not
    // taken as part of the password.
    WriteFile(scratch / "pw", "Geheim 1\n");

    Result r = Cli({"--config-dir", conf, "--master-password-file", scratch / "pw", "servers", "--json"}, scratch);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = CanonicalJson(r.out, scratch);
    // Three header lines plus four servers; the deleted entry is still listed.
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "['CurrentServerId', 'LoginsEncrypted', 'LoginsLocked', 'Servers', 'Settings']");
    // LoginsEncrypted is True because a PassHash is present, and LoginsLocked is False because the
    // right password was supplied.
    EXPECT_EQ(lines[1], "True False 3");
    // Only DefaultServer, ThumbWidth and PassHash come from the file; every other setting appears
    // with its default value, and all values are strings.
    EXPECT_EQ(lines[2],
              "{\"Language\": \"\", \"DefaultServer\": \"3\", \"DefaultTag\": \"0\", \"AutoUpdate\": \"True\", "
              "\"LastAnnouncementRead\": \"0\", \"Overwrite\": \"0\", \"DirectoryCreation\": \"0\", "
              "\"TransferType\": \"0\", \"TransferTypeAsciiExtensions\": \"\\\".cgi\\\",\\\".pl\\\",\\\".sh\\\"\", "
              "\"ThumbName\": \"$file_thumb$ext\", \"ThumbQuality\": \"90\", \"ThumbDefaultAction\": \"0\", "
              "\"ThumbWidth\": \"640\", \"ThumbHeight\": \"200\", \"ThumbInfo\": \"True\", \"ThumbFrame\": \"True\", "
              "\"Log\": \"False\", \"Minimize\": \"False\", \"AutoClose\": \"False\", \"AutoCloseCopy\": \"False\", "
              "\"KeepOpen\": \"False\", \"RememberWindowPositions\": \"True\", \"PassHash\": \"" +
                  PasswordHash("Geheim 1") +
                  "\", \"SimpleMenu\": \"False\", \"History\": \"True\", \"ParallelTransfers\": \"2\"}");
    // List order is by description: the placeholder (whose description is not read), "FTP ...",
    // "HTTP form", "SFTP"; ids follow the file's order.
    EXPECT_EQ(lines[3],
              "{\"ID\": 2, \"Protocol\": 1, \"Deleted\": true, \"Description\": \"\", \"AutoSort\": [], "
              "\"DefaultDir\": \"\", \"RootDir\": \"\", \"URLMask\": \"http://$host$dir$file\", "
              "\"Hostname\": \"ftp.example.com\", \"Port\": 21, \"Username\": \"\", \"PasswordSet\": false, "
              "\"KeyFile\": \"\", \"Folders\": []}");
    // The XML entities decode to a quote and a newline, and the backslash is kept. The quoted
    // AutoSort item keeps its space, and nested folders flatten depth-first into slash-joined
    // paths. The proxy password appears only as ProxyPasswordSet.
    EXPECT_EQ(lines[4],
              "{\"ID\": 1, \"Protocol\": 0, \"Deleted\": false, \"Description\": \"FTP \\\"one\\\" \\\\ \\nü\", "
              "\"AutoSort\": [\"jpg=img\", \"txt=text files\"], \"DefaultDir\": \"up\", \"RootDir\": \"/www\", "
              "\"URLMask\": \"http://$host$dir$file\", \"Hostname\": \"ftp.test\", \"Port\": 2121, "
              "\"Username\": \"ftp-user\", \"PasswordSet\": true, \"UsePassiveMode\": false, \"UseTLS\": 3, "
              "\"ProxyHost\": \"px\", \"ProxyPort\": 8021, \"ProxyType\": 1, \"ProxyUsername\": \"pu\", "
              "\"ProxyPasswordSet\": true, \"Folders\": [\"a\", \"a/b\", \"a/b/c\", \"d\"]}");
    // An HTTP form server carries form fields and no host, port or login keys, so the key set
    // depends on the protocol.
    EXPECT_EQ(lines[5],
              "{\"ID\": 4, \"Protocol\": 2, \"Deleted\": false, \"Description\": \"HTTP form\", \"AutoSort\": [], "
              "\"DefaultDir\": \"\", \"RootDir\": \"\", \"URLMask\": \"http://$host$dir$file\", "
              "\"ActionURL\": \"http://h/up\", \"FormFieldFile\": \"f\", \"AdditionalFormFields\": [\"a=1\", \"b=x y\"], "
              "\"FileURLRegex\": \"(http.*?)\\\"\", \"FileURLMatchPos\": 1, \"Folders\": []}");
    // A URLMask given in the file replaces the default http mask.
    EXPECT_EQ(lines[6],
              "{\"ID\": 3, \"Protocol\": 1, \"Deleted\": false, \"Description\": \"SFTP\", \"AutoSort\": [], "
              "\"DefaultDir\": \"\", \"RootDir\": \"\", \"URLMask\": \"https://$host$dir$file\", "
              "\"Hostname\": \"sftp.test\", \"Port\": 22, \"Username\": \"sftp-user\", \"PasswordSet\": false, "
              "\"KeyFile\": \"/k.ppk\", \"Folders\": []}");
    // Neither the decrypted login password nor the proxy password appears anywhere in the output.
    EXPECT_EQ(r.out.find("ftp-pass"), std::string::npos) << "passwords are never printed";
    EXPECT_EQ(r.out.find("\"pp\""), std::string::npos);

    // The plain form shows the same records.
    Result plain = Cli({"--config-dir", conf, "--master-password-file", scratch / "pw", "servers"}, scratch);
    ASSERT_EQ(plain.code, 0) << plain.err;
    // In the plain form the placeholder is labelled by id and SFTP, even though its JSON
    // description is empty.
    EXPECT_NE(plain.out.find("#2 SFTP (deleted placeholder)"), std::string::npos) << plain.out;
    // Labels are padded to a fixed column. The first folder shares the label's line, and later
    // folders sit on indented lines of their own.
    EXPECT_NE(plain.out.find("Username                     ftp-user"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Folders                      a\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("                                 a/b/c\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("ftp-pass"), std::string::npos);
}

TEST(CliServers, MasterPasswordProblems)
{
    CfgTestEnv env;
    TempDir scratch;
    const std::string conf = env / "conf";
    // The PassHash and the encrypted username are both made from "right", so only that password
    // unlocks the login.
    ReferenceCipher cipher("right", true);
    WriteFile(conf + "/config.xml", "<Cobaltern><Settings><PassHash>" + PasswordHash("right") +
                                        "</PassHash></Settings><Servers><Server Description=\"s\" U=\"" +
                                        cipher.Encrypt("user") + "\"/></Servers></Cobaltern>");
    WriteFile(scratch / "wrong", "wrong\n");

    // A wrong password fails before anything is listed: stdout stays empty and stderr has one line
    // naming the password file.
    Result wrong = Cli({"--config-dir", conf, "--master-password-file", scratch / "wrong", "servers", "--json"}, scratch);
    EXPECT_NE(wrong.code, 0);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(Lines(wrong.err).size(), 1u) << wrong.err;
    EXPECT_NE(wrong.err.find("master password in \"" + scratch / "wrong" + "\" is wrong"), std::string::npos)
        << wrong.err;

    // A missing password file is also an error, and the message names the path.
    Result missing = Cli({"--config-dir", conf, "--master-password-file", scratch / "nope", "servers"}, scratch);
    EXPECT_NE(missing.code, 0);
    EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
    EXPECT_NE(missing.err.find(scratch / "nope"), std::string::npos) << missing.err;

    // No password and no terminal: locked, and said so.
    Result locked = Cli({"--config-dir", conf, "servers", "--json"}, scratch);
    ASSERT_EQ(locked.code, 0) << locked.err;
    EXPECT_NE(locked.err.find("no master password was given"), std::string::npos) << locked.err;
    std::vector<std::string> lines = CanonicalJson(locked.out, scratch);
    // Three header lines plus the single server.
    ASSERT_EQ(lines.size(), 4u);
    // No DefaultServer is in the file, so CurrentServerId 1 is a default value; LoginsLocked is
    // now True.
    EXPECT_EQ(lines[1], "True True 1");
    // While the logins are locked the username is shown as empty.
    EXPECT_NE(lines[3].find("\"Username\": \"\""), std::string::npos) << lines[3];
}

TEST(CliServers, ABrokenFileIsReportedAndWhatCanBeReadIsListed)
{
    CfgTestEnv env;
    TempDir scratch;
    const std::string conf = env / "conf";
    // The second server's Port is not an integer.
    WriteFile(conf + "/config.xml", "<Cobaltern><Servers><Server Description=\"good\"/>"
                                    "<Server Description=\"bad\" Port=\"twenty-one\"/></Servers></Cobaltern>");
    Result r = Cli({"--config-dir", conf, "servers", "--json"}, scratch);
    // A read error is reported on one stderr line but does not fail the command.
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("The configuration file contains errors."), std::string::npos);
    EXPECT_NE(r.err.find("'twenty-one' is not a valid integer value"), std::string::npos) << r.err;
    std::vector<std::string> lines = CanonicalJson(r.out, scratch);
    // Only the first server is listed: three header lines plus one server.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("\"Description\": \"good\""), std::string::npos);

    // An unknown option is a usage error with exit code 2.
    EXPECT_EQ(Cli({"--config-dir", conf, "servers", "--xml"}, scratch).code, 2);
}

TEST(CliPaths, ShowsTheDirectoriesAndTheExtension)
{
    CfgTestEnv env;
    TempDir scratch;
    Result r = Cli({"paths"}, scratch);
    ASSERT_EQ(r.code, 0) << r.err;
    // The expected temporary directory is tmp/Cobaltern-<uid>/ under the test environment.
    const std::string temp = env / "tmp/Cobaltern-" + std::to_string(getuid()) + "/";
    // Without --config-dir, ConfigDir equals ProgramDir in this environment. The registration line
    // reports "no" together with the path it checked.
    EXPECT_EQ(Lines(r.out), (std::vector<std::string> {
                                "ProgramDir: " + env.ProgramDir(),
                                "ConfigDir: " + env.ProgramDir(),
                                "TempDir: " + temp,
                                "ContextMenuRegistered: no (" + env / "ext/libcobaltern-context.so)",
                            }));
    // Once a file exists at the checked path, the next run reports the registration as "yes".
    WriteFile(env / "ext/libcobaltern-context.so", "\x7f" "ELF module");
    // --config-dir replaces the configuration directory and is printed with a trailing slash.
    r = Cli({"--config-dir", env / "elsewhere", "paths"}, scratch);
    EXPECT_NE(r.out.find("ConfigDir: " + env / "elsewhere/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ContextMenuRegistered: yes"), std::string::npos) << r.out;
}

TEST(CliServers, LeavesTheProgramsLogAlone)
{
    CfgTestEnv env;
    TempDir scratch;
    // Logging is switched on in the program directory's configuration, so the CLI reads a setting
    // that asks for a log.
    WriteFile(env.ProgramDir() + "config.xml", "<Cobaltern><Settings><Log>True</Log></Settings></Cobaltern>");
    const std::string temp = env / "tmp/Cobaltern-" + std::to_string(getuid()) + "/";
    std::filesystem::create_directories(temp);
    WriteFile(temp + "_log.txt", "the program's current run");
    WriteFile(temp + "_log_old.txt", "the program's previous run");
    // Two runs are made so that moving _log.txt to _log_old.txt, as well as writing to it, would
    // change the contents checked below.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Cli({"servers"}, scratch).code, 0);
    EXPECT_EQ(ReadFile(temp + "_log.txt"), "the program's current run");
    EXPECT_EQ(ReadFile(temp + "_log_old.txt"), "the program's previous run");
}

TEST(CliPaths, WithNothingRegisteredTheConfigurationIsTheUsers)
{
    CfgTestEnv env;
    TempDir scratch;
    // With the file at env.UserRegistry() removed, ConfigDir falls back to xdg/Cobaltern under the
    // environment.
    std::filesystem::remove(env.UserRegistry());
    WriteFile(env / "xdg/Cobaltern/config.xml",
              "<Cobaltern><Servers><Server Description=\"in the user's folder\"/></Servers></Cobaltern>");
    Result r = Cli({"paths"}, scratch);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("ConfigDir: " + env / "xdg/Cobaltern/\n"), std::string::npos) << r.out;
    // The servers command reads the configuration from that same fallback directory.
    r = Cli({"servers", "--json"}, scratch);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("in the user's folder"), std::string::npos) << r.out;
}
