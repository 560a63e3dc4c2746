// cobaltern-cli upload against vsftpd on 127.0.0.1: explicit TLS, directory trees and the addresses
// the URL mask gives, the certificate question, existing files and missing directories with and
// without a terminal, connection failures, and where the password never shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/settings/LoginCipher.h"
#include "tests/support/CliProcess.h"
#include "tests/support/FtpServers.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestSupport.h"

namespace cobaltern::test {
namespace {

// True when part occurs anywhere in text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts overlapping occurrences, resuming one character after each hit.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An FTP server entry of config.xml; login is either Username/Password in the clear or encrypted
// U/P attributes.
std::string FtpServerXml(const std::string& description, int port, const std::string& login, int tls = 3)
{
    return "    <Server Protocol=\"0\" Description=\"" + description + "\" Hostname=\"127.0.0.1\" Port=\"" +
           std::to_string(port) + "\" UseTLS=\"" + std::to_string(tls) +
           "\" UsePassiveMode=\"True\" URLMask=\"https://$host/~$user$dir$file\" " + login + "/>\n";
}

// The values go into the attributes without XML escaping.
std::string ClearLogin(const std::string& user, const std::string& password)
{
    return "Username=\"" + user + "\" Password=\"" + password + "\"";
}

// vsftpd with explicit TLS, a configuration naming it "FTPS", and local files to upload. The
// program trusts the test certificate authority unless told otherwise.
class CliUploadFtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp ends the test before its body when vsftpd cannot be used.
        if (std::string why = VsftpdSkipReason(); !why.empty()) GTEST_SKIP() << why;
        server = std::make_unique<VsftpdServer>(VsftpdOptions{VsftpdTls::Explicit, {}});
        Configure();
        // The program checks the server's certificate against the test authority named in
        // SSL_CERT_FILE.
        env.SetVariable("SSL_CERT_FILE", Certificates().CaFile);
    }

    // Rewrites config.xml with the single FTPS entry; tests call it again to drop custom entries
    // or to add settings.
    void Configure(const std::string& settings = {})
    {
        env.WriteConfig(settings, FtpServerXml("FTPS", server->Port(), ClearLogin(server->User(), server->Password())));
    }

    std::string Url(const std::string& remotePath) const
    {
        return "https://127.0.0.1/~" + server->User() + "/" + remotePath;
    }
    // Reads the server's root directory on disk, so the stored bytes are checked without going
    // through FTP.
    std::string Remote(const std::string& path) const { return ReadFile(server->Root() + "/" + path); }
    bool RemoteExists(const std::string& path) const { return std::filesystem::exists(server->Root() + "/" + path); }

    // Puts "upload --server FTPS" in front of the arguments; by default the run has no terminal.
    CliResult Upload(std::vector<std::string> args, CliProcess::Options options = {})
    {
        args.insert(args.begin(), {"upload", "--server", "FTPS"});
        return RunCli(env, args, std::move(options));
    }

    std::unique_ptr<VsftpdServer> server;
    CliEnvironment env;
    TempDir files;
};

TEST_F(CliUploadFtp, ExplicitTlsDirectoryTreeGetsTheAddressesOfTheMask)
{
    WriteFile(files / "site/index.html", "<html></html>\n");
    WriteFile(files / "site/img/logo.png", MakePng(PngLayout(64, 32, 2), std::vector<uint8_t>(32 * (1 + 64 * 3), 7)));
    WriteFile(files / "site/img/2008/Fotos März.jpg", MakeJpeg(Solid(900, 600, {20, 120, 220})));
    WriteFile(files / "readme.txt", "read me\n");

    // Creating directories and making thumbnails are chosen by option, so the run asks no
    // questions.
    CliResult r = Upload({"--dir", "www/up", "--create-dirs", "yes", "--thumbnails", "yes", "--tags", "bb-link",
                          files / "site", files / "readme.txt"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    auto link = [&](const std::string& path, const std::string& text) {
        return "[URL=" + Url("www/up/" + path) + "]" + text + "[/URL]";
    };
    auto picture = [&](const std::string& path, const std::string& thumb) {
        return "[URL=" + Url("www/up/" + path) + "][IMG]" + Url("www/up/" + thumb) + "[/IMG][/URL]";
    };
    // The lines come in path order; the space and the UTF-8 "ä" of the picture's name appear
    // percent-encoded, and a non-picture's link text is its file name.
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                                link("readme.txt", "readme.txt"),
                                picture("site/img/2008/Fotos%20M%C3%A4rz.jpg", "site/img/2008/Fotos%20M%C3%A4rz_thumb.jpg"),
                                picture("site/img/logo.png", "site/img/logo_thumb.png"),
                                link("site/index.html", "index.html"),
                            }));
    // Remote files keep their unencoded names and their exact bytes.
    for (const char* path : {"site/index.html", "site/img/logo.png", "site/img/2008/Fotos März.jpg", "readme.txt"})
        EXPECT_EQ(Remote(std::string("www/up/") + path), ReadFile(files / path)) << path;
    // A picture smaller than a thumbnail keeps its size; a larger one is reduced.
    PngContents logo = ReadPng(Remote("www/up/site/img/logo_thumb.png"));
    EXPECT_EQ(logo.Width, 64u);
    EXPECT_EQ(logo.Height, 32u);
    Raster thumb = ReadJpeg(Remote("www/up/site/img/2008/Fotos März_thumb.jpg"));
    EXPECT_EQ(thumb.Width, 300u);
    EXPECT_EQ(thumb.Height, 200u);
}

