// SFTP through psftp: the real psftp against an OpenSSH server on 127.0.0.1 for every main path,
// and a scripted stand-in where psftp would have to misbehave (silence, garbage, a sudden end).
#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/sftp/SftpProtocol.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cobaltern;
using cobaltern::test::ReadFile;
using cobaltern::test::SshServer;
using cobaltern::test::TempDir;
using cobaltern::test::WaitFor;
using cobaltern::test::WriteFile;

namespace {

// The command lines of the psftp processes (or stand-ins) this test started and that still run.
std::vector<std::string> PsftpProcesses()
{
    // Scans /proc for direct children of this test process that still run and whose program name
    // ends in psftp. It returns each command line with its NUL separators turned into spaces, so
    // tests can search it for options such as -pwfile.
    std::vector<std::string> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        // Entries whose names do not start with a digit, such as self, are not processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
        // The command name in stat sits in parentheses and may itself hold spaces or parentheses,
        // so fields are read after the last closing parenthesis. substr(close + 2) skips it and
        // the space after it, leaving the state letter first and the parent pid second.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // A zombie has ended but is not yet reaped, so it does not count as running. Processes
        // with another parent belong to other programs.
        if (ppid != getpid() || state == 'Z') continue;
        std::string cmdline = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
        // cmdline holds the arguments separated by NUL bytes, and the first of them is the program
        // path.
        std::string program = cmdline.substr(0, cmdline.find('\0'));
        if (!program.ends_with("psftp")) continue;  // the test's sshd
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        children.push_back(cmdline);
    }
    closedir(proc);
    return children;
}

bool DirectoryIsEmpty(const std::string& dir)
{
    return std::filesystem::is_empty(dir);
}

