#include "core/transfer/sftp/SftpProtocol.h"

#include "core/i18n/Translation.h"
#include "core/platform/ConsoleProcess.h"
#include "core/platform/Error.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/settings/ServerRecord.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

namespace {

// Password files are named "psftp-<pid of their program>-XXXXXX".
constexpr const char* PasswordFilePrefix = "psftp-";

// The password for psftp's -pwfile: a file only we can read, removed when this object goes.
class PasswordFile {
public:
    PasswordFile(const std::string& dir, const std::string& password)
    {
        path_ = dir + PasswordFilePrefix + std::to_string(getpid()) + "-XXXXXX";
        FileDescriptor fd(mkstemp(path_.data()));  // mode 0600
        if (!fd) throw Error(Format(Tr("Cannot create a temporary file in \"%s\": %s"), {dir, std::strerror(errno)}));
        size_t done = 0;
        while (done < password.size()) {
            ssize_t n = write(fd.Get(), password.data() + done, password.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int error = errno;
                unlink(path_.c_str());
                throw Error(Format(Tr("Cannot write the temporary file \"%s\": %s"), {path_, std::strerror(error)}));
            }
            done += static_cast<size_t>(n);
        }
    }
    ~PasswordFile() { unlink(path_.c_str()); }
    PasswordFile(const PasswordFile&) = delete;
    PasswordFile& operator=(const PasswordFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A program killed while psftp was logging in (kill -9, a crash) leaves its password file behind;
// the next SFTP connection removes the files of programs that no longer run.
void RemoveStalePasswordFiles(const std::string& dir)
{
    std::unique_ptr<DIR, decltype(&closedir)> d(opendir(dir.c_str()), closedir);
    if (!d) return;
    while (dirent* e = readdir(d.get())) {
        std::string_view name(e->d_name);
        if (!name.starts_with(PasswordFilePrefix)) continue;
        name.remove_prefix(std::strlen(PasswordFilePrefix));
        pid_t owner = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), owner);
        if (ec != std::errc() || end == name.data() + name.size() || *end != '-' || owner <= 0) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // its program still runs
        unlinkat(dirfd(d.get()), e->d_name, 0);
    }
}

// psftp is looked for beside the program, then on PATH.
std::string FindPsftp(const std::string& programDir)
{
    if (!programDir.empty()) {
        std::string candidate = programDir + (programDir.back() == '/' ? "" : "/") + "psftp";
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return FindOnPath("psftp");
}

// Our environment, except that psftp's messages stay in English, which is what the parser
// reads; the character set of names is left as the user has it.
std::vector<std::string> PsftpEnvironment()
{
    std::vector<std::string> env;
    std::string all;
    for (auto& e : CurrentEnvironment()) {
        if (e.rfind("LC_ALL=", 0) == 0) all = e.substr(7);
        else if (e.rfind("LC_MESSAGES=", 0) != 0 && e.rfind("LANGUAGE=", 0) != 0) env.push_back(std::move(e));
    }
    if (!all.empty()) {
        std::erase_if(env, [](const std::string& e) { return e.rfind("LC_CTYPE=", 0) == 0; });
        env.push_back("LC_CTYPE=" + all);
    }
    env.push_back("LC_MESSAGES=C");
    return env;
}

// psftp reads one command per line: a name with a line break would end the command early and
// make the rest of the name a command of its own.
void RejectLineBreaks(const std::string& name)
{
    if (name.find_first_of("\r\n") == std::string::npos) return;
    std::string shown;
    for (char c : name) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    throw Error(Format(
        Tr("The name \"%s\" contains a line break, which cannot be sent to the server. Please rename it and try again."),
        {shown}));
}

// One argument of a psftp command: in double quotes, inner double quotes doubled.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// psftp's "ren" takes its source as a wildcard: a backslash makes each special character literal,
// so that "report[1].txt" does not rename "report1.txt".
std::string EscapeWildcards(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

constexpr int CommandPolls = 200;  // about 20 seconds

// The bytes a process has read and written so far (any file, pipe or socket), or nothing when the
// system does not say. psftp says nothing while it sends a file; these counts show whether it
// still moves data.
std::optional<std::pair<uint64_t, uint64_t>> IoCounts(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    uint64_t value = 0, read = 0, written = 0;
    bool haveRead = false, haveWritten = false;
    while (io >> name >> value) {
        if (name == "rchar:") read = value, haveRead = true;
        else if (name == "wchar:") written = value, haveWritten = true;
    }
    if (!haveRead || !haveWritten) return std::nullopt;
    return std::make_pair(read, written);
}

}  // namespace

SftpProtocol::SftpProtocol(ProtocolHost& host)
    : Protocol(host),
      parser_([&host](const std::string& text, int level) { host.Log(text, level); }),
      process_(std::make_unique<ConsoleProcess>(
          [this](const std::string& line, bool complete) { parser_.Parse(line, complete); },
          [this] { parser_.OutputEnded(); }))
{
}

SftpProtocol::~SftpProtocol()
{
    try {
        Host.Log("[TUploadSFTP.Destroy]");
        Disconnect();
    } catch (...) {
        // A destructor must not throw; the process is stopped by its own destructor below.
    }
}

int SftpProtocol::Wait(int pollLimit)
{
    return parser_.Wait(
        pollLimit, [this] { return Host.Cancelled(); },
        [this] {
            Host.Log("Time-out, aborting...", 2);
            Host.Cancel();
        });
}

int SftpProtocol::Send(const std::string& command, int pollLimit)
{
    if (Host.Cancelled()) return -1;
    Host.Log("> " + command);
    process_->SendLine(command);  // when psftp is gone, the wait says so
    return Wait(pollLimit);
}

ConnectResult SftpProtocol::Connect()
{
    auto* server = dynamic_cast<SftpServer*>(Host.Server());
    if (!server) throw Error(Tr("The server of this upload is not an SFTP server."));
    parser_.Reset();
    parser_.Begin(PsftpState::Login);

    std::string program = FindPsftp(Host.ProgramDir);
    if (program.empty()) {
        Host.Log("psftp was found neither in \"" + Host.ProgramDir + "\" nor on PATH.", 2);
        parser_.OutputEnded();
        throw Error(Tr(UploadErrors::ProgramMissing));
    }
    // A host name that begins with "-" would be read as an option.
    if (!server->Hostname.empty() && server->Hostname[0] == '-') {
        Host.Log("Host name \"" + server->Hostname + "\" is not valid.", 2);
        parser_.OutputEnded();
        return ConnectResult::Failed;
    }

    std::vector<std::string> argv{program, "-l", server->Username};
    // The password goes through a private file, never on the command line, where every local
    // user could read it; the file is removed as soon as the login has been answered.
    std::optional<PasswordFile> passwordFile;
    if (!server->Password.empty()) {
        const std::string dir = Host.TempDir.empty() ? PrivateTempDir() : Host.TempDir;
        RemoveStalePasswordFiles(dir);
        passwordFile.emplace(dir, server->Password);
        argv.insert(argv.end(), {"-pwfile", passwordFile->Path()});
    }
    if (!server->KeyFile.empty()) argv.insert(argv.end(), {"-i", server->KeyFile});
    if (server->Port > 0) argv.insert(argv.end(), {"-P", std::to_string(server->Port)});
    argv.push_back(server->Hostname);

    try {
        process_->Start(argv, PsftpEnvironment());
    } catch (const Error& e) {
        Host.Log(e.what(), 2);
        parser_.OutputEnded();
        throw Error(Tr(UploadErrors::ProgramMissing));
    }

    int r = PsftpParser::Failure;
    try {
        r = Wait(CommandPolls);
        if (r == PsftpParser::HostKeyQuestion) {
            std::string text;
            int type = mb::Confirmation;
            if (parser_.KeyChanged()) {
                text = Tr("WARNING - POTENTIAL SECURITY BREACH! The server's host key does not match the one stored "
                          "for this server. Either the server's administrator has changed the key, or you have "
                          "connected to another computer pretending to be the server. Click OK only if you know "
                          "that the key was changed; click Cancel to abort the upload.");
                type = mb::Warning;
            } else {
                text = Tr("Cobaltern does not recognize the server's host key. If this is the first time you are "
                          "connecting to this server, you should click OK to save the key. If you think you server "
                          "might be compromised, click Cancel to abort the upload.");
            }
            text += "\r\n" + parser_.KeyHeading() + "\r\n" + parser_.Fingerprint();
            // Without anyone to ask, the question itself is the error, as for every message of the job.
            const std::optional<int> asked = Host.AskUser(text, type, mb::Ok | mb::Cancel);
            if (!asked) throw Error(text);
            const int answer = *asked;
            if (answer == mb::IdCancel) {
                r = PsftpParser::Failure;
            } else if (answer == mb::IdOk) {
                parser_.Begin(AfterHostKeyAnswer);
                r = Send("y", CommandPolls);
            }
        }
    } catch (...) {
        process_->Stop();
        throw;
    }
    passwordFile.reset();
    if (r == PsftpParser::Success) return ConnectResult::Connected;
    if (!parser_.LastError().empty()) Host.LogException(Error(parser_.LastError()), "Connect");
    process_->Stop();
    return ConnectResult::Failed;
}

void SftpProtocol::Disconnect()
{
    Host.Log("Closing SFTP Connection...");
    parser_.ReleaseWait();
    bool quitSent = false;
    if (!Host.Cancelled() && process_->Running()) {
        Send("quit", CommandPolls);  // returns at once: the wait was released
        quitSent = true;
    }
    // After "quit" psftp closes the connection itself; a cancelled job does not wait for that.
    process_->Stop(quitSent ? std::chrono::seconds(2) : std::chrono::seconds(0));
}

bool SftpProtocol::ChangeDir(const std::string& path)
{
    RejectLineBreaks(path);
    parser_.Begin(PsftpState::ChangeDirectory);
    parser_.ClearListing();
    return Send("cd " + Quote(path), CommandPolls) == PsftpParser::Success;
}

bool SftpProtocol::MakeDir(const std::string& name)
{
    RejectLineBreaks(name);
    parser_.Begin(PsftpState::MakeDirectory);
    return Send("mkdir " + Quote(name), CommandPolls) == PsftpParser::Success;
}

bool SftpProtocol::Rename(const std::string& oldName, const std::string& newName)
{
    RejectLineBreaks(oldName);
    RejectLineBreaks(newName);
    parser_.Begin(PsftpState::Rename);
    return Send("ren " + Quote(EscapeWildcards(oldName)) + " " + Quote(newName), CommandPolls) ==
           PsftpParser::Success;
}

bool SftpProtocol::FileExists(const std::string& remoteName)
{
    if (parser_.ListingEmpty()) {
        parser_.Begin(PsftpState::List, remoteName);
        return Send("dir", CommandPolls) == PsftpParser::Success;
    }
    // Files uploaded since the listing was read are not in it.
    return parser_.ListingHas(remoteName);
}

int64_t SftpProtocol::FileSize(const std::string& remoteName) { return FileExists(remoteName) ? 1 : 0; }

void SftpProtocol::ListDirectories(std::vector<std::string>&) {}

void SftpProtocol::Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume)
{
    result.clear();
    // An empty name means the entry's own name; saying it keeps psftp from choosing another.
    const std::string& name = remoteName.empty() ? entry.FileName : remoteName;
    RejectLineBreaks(entry.LocalPath);
    RejectLineBreaks(name);
    parser_.Begin(PsftpState::Put);
    Host.Log(entry.FileName + ": Uploading as " + name);
    Entry = &entry;
    std::string command = (resume ? "reput " : "put ") + Quote(entry.LocalPath);
    if (!name.empty()) command += " " + Quote(name);
    int r = -1;
    bool stalled = false;
    if (!Host.Cancelled()) {
        Host.Log("> " + command);
        process_->SendLine(command);
        // A transfer has no time limit, but one that moves no byte for the network time-out has
        // stalled (a server that stopped answering).
        const pid_t pid = process_->Pid();
        auto counts = IoCounts(pid);
        auto lastMove = std::chrono::steady_clock::now();
        r = parser_.Wait(
            -1,
            [&] {
                if (Host.Cancelled()) return true;
                auto now = std::chrono::steady_clock::now();
                if (auto current = IoCounts(pid); current != counts) {
                    counts = current;
                    lastMove = now;
                } else if (counts && now - lastMove >= Host.NetworkTimeout) {
                    stalled = true;
                }
                return stalled;
            },
            [] {});
    }
    Entry = nullptr;
    if (stalled) {
        // Cancelled outside the wait: cancelling releases the wait, which needs its lock.
        Host.Log("Time-out, aborting...", 2);
        Host.Cancel();
        throw Error(Format(Tr("Error while uploading: the transfer stalled; no data moved for %d seconds."),
                           {std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Host.NetworkTimeout).count())}));
    }
    if (r != PsftpParser::Success) throw Error(Format(Tr("Error while uploading: %s"), {parser_.LastError()}));
    Host.Log(entry.FileName + ": Upload complete");
}

}  // namespace cobaltern