// The server's auto-sort rules, asked for with --auto-sort or the window's "?_auto" directory:
// a file whose extension has a rule goes to the rule's directory below the target.
TEST_F(CliUploadFtp, AutoSortSendsFilesToTheDirectoriesOfTheServersRules)
{
    env.WriteConfig({}, FtpServerXml("FTPS", server->Port(),
                                     ClearLogin(server->User(), server->Password()) +
                                         " DefaultDir=\"www\" AutoSort=\"png=pictures,TXT=texts\""));
    WriteFile(files / "s/shot.PNG", "p");
    WriteFile(files / "s/notes.txt", "n");
    WriteFile(files / "s/data.bin", "d");
    const std::vector<std::vector<std::string>> ways = {{"--auto-sort"}, {"--dir", "?_auto"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.front());
        std::vector<std::string> args = way;
        args.insert(args.end(), {"--create-dirs", "yes", "--if-exists", "overwrite", files / "s"});
        CliResult r = Upload(args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(Remote("www/pictures/shot.PNG"), "p");
        EXPECT_EQ(Remote("www/texts/notes.txt"), "n");
        EXPECT_EQ(Remote("www/s/data.bin"), "d");
        EXPECT_TRUE(Contains(r.Out, Url("www/pictures/shot.PNG"))) << r.Out;
        // Removing www gives the second way an empty tree, so leftovers from the first way cannot
        // make it pass.
        std::filesystem::remove_all(server->Root() + "/www");
    }
    // Without rules the files keep their own directories, and the user is told.
    Configure();
    CliResult r = Upload({"--auto-sort", "--create-dirs", "yes", files / "s"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "No auto-sort rules have been defined for this server!")) << r.Err;
    EXPECT_TRUE(RemoteExists("s/shot.PNG"));
}

TEST_F(CliUploadFtp, UnverifiedCertificateIsTrustedOnlyByItsFingerprint)
{
    // An empty authority file trusts no authority, so the test server's certificate cannot be
    // verified.
    env.SetVariable("SSL_CERT_FILE", files / "no-authorities.pem");
    WriteFile(files / "no-authorities.pem", "");
    WriteFile(files / "a.txt", "a");
    const std::string fingerprint = Certificates().Fingerprint;  // "AB:CD:..."
    std::string plain;
    // Strips the colons and lowercases the rest, e.g. "AB:CD" becomes "abcd"; the test expects
    // this form to be accepted too.
    for (char c : fingerprint)
        if (c != ':') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    CliResult refused = Upload({files / "a.txt"});
    EXPECT_EQ(refused.Code, 3) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "SHA-256 fingerprint: " + fingerprint)) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "no terminal to ask: the certificate is refused; to trust it, pass "
                                      "--trust-certificate " + fingerprint))
        << refused.Err;

    // 64 zeros are a well-formed fingerprint that does not match the server's.
    CliResult wrong = Upload({"--trust-certificate", std::string(64, '0'), files / "a.txt"});
    EXPECT_EQ(wrong.Code, 3) << wrong.Err;
    EXPECT_TRUE(Contains(wrong.Err, "is not the one given with --trust-certificate")) << wrong.Err;

    // Answering "n" on the terminal refuses the certificate: exit 3 and nothing stored.
    CliResult declined = Upload({files / "a.txt"}, {.Terminal = true, .StderrOnTerminal = false, .Answers = {"n"}});
    EXPECT_EQ(declined.Code, 3) << declined.Err;
    EXPECT_TRUE(Contains(declined.Terminal, "[y] Yes  [n] No")) << declined.Terminal;
    EXPECT_FALSE(RemoteExists("a.txt"));

    CliResult trusted = Upload({"--trust-certificate", plain, files / "a.txt"});
    EXPECT_EQ(trusted.Code, 0) << trusted.Err;
    EXPECT_TRUE(Contains(trusted.Err, "trusting the server's certificate " + fingerprint)) << trusted.Err;
    EXPECT_EQ(Lines(trusted.Out), std::vector<std::string>{Url("a.txt")});
    EXPECT_EQ(Remote("a.txt"), "a");

    // The certificate the user trusted is remembered beside config.xml.
    CliResult again = Upload({"--if-exists", "overwrite", files / "a.txt"});
    EXPECT_EQ(again.Code, 0) << again.Err;
    EXPECT_TRUE(std::filesystem::exists(env.ConfigDir() + "/trustedcerts"));

    // Another certificate was trusted before: neither the old nor the new fingerprint given with
    // --trust-certificate accepts the change; only the user on the terminal can.
    std::string oldFingerprint;
    // 32 pairs of hex digits joined by colons, the shape of a SHA-256 fingerprint, yet not the
    // server's.
    for (int i = 0; i < 32; ++i) oldFingerprint += (i ? ":" : "") + std::string("0A");
    // One line per trusted server: "host:port fingerprint".
    WriteFile(env.ConfigDir() + "/trustedcerts", "127.0.0.1:" + std::to_string(server->Port()) + " " + oldFingerprint + "\n");
    // Both the old fingerprint and the current one are refused while the stored one differs.
    for (const std::string& given : {oldFingerprint, plain}) {
        CliResult changed = Upload({"--trust-certificate", given, "--if-exists", "overwrite", files / "a.txt"});
        EXPECT_EQ(changed.Code, 3) << changed.Err;
        EXPECT_TRUE(Contains(changed.Err, "has changed since you trusted it")) << changed.Err;
        EXPECT_TRUE(Contains(changed.Err, "Previously trusted: " + oldFingerprint)) << changed.Err;
        EXPECT_TRUE(Contains(changed.Err, "SHA-256 fingerprint: " + fingerprint)) << changed.Err;
        EXPECT_TRUE(Contains(changed.Err, "--trust-certificate does not accept a changed certificate")) << changed.Err;
    }
    // Only a "y" on the terminal accepts the changed certificate.
    CliResult accepted = Upload({"--if-exists", "overwrite", files / "a.txt"},
                                {.Terminal = true, .StderrOnTerminal = false, .Answers = {"y"}});
    EXPECT_EQ(accepted.Code, 0) << accepted.Err << accepted.Terminal;
}