bool LogHas(const LogLines& lines, const std::string& text)
{
    // Matches the text anywhere inside any log line, not only at the start of a line.
    for (const auto& line : lines.Snapshot())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A job on an SFTP server record, with the message box answered from a list.
class SftpJobTest : public ::testing::Test {
protected:
    // Holds the local files that queue entries are made from.
    TempDir local;
    TempDir temp;        // the job's temporary directory: the password file lives here
    TempDir programDir;  // no psftp beside the program: the one on PATH is used
    // The job's log. Tests search it for the commands sent to psftp, which appear with a leading
    // "> ".
    LogLines lines;
    // Connection details, set in SetUp and changed per case by some tests.
    SftpServer record;
    struct Message {
        std::string text;
        int type;
    };
    // Every message the job showed, in order, with its text and box type.
    std::vector<Message> messages;
    // Answers handed out one per message. An empty queue means no message was expected.
    std::deque<int> messageAnswers;

    // The overwrite and directory arguments are the job's existing-file and missing-directory
    // policies. The defaults 1 and 1 overwrite existing files and create missing directories
    // without asking, as the UploadJobTest cases show.
    std::unique_ptr<UploadJob> MakeJob(uint8_t overwrite = 1, uint8_t directory = 1)
    {
        auto job = std::make_unique<UploadJob>(ServerKind::Sftp, overwrite, directory);
        job->Lines = &lines;
        job->TempDir = temp.Path() + "/";
        job->ProgramDir = programDir.Path() + "/";
        job->OnMessage = [this](const std::string& text, int type, int) {
            messages.push_back({text, type});
            // A message beyond the prepared answers fails the test and is answered with Cancel. An
            // unexpected host-key question therefore refuses the key instead of waiting.
            if (messageAnswers.empty()) {
                ADD_FAILURE() << "unexpected message: " << text;
                return mb::IdCancel;
            }
            int answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        };
        // None of these tests expects a question. One that comes anyway fails the test and gets 5,
        // the answer of the Skip button of the file question.
        job->OnAskQuestion = [](const std::string&, const std::string&, int, const std::vector<QuestionButton>&,
                                const std::string& name, const std::string&) {
            ADD_FAILURE() << "unexpected question about " << name;
            return 5;
        };
        return job;
    }
    // dynamic_cast on a reference throws std::bad_cast when the active protocol is not an
    // SftpProtocol, so a wrong protocol ends the test with an exception.
    static SftpProtocol& Sftp(UploadJob& job) { return dynamic_cast<SftpProtocol&>(job.ActiveProtocol()); }

    // Writes the file into the local directory and makes a level-0 queue entry for it, meaning the
    // file is not in a subdirectory of the local root.
    std::unique_ptr<QueueEntry> LocalFile(const std::string& name, const std::string& content)
    {
        WriteFile(local / name, content);
        auto entry = std::make_unique<QueueEntry>();
        entry->InitFromPath(local / name, 0);
        return entry;
    }
};

// Against the real psftp and a real sshd.
class SftpTest : public SftpJobTest {
protected:
    // Each test gets its own sshd. SetUp skips the test when this environment cannot run one.
    std::unique_ptr<SshServer> server;

    void SetUp() override
    {
        // SkipReason is empty when a server can be started; otherwise the test is skipped with
        // that reason.
        if (auto why = SshServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        UseServer(SshServer::HostKey::Ed25519);
    }
    void UseServer(SshServer::HostKey key)
    {
        // The old server is destroyed before the new one is made, so two servers never run at once
        // when a test switches key type.
        server.reset();
        server = std::make_unique<SshServer>(key);
        record.Hostname = "127.0.0.1";
        record.Port = server->Port();
        record.Username = SshServer::User();
        record.Password = server->Password();
    }
    // Connects, accepting the host key when psftp asks about it.
    std::unique_ptr<UploadJob> Connected(uint8_t overwrite = 1, uint8_t directory = 1)
    {
        auto job = MakeJob(overwrite, directory);
        // The host-key question comes only on the first connection to a server. Clearing the
        // answers afterwards drops this one when it was not used, so it cannot answer a later,
        // unexpected message.
        messageAnswers.push_back(mb::IdOk);
        // On failure, psftp's last error is printed along with the test failure.
        EXPECT_EQ(job->Connect(record), ConnectResult::Connected) << Sftp(*job).LastError();
        messageAnswers.clear();
        return job;
    }
    std::string Remote(const std::string& name) { return ReadFile(server->Home() + "/" + name); }
    bool RemoteExists(const std::string& name) { return std::filesystem::exists(server->Home() + "/" + name); }
    // A file already on the server, owned by the test user as if uploaded earlier.
    void PutRemote(const std::string& name, const std::string& content)
    {
        WriteFile(server->Home() + "/" + name, content);
        // An ASSERT inside this void helper returns only from the helper. The calling test goes on
        // unless it checks for fatal failures.
        ASSERT_EQ(std::system(("chown " + SshServer::User() + " '" + server->Home() + "/" + name + "'").c_str()), 0);
    }
};

TEST_F(SftpTest, UnknownHostKeyIsStoredAfterOkAndNotAskedForAgain)
{
    auto job = MakeJob();
    messageAnswers = {mb::IdOk};
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected) << Sftp(*job).LastError();
    ASSERT_EQ(messages.size(), 1u);
    // An unknown key is a confirmation. A changed key, tested below, is a warning.
    EXPECT_EQ(messages[0].type, mb::Confirmation);
    EXPECT_NE(messages[0].text.find("Cobaltern does not recognize the server's host key."), std::string::npos);
    EXPECT_NE(messages[0].text.find("\r\nThe server's ssh-ed25519 key fingerprint is:\r\n  ssh-ed25519 255 " +
                                    server->Fingerprint()),
              std::string::npos)
        << messages[0].text;
    // After the user chose OK, the job answered psftp's own host-key prompt with y.
    EXPECT_TRUE(LogHas(lines, "> y"));
    // Destroying the job ends its psftp. The next job starts a new process, which must find the
    // key in the cache.
    job.reset();

    auto again = MakeJob();
    EXPECT_EQ(again->Connect(record), ConnectResult::Connected);
    EXPECT_EQ(messages.size(), 1u);  // the key is in psftp's cache now
}

TEST_F(SftpTest, CancelledHostKeyQuestionStoresNothingAndStopsPsftp)
{
    // Two rounds show that a cancelled question leaves nothing behind: the second connection asks
    // again.
    for (int round = 0; round < 2; ++round) {
        auto job = MakeJob();
        messageAnswers = {mb::IdCancel};
        EXPECT_EQ(job->Connect(record), ConnectResult::Failed);
        EXPECT_EQ(messages.size(), static_cast<size_t>(round + 1));  // asked again: nothing was stored
        // Refusing the key also ends the psftp process.
        EXPECT_TRUE(PsftpProcesses().empty());
    }
    // No host-key cache file was written in the PuTTY directory the test server uses.
    EXPECT_FALSE(std::filesystem::exists(server->PuttyDir() + "/sshhostkeys"));
}

TEST_F(SftpTest, RsaOnlyServerNamesItsKeyType)
{
    // Replaces the Ed25519 server of SetUp with one that offers only an RSA host key.
    UseServer(SshServer::HostKey::RsaOnly);
    auto job = Connected();
    ASSERT_EQ(messages.size(), 1u);
    // The key type is named rsa2 in the heading but ssh-rsa in the fingerprint line.
    EXPECT_NE(messages[0].text.find("\r\nThe server's rsa2 key fingerprint is:\r\n  ssh-rsa 2048 " +
                                    server->Fingerprint()),
              std::string::npos)
        << messages[0].text;
}

TEST_F(SftpTest, ChangedHostKeyIsAWarningAndCancelRefusesIt)
{
    // Caches the first key, answering the unknown-key question with OK.
    Connected();
    server->ChangeHostKey();
    // Drops that first question so the counts below cover only the connections made after the key
    // changed.
    messages.clear();

    auto refused = MakeJob();
    messageAnswers = {mb::IdCancel};
    EXPECT_EQ(refused->Connect(record), ConnectResult::Failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, mb::Warning);
    // rfind with position 0 checks only the start, so the text must begin with the warning.
    EXPECT_EQ(messages[0].text.rfind("WARNING - POTENTIAL SECURITY BREACH!", 0), 0u);
    EXPECT_NE(messages[0].text.find("\r\nThe new ssh-ed25519 key fingerprint is:\r\n  ssh-ed25519 255 " +
                                    server->Fingerprint()),
              std::string::npos);
    refused.reset();

    // OK replaces the cached key, and the next connection asks nothing. That leaves two messages:
    // the refused warning and the accepted one.
    auto accepted = MakeJob();
    messageAnswers = {mb::IdOk};
    EXPECT_EQ(accepted->Connect(record), ConnectResult::Connected);
    accepted.reset();
    auto cached = MakeJob();
    EXPECT_EQ(cached->Connect(record), ConnectResult::Connected);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(SftpTest, LoginFailuresAreRecognisedAtOnce)
{
    struct Case {
        const char* what;
        std::string host, user, password;
        int port;
        std::string lastError;
    };
    // A port just found free is expected to have nothing listening when its case runs.
    const int closedPort = test::FreePort();
    const Case cases[] = {
        // The key question comes first, then the login is refused after the answer.
        {"wrong password", "127.0.0.1", SshServer::User(), "wrong-" + server->Password(), server->Port(),
         "Login incorrect."},
        {"no user name", "127.0.0.1", "", server->Password(), server->Port(), "Login information missing."},
        {"no password", "127.0.0.1", SshServer::User(), "", server->Port(), "Login information missing."},
        // An empty label fails in the resolver itself: no name server is asked.
        {"unknown host", "no-such-host..invalid", SshServer::User(), server->Password(), server->Port(),
         "Host not found."},
        {"nothing listens", "127.0.0.1", SshServer::User(), server->Password(), closedPort,
         "FATAL ERROR: Connection refused"},
        {"option as host", "-proxycmd", SshServer::User(), server->Password(), server->Port(), ""},
    };
    // The record is changed in place for each case, and each case builds a fresh job with fresh
    // answers. A host-key answer left unused by one case therefore cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        record.Hostname = c.host;
        record.Username = c.user;
        record.Password = c.password;
        record.Port = c.port;
        auto job = MakeJob();
        messageAnswers = {mb::IdOk};  // for the host-key question of the first connection
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(job->Connect(record), ConnectResult::Failed);
        // Recognised, not timed out after 200 polls.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(Sftp(*job).LastError(), c.lastError);
        EXPECT_FALSE(job->Cancelled());
        EXPECT_TRUE(PsftpProcesses().empty());
        // The password file is removed when the login fails as well.
        EXPECT_TRUE(DirectoryIsEmpty(temp.Path()));
    }
}

// psftp reads only PuTTY's key format: an OpenSSH key file is named with what to do about it.
TEST_F(SftpTest, OpenSshKeyFileSaysHowToConvertIt)
{
    const std::string keygen = test::FindProgram("ssh-keygen");
    if (keygen.empty()) GTEST_SKIP() << "ssh-keygen is not installed";
    const std::string key = local / "id_ed25519";
    // -q is quiet, -N '' sets an empty passphrase and -f names the output file.
    ASSERT_EQ(std::system((keygen + " -q -t ed25519 -N '' -f '" + key + "'").c_str()), 0);
    record.KeyFile = key;
    // With no password, the key file is the only credential.
    record.Password = "";
    auto job = MakeJob();
    messageAnswers = {mb::IdOk};  // the host-key question of the first connection
    EXPECT_EQ(job->Connect(record), ConnectResult::Failed);
    const std::string error = Sftp(*job).LastError();
    // The error names the file and the key format psftp reported. It then gives a puttygen command
    // line that converts the key to a .ppk file beside it.
    EXPECT_NE(error.find("The key file \"" + key + "\" cannot be used (OpenSSH SSH-2 private key (new format))"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("puttygen " + key + " -O private -o " + key + ".ppk"), std::string::npos) << error;
    // The error is also logged together with the context in which it was raised.
    EXPECT_TRUE(LogHas(lines, "in Connect: The key file"));
}

TEST_F(SftpTest, DirectoriesAreChangedAndMade)
{
    auto job = Connected();
    SftpProtocol& sftp = Sftp(*job);
    // A missing directory gives a false result with an error text, not an exception.
    EXPECT_FALSE(sftp.ChangeDir("missing"));
    EXPECT_EQ(sftp.LastError(), "Directory does not exist.");
    EXPECT_TRUE(sftp.MakeDir("new dir [1]"));
    // Making a directory that already exists fails.
    EXPECT_FALSE(sftp.MakeDir("new dir [1]"));  // exists
    EXPECT_TRUE(sftp.ChangeDir("new dir [1]"));
    // The job creates what is missing, component by component.
    EXPECT_TRUE(job->ChangeDirectory("a b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(server->Home() + "/new dir [1]/a b/c"));
    // A name with a line break is refused with an Error instead of being sent to psftp.
    EXPECT_THROW(sftp.ChangeDir("x\ncd /"), Error);
}

TEST_F(SftpTest, QueueWithAwkwardNamesArrivesWhole)
{
    // The names hold spaces, parentheses, double quotes, wildcard characters and non-ASCII UTF-8
    // bytes, and one of the files is 70000 bytes long.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"report (1).txt", "first report\n"},
        {"my file.txt", std::string(70000, 'x')},
        {"say \"hi\".txt", "quoted\n"},
        {"a[1]*?.txt", "wild\n"},
        {"\xc3\xbc" "ber.txt", "utf-8\n"},
    };
    QueueEntryList queue;
    for (const auto& [name, content] : files) queue.push_back(LocalFile(name, content));
    auto job = Connected();
    // Uploads into up load below the home directory. This target has a space and does not exist
    // yet, so it is created under the default policy.
    job->ProcessQueue(queue, server->Home(), "up load");
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        EXPECT_EQ(queue[i]->Status, FileStatus::Done);
        // The remote name equals the local name: none of the characters was changed.
        EXPECT_EQ(queue[i]->RemoteName, files[i].first);
        EXPECT_EQ(Remote("up load/" + files[i].first), files[i].second);
    }
}

TEST_F(SftpTest, PartialFileIsResumed)
{
    std::string content;
    // 5000 bytes repeating a to z, so content appended at a wrong offset would not match the local
    // file.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
    // The server already holds the first 1000 bytes.
    PutRemote("big.bin", content.substr(0, 1000));
    QueueEntryList queue;
    queue.push_back(LocalFile("big.bin", content));
    auto job = Connected(4);  // resume
    job->ProcessQueue(queue, server->Home(), "");
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_EQ(queue[0]->ResumeOffset, 1);  // any existing file counts as 1 byte
    // reput is psftp's resuming upload command.
    EXPECT_TRUE(LogHas(lines, "> reput \""));
    EXPECT_EQ(Remote("big.bin"), content);
}

TEST_F(SftpTest, ExistingFileIsRenamedBeforeTheUpload)
{
    PutRemote("report (1).txt", "old\n");
    QueueEntryList queue;
    queue.push_back(LocalFile("report (1).txt", "new\n"));
    RenameList renamed;
    // Policy 2 renames the existing file, numbered before its extension, before the new one is
    // uploaded.
    auto job = Connected(2);  // rename the existing file
    // OnQueueDone receives every rename made while the queue ran, as pairs of old and new name.
    job->OnQueueDone = [&](const RenameList& list) { renamed = list; };
    job->ProcessQueue(queue, server->Home(), "");
    EXPECT_EQ(queue[0]->Status, FileStatus::Done);
    EXPECT_EQ(Remote("report (1).txt"), "new\n");
    EXPECT_EQ(Remote("report (1)_001.txt"), "old\n");
    EXPECT_EQ(renamed, (RenameList{{"report (1).txt", "report (1)_001.txt"}}));
}

TEST_F(SftpTest, RenameTakesNamesLiterallyAndReportsRefusal)
{
    PutRemote("a[1].txt", "brackets");
    PutRemote("a1.txt", "plain");
    auto job = Connected();
    SftpProtocol& sftp = Sftp(*job);
    // Rename works in the current remote directory, so the home directory is entered first.
    ASSERT_TRUE(sftp.ChangeDir(server->Home()));
    // psftp's ren reads its source as a wildcard, which would match a1.txt.
    EXPECT_TRUE(sftp.Rename("a[1].txt", "moved.txt"));
    EXPECT_EQ(Remote("moved.txt"), "brackets");
    // a1.txt, which the bracket pattern would match, is untouched.
    EXPECT_EQ(Remote("a1.txt"), "plain");
    EXPECT_FALSE(sftp.Rename("nothere.txt", "other.txt"));
    EXPECT_EQ(sftp.LastError(), "Renaming file failed.");
    EXPECT_FALSE(RemoteExists("other.txt"));
}

TEST_F(SftpTest, ListingCacheLastsUntilTheNextChangeOfDirectory)
{
    PutRemote("report (1).txt", "r");
    PutRemote("my file.txt", "m");
    auto job = Connected();
    SftpProtocol& sftp = Sftp(*job);
    // Changing directory reads the listing that the existence and size checks below answer from.
    ASSERT_TRUE(sftp.ChangeDir(server->Home()));
    EXPECT_TRUE(sftp.FileExists("report (1).txt"));
    EXPECT_EQ(sftp.FileSize("report (1).txt"), 1);
    // Existence needs a match of the whole name.
    EXPECT_FALSE(sftp.FileExists("file.txt"));  // only the end of "my file.txt"
    EXPECT_FALSE(sftp.FileExists("new.txt"));

    auto entry = LocalFile("new.txt", "n");
    std::string result;
    sftp.Put(*entry, "", result, false);
    // An empty result means the upload succeeded. The empty remote name made Put use the local
    // file name.
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(Remote("new.txt"), "n");
    EXPECT_FALSE(sftp.FileExists("new.txt"));  // answered from the listing read before the upload
    EXPECT_EQ(sftp.FileSize("new.txt"), 0);

    // "." still counts as a change of directory, so it reloads the listing.
    ASSERT_TRUE(sftp.ChangeDir("."));
    EXPECT_TRUE(sftp.FileExists("new.txt"));
}

TEST_F(SftpTest, FailedUploadSaysWhy)
{
    auto job = Connected();
    SftpProtocol& sftp = Sftp(*job);
    auto entry = LocalFile("hello.txt", "hello");
    std::string result;
    try {
        // The target lies in directories that do not exist, and the Error text carries psftp's
        // reason.
        sftp.Put(*entry, "no/such/dir/hello.txt", result, false);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error while uploading: no such file or directory");
    }
    // The connection is still usable.
    EXPECT_NO_THROW(sftp.Put(*entry, "", result, false));
    EXPECT_EQ(Remote("hello.txt"), "hello");
}

// A server directory on a small file system of its own: the disk fills up during the upload.
class SmallFileSystem {
public:
    // Mounts a 1 MB tmpfs on dir. This needs root, so a failure is only recorded in mounted_, and
    // mount's error output is discarded.
    explicit SmallFileSystem(const std::string& dir) : dir_(dir)
    {
        std::filesystem::create_directory(dir_);
        mounted_ = std::system(("mount -t tmpfs -o size=1m tmpfs '" + dir_ + "' 2>/dev/null").c_str()) == 0;
        // Hands the mounted directory to the login user so that uploads can be written into it.
        if (mounted_) std::system(("chown " + SshServer::User() + " '" + dir_ + "'").c_str());
    }
    ~SmallFileSystem()
    {
        // Unmounts only what this object mounted; the directory itself stays.
        if (mounted_) std::system(("umount '" + dir_ + "'").c_str());
    }
    bool Mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

TEST_F(SftpTest, FullDiskFailsThePutAndTheReput)
{
    // Declared before the job, it is destroyed after it, so the file system is unmounted only once
    // psftp has quit.
    SmallFileSystem small(server->Home() + "/small");
    if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    auto job = Connected();
    SftpProtocol& sftp = Sftp(*job);
    ASSERT_TRUE(sftp.ChangeDir("small"));
    // 2 << 20 bytes is 2 MiB, twice the capacity of the file system.
    auto entry = LocalFile("big.bin", std::string(2 << 20, 'x'));
    std::string result;
    // Both put and the resuming reput must report the write failure.
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "reput" : "put");
        try {
            sftp.Put(*entry, "", result, resume);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Error while uploading: error while writing: failure");
        }
        EXPECT_FALSE(LogHas(lines, "big.bin: Upload complete"));
    }
    // Something was written before the disk filled, but never the whole file.
    EXPECT_LT(std::filesystem::file_size(server->Home() + "/small/big.bin"), 2u << 20);
    // The connection is still usable.
    EXPECT_TRUE(sftp.ChangeDir(".."));
}

TEST_F(SftpTest, PasswordAppearsNowhere)
{
    auto job = Connected();
    const std::string password = server->Password();
    auto children = PsftpProcesses();
    // Connected started exactly one psftp, found by its parent pid.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_NE(children[0].find(" -pwfile "), std::string::npos) << children[0];
    // The password is not on the command line, which other users of the machine can read through
    // /proc.
    EXPECT_EQ(children[0].find(password), std::string::npos);
    // The password file is gone once psftp has logged in.
    EXPECT_TRUE(DirectoryIsEmpty(temp.Path()));
    // Nor is it in any file in the PuTTY directory, such as the host-key cache.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server->PuttyDir()))
        EXPECT_EQ(ReadFile(entry.path()).find(password), std::string::npos) << entry.path();
    // Destroying the job first puts its closing lines into the log too.
    job.reset();
    ASSERT_FALSE(lines.Snapshot().empty());
    for (const auto& line : lines.Snapshot()) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(SftpTest, DisconnectQuitsPsftp)
{
    auto job = Connected();
    EXPECT_EQ(PsftpProcesses().size(), 1u);
    // Destroying the job is the disconnect: it logs the close and sends quit. By the time the
    // destructor returns, the process has ended.
    job.reset();
    EXPECT_TRUE(PsftpProcesses().empty());
    EXPECT_TRUE(LogHas(lines, "Closing SFTP Connection..."));
    EXPECT_TRUE(LogHas(lines, "> quit"));
    EXPECT_TRUE(LogHas(lines, "[TUploadSFTP.Destroy]"));
}

// psftp's place taken by a scripted program: output the real one cannot be made to give.
class SftpStandInTest : public SftpJobTest {
protected:
    // The output of a successful login: the user name line, the remote working directory and the
    // psftp prompt. It is one out line, with its line breaks written as backslash-n escapes.
    const std::string Login = "out Using username \"upl\".\\nRemote working directory is /home/upl\\npsftp> \n";

    void SetUp() override
    {
        // A psftp beside the program is used before the one on PATH, so this symlink puts the
        // scripted console in psftp's place.
        ASSERT_EQ(symlink(SCRIPTED_CONSOLE, (programDir / "psftp").c_str()), 0);
        record.Hostname = "sftp.example.com";
        record.Port = 2222;
        record.Username = "upl";
        // The space and double quote in the password test how it is written to the password file.
        record.Password = "s3cret pass\"word";
        setenv("SCRIPTED_CONSOLE_SCRIPT", (local / "script").c_str(), 1);
    }
    // Unset again so the variable does not reach the processes of later tests.
    void TearDown() override { unsetenv("SCRIPTED_CONSOLE_SCRIPT"); }
    void Script(const std::string& script) { WriteFile(local / "script", script); }
};

TEST_F(SftpStandInTest, PasswordGoesThroughAPrivateFileRemovedAfterLogin)
{
    Script("args " + (local / "args") + "\n" + Login + "hang\n");
    auto job = MakeJob();
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    std::string args = ReadFile(local / "args");
    // The password file's name is the temporary directory, psftp-, this process id and a dash,
    // followed by a part the test does not predict.
    std::string pwfile = temp.Path() + "/psftp-" + std::to_string(getpid()) + "-";
    // The arguments start with the program path, then -l, the user and -pwfile with that file, one
    // argument per line.
    EXPECT_EQ(args.rfind(programDir / "psftp\n-l\nupl\n-pwfile\n" + pwfile, 0), 0u) << args;
    EXPECT_NE(args.find("\n-P\n2222\nsftp.example.com\nsession-leader=1\npwfile-mode=600\npwfile=s3cret pass\"word\n"),
              std::string::npos)
        << args;
    // The password appears only in the reported file content, never in an argument before it.
    EXPECT_EQ(args.substr(0, args.find("pwfile=")).find("s3cret"), std::string::npos);
    // The file is gone once the login has succeeded.
    EXPECT_TRUE(DirectoryIsEmpty(temp.Path()));
}

// Password files left by a program that was killed during a login go at the next connection;
// those of programs still running stay.
TEST_F(SftpStandInTest, StalePasswordFilesAreRemoved)
{
    // A child that exits at once and is reaped leaves a pid that no running process has.
    pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string stale = temp / ("psftp-" + std::to_string(ended) + "-a1b2c3");
    // The test process's parent is running, so its file must stay. psftp-notes.txt has no pid and
    // suffix, so it is not a password file.
    const std::string running = temp / ("psftp-" + std::to_string(getppid()) + "-d4e5f6");
    const std::string other = temp / "psftp-notes.txt";
    for (const auto& path : {stale, running, other}) WriteFile(path, "secret");
    Script(Login + "hang\n");
    auto job = MakeJob();
    // The clean-up happens as part of connecting.
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(SftpStandInTest, SilenceTimesOutAndCancelsTheJob)
{
    Script(Login + "read\nhang\n");
    auto job = MakeJob();
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    auto start = std::chrono::steady_clock::now();
    // A time-out gives a false result, not an exception. It cancels the whole job and ends psftp.
    EXPECT_FALSE(Sftp(*job).ChangeDir("somewhere"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(19));  // 200 polls of 100 ms
    EXPECT_TRUE(job->Cancelled());
    EXPECT_TRUE(LogHas(lines, "Time-out, aborting..."));
    EXPECT_TRUE(PsftpProcesses().empty());
}

TEST_F(SftpStandInTest, GarbageIsAnUnexpectedResponse)
{
    Script(Login + "read\nout psftp> \\e[0mgarbage\\n\nhang\n");
    auto job = MakeJob();
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    try {
        Sftp(*job).ChangeDir("somewhere");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unexpected server response!");
    }
}

TEST_F(SftpStandInTest, PsftpEndingDuringAnUploadFailsIt)
{
    Script(Login + "read\nexit 1\n");
    auto job = MakeJob();
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    auto entry = LocalFile("f.txt", "data");
    std::string result;
    try {
        Sftp(*job).Put(*entry, "", result, false);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error while uploading: Lost connection to the server. Please try again.");
    }
    // The put command quotes both the full local path and the remote name.
    EXPECT_TRUE(LogHas(lines, "> put \"" + (local / "f.txt") + "\" \"f.txt\""));
}

TEST_F(SftpStandInTest, CancelEndsAnUploadInProgress)
{
    Script(Login + "read\nhang\n");
    auto job = MakeJob();
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    // Cancel comes from another thread once the put command is in the log, that is, while Put
    // waits for psftp.
    std::thread stop([&] {
        WaitFor([&] { return LogHas(lines, "> put "); });
        job->Cancel();
    });
    auto entry = LocalFile("f.txt", "data");
    std::string result;
    EXPECT_THROW(Sftp(*job).Put(*entry, "", result, false), Error);  // no time limit: only Cancel ends it
    stop.join();
    EXPECT_TRUE(job->Cancelled());
    EXPECT_TRUE(PsftpProcesses().empty());
    // Cancelling ends psftp without sending the quit command that a normal disconnect sends.
    EXPECT_FALSE(LogHas(lines, "> quit"));
}

// A psftp that moves no data while it sends a file has stalled: the job times out and is cancelled.
TEST_F(SftpStandInTest, StalledUploadTimesOut)
{
    Script(Login + "read\nhang\n");
    auto job = MakeJob();
    // A limit of one second keeps the stall test short.
    job->NetworkTimeout = std::chrono::seconds(1);
    ASSERT_EQ(job->Connect(record), ConnectResult::Connected);
    auto entry = LocalFile("f.txt", "data");
    std::string result;
    auto start = std::chrono::steady_clock::now();
    try {
        Sftp(*job).Put(*entry, "", result, false);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error while uploading: the transfer stalled; no data moved for 1 seconds.");
    }
    // The run is far shorter than the command time-out of the silence test, so the stall limit
    // ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(job->Cancelled());
    EXPECT_TRUE(LogHas(lines, "Time-out, aborting..."));
    EXPECT_TRUE(PsftpProcesses().empty());
}

TEST_F(SftpStandInTest, MissingPsftpAsksForAReinstall)
{
    unlink((programDir / "psftp").c_str());
    const char* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", programDir.Path().c_str(), 1);
    auto job = MakeJob();
    try {
        job->Connect(record);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Some required files are missing. Please reinstall Cobaltern.");
    }
    // ADD_FAILURE does not return, so PATH is restored on every path that ends in an Error.
    setenv("PATH", saved.c_str(), 1);
    // No password file is written when psftp is missing.
    EXPECT_TRUE(DirectoryIsEmpty(temp.Path()));
}

}  // namespace