TEST_F(CliUploadFtp, WithoutATerminalExistingFilesAreSkippedAndRenamesAreReported)
{
    WriteFile(files / "a.txt", "first");
    // The first upload stores "first", which the later runs find already on the server.
    ASSERT_EQ(Upload({files / "a.txt"}).Code, 0);
    WriteFile(files / "a.txt", "second");

    // "Overwrite" is 0 (ask): without a terminal the file is skipped, and the exit code says so.
    CliResult skipped = Upload({files / "a.txt"});
    EXPECT_EQ(skipped.Code, 1);
    EXPECT_EQ(skipped.Out, "");
    EXPECT_TRUE(Contains(skipped.Err, "a.txt already exists on the server and there is no terminal to ask: skipped "
                                      "(see --if-exists)"))
        << skipped.Err;
    EXPECT_TRUE(Contains(skipped.Err, "not uploaded: " + files / "a.txt (skipped)")) << skipped.Err;
    EXPECT_EQ(Remote("a.txt"), "first");

    CliResult renamedNew = Upload({"--if-exists", "rename-new", files / "a.txt"});
    EXPECT_EQ(renamedNew.Code, 0) << renamedNew.Err;
    // rename-new stores the new file as a_001.txt and prints that address.
    EXPECT_EQ(Lines(renamedNew.Out), std::vector<std::string>{Url("a_001.txt")});
    EXPECT_TRUE(Contains(renamedNew.Err, files / "a.txt was stored as a_001.txt because a.txt exists on the server"))
        << renamedNew.Err;
    EXPECT_EQ(Remote("a_001.txt"), "second");

    WriteFile(files / "a.txt", "third");
    CliResult renamedOld = Upload({"--if-exists", "rename-old", files / "a.txt"});
    EXPECT_EQ(renamedOld.Code, 0) << renamedOld.Err;
    EXPECT_EQ(Lines(renamedOld.Out), std::vector<std::string>{Url("a.txt")});
    // a_001 is already taken, so the old file moves to a_002.txt and the new one takes a.txt.
    EXPECT_TRUE(Contains(renamedOld.Err, "the existing remote file a.txt was renamed to a_002.txt")) << renamedOld.Err;
    EXPECT_EQ(Remote("a.txt"), "third");
    EXPECT_EQ(Remote("a_002.txt"), "first");

    // The settings' policy applies when no option is given.
    Configure("<Overwrite>1</Overwrite>");
    WriteFile(files / "a.txt", "fourth");
    CliResult overwritten = Upload({files / "a.txt"});
    EXPECT_EQ(overwritten.Code, 0) << overwritten.Err;
    EXPECT_EQ(Remote("a.txt"), "fourth");
}

TEST_F(CliUploadFtp, WithoutATerminalAMissingDirectoryIsNotCreated)
{
    WriteFile(files / "a.txt", "a");
    // Without a terminal the missing directory is not created: the upload is cancelled with 1 and
    // the file never reached.
    CliResult asked = Upload({"--dir", "missing/dir", files / "a.txt"});
    EXPECT_EQ(asked.Code, 1);
    EXPECT_TRUE(Contains(asked.Err, "the directory \"missing/dir\" does not exist and there is no terminal to ask: it "
                                    "is not created (see --create-dirs)"))
        << asked.Err;
    EXPECT_TRUE(Contains(asked.Err, "Upload cancelled")) << asked.Err;
    EXPECT_TRUE(Contains(asked.Err, "not uploaded: " + files / "a.txt (not reached)")) << asked.Err;

    // With "no" given explicitly nothing is asked, and no directory appears on the server.
    CliResult refused = Upload({"--dir", "missing/dir", "--create-dirs", "no", files / "a.txt"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_FALSE(Contains(refused.Err, "no terminal to ask")) << refused.Err;
    EXPECT_FALSE(RemoteExists("missing"));
}

TEST_F(CliUploadFtp, QuestionsAreAskedOnTheTerminal)
{
    // A partly uploaded file: the question offers Resume, which sends only the missing part.
    const std::string data = std::string(200000, 'x') + std::string(200000, 'y');
    WriteFile(files / "big.bin", data.substr(0, 150000));
    ASSERT_EQ(Upload({files / "big.bin"}).Code, 0);
    WriteFile(files / "big.bin", data);
    // "3" picks Resume by its number in the list.
    CliResult resumed = Upload({files / "big.bin"}, {.Terminal = true, .StderrOnTerminal = false, .Answers = {"3"}});
    EXPECT_EQ(resumed.Code, 0) << resumed.Err << resumed.Terminal;
    EXPECT_TRUE(Contains(resumed.Terminal, "Filename: big.bin")) << resumed.Terminal;
    EXPECT_TRUE(Contains(resumed.Terminal, "[1] Skip  [2] Overwrite  [3] Resume  [4] Rename Old  [5] Rename New"))
        << resumed.Terminal;
    EXPECT_EQ(Remote("big.bin"), data);

    // "Create" kept for the upload: the first missing directory asks, the others are made.
    WriteFile(files / "t/x/1.txt", "1");
    WriteFile(files / "t/y/2.txt", "2");
    CliResult created = Upload({"--dir", "new", files / "t"},
                               {.Terminal = true, .StderrOnTerminal = false, .Answers = {"create!"}});
    EXPECT_EQ(created.Code, 0) << created.Err << created.Terminal;
    EXPECT_EQ(Count(created.Terminal, "Directory Not Found"), 1u) << created.Terminal;
    EXPECT_EQ(Remote("new/t/x/1.txt"), "1");
    EXPECT_EQ(Remote("new/t/y/2.txt"), "2");
}

TEST_F(CliUploadFtp, ConnectionFailuresExitWithThree)
{
    WriteFile(files / "a.txt", "a");
    // FTPS gets a wrong password, and Nowhere points to a port from FreePort().
    env.WriteConfig({}, FtpServerXml("FTPS", server->Port(), ClearLogin(server->User(), "wrong password")) +
                            FtpServerXml("Nowhere", FreePort(), ClearLogin("u", "p")));
    CliResult login = Upload({files / "a.txt"});
    EXPECT_EQ(login.Code, 3) << login.Err;
    EXPECT_TRUE(Contains(login.Err, "Could not connect to server: Login failed!")) << login.Err;
    // The server's 530 reply is shown next to the message.
    EXPECT_TRUE(Contains(login.Err, "530")) << login.Err;

    CliResult nowhere = RunCli(env, {"upload", "--server", "Nowhere", files / "a.txt"});
    EXPECT_EQ(nowhere.Code, 3) << nowhere.Err;
    EXPECT_TRUE(Contains(nowhere.Err, "Could not connect to server: Server not found!")) << nowhere.Err;
}

TEST_F(CliUploadFtp, LockedLoginsAreALoginFailureThatSaysWhy)
{
    // Encrypted logins and no master password given: without a terminal they stay locked.
    LoginCipher cipher("master key");
    // Both name and password are encrypted under "master key", and PassHash is made from the same
    // key, but no master password is given in this run.
    const std::string u = EncryptLogin(cipher, server->User()), p = EncryptLogin(cipher, server->Password());
    env.WriteConfig("<PassHash>" + PasswordHash("master key") + "</PassHash>",
                    FtpServerXml("FTPS", server->Port(), "U=\"" + u + "\" P=\"" + p + "\""));
    WriteFile(files / "a.txt", "a");
    CliResult r = Upload({files / "a.txt"});
    EXPECT_EQ(r.Code, 3) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "Could not connect to server: Login failed!")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "The logins are locked because the master password was not entered")) << r.Err;
    // The locked login must not be reported as something that does not exist.
    EXPECT_FALSE(Contains(r.Err, "does not exist")) << r.Err;
}

// "Explicit TLS" goes on in plain text when the server refuses TLS, and says so on stderr.
TEST(CliUploadFtpPlain, RefusedTlsIsAWarningOnStderr)
{
    PyFtpServer server;
    CliEnvironment env;
    TempDir files;
    // tls 3 asks for explicit TLS from a server that the test expects to refuse it.
    env.WriteConfig({}, FtpServerXml("Plain", server.Port(), ClearLogin(server.User(), server.Password()), 3));
    WriteFile(files / "a.txt", "a");
    CliResult r = RunCli(env, {"upload", "--server", "Plain", files / "a.txt"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "The server refused TLS: the login and the files go unencrypted.")) << r.Err;
    EXPECT_EQ(ReadFile(server.Root() + "/a.txt"), "a");
}

TEST_F(CliUploadFtp, ThePasswordShowsNowhere)
{
    // Encrypted logins under a master password given in a file; debugging writes the log after
    // every line and traces the control connection.
    LoginCipher cipher("master key");
    const std::string u = EncryptLogin(cipher, server->User()), p = EncryptLogin(cipher, server->Password());
    // Log is switched on, and the master password file unlocks the encrypted login.
    env.WriteConfig("<Log>True</Log><PassHash>" + PasswordHash("master key") + "</PassHash>",
                    FtpServerXml("FTPS", server->Port(), "U=\"" + u + "\" P=\"" + p + "\""));
    WriteFile(files / "master", "master key\n");
    WriteFile(files / "a.txt", "a");
    CliResult r = RunCli(env, {"--master-password-file", files / "master", "upload", "--server", "FTPS", "--debug",
                               files / "a.txt"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string log = ReadFile(env.ProgramTempDir() + "/_cli_log.txt");
    const std::string trace = ReadFile(env.ProgramTempDir() + "/Cobaltern_FTP.txt");
    EXPECT_TRUE(Contains(log, "Connecting to \"FTPS\"")) << log;
    // The trace keeps the PASS command but masks its argument.
    EXPECT_TRUE(Contains(trace, "PASS ***")) << trace;
    // The password must appear in none of stdout, stderr, the log or the trace.
    for (const std::string* text : std::vector<const std::string*>{&r.Out, &r.Err, &log, &trace})
        EXPECT_FALSE(Contains(*text, server->Password())) << *text;
}

}  // namespace
}  // namespace cobaltern::test
