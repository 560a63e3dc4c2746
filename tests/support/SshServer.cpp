/*
 * Brings up a private OpenSSH server for the psftp tests. The constructor first ensures the shared
 * system test user and its stored password. It then lays out a home, a PuTTY directory, a banner
 * and a host key inside the object's temporary directory, points PUTTYDIR there, and calls Start
 * with a fresh port until sshd listens. Start writes the configuration and launches sshd as a
 * ChildProcess; ChangeHostKey stops it, makes a new key and starts again on the same port.
 * RunProgram runs the system tools (useradd, chpasswd, ssh-keygen) and collects their output.
 */
#include "tests/support/SshServer.h"

#include "core/platform/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cobaltern::test {

namespace {

// The account name shared by every SshServer; it is created once and kept across runs.
const char* const TestUser = "cobaltern-sftp";
// Holds the lock file and the saved password, and survives between test runs so the user's
// password stays known.
const char* const StateDir = "/var/lib/cobaltern-tests";

// Runs a program to its end; returns its exit code and what it wrote to standard output.
std::pair<int, std::string> RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath = "/dev/null")
{
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // In the child, stdin comes from stdinPath, stdout goes into the pipe and stderr is discarded;
    // execv does no PATH lookup, so argv[0] must be a full path, and exit code 127 reports a
    // failed exec.
    if (pid == 0) {
        int in = open(stdinPath.c_str(), O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its copy of the write end so that read returns 0 once the child's copies
    // are closed, which ends the loop.
    close(out[1]);
    std::string output;
    char buf[4096];
    ssize_t n;
    // Reads until end of file, and retries a read interrupted by a signal instead of stopping
    // early.
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal yields -1, which RunOrThrow treats as a failure like any nonzero
    // code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void RunOrThrow(const std::vector<std::string>& argv, const std::string& stdinPath = "/dev/null")
{
    if (RunProgram(argv, stdinPath).first != 0) throw std::runtime_error(argv[0] + " failed");
}

std::string RandomPassword()
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    // Each of the 24 characters takes one byte from /dev/urandom modulo the 57 letters (sizeof
    // counts the closing NUL, hence the minus one); for example, a byte of 200 picks index 200 %
    // 57 = 29.
    for (int i = 0; i < 24; ++i) password += alphabet[static_cast<unsigned char>(random.get()) % (sizeof alphabet - 1)];
    return password;
}

// The test user exists with a password that only root can read; made once, under a lock, as
// several tests may start servers at the same time.
std::string EnsureTestUser()
{
    // The result is ignored because on later runs the directory already exists.
    mkdir(StateDir, 0700);
    FileDescriptor lock(open((std::string(StateDir) + "/lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    // The exclusive flock blocks while another test process builds the user, so only one of them
    // runs useradd and chpasswd.
    if (!lock || flock(lock.Get(), LOCK_EX) != 0) throw std::runtime_error("cannot lock " + std::string(StateDir));
    const std::string passwordPath = std::string(StateDir) + "/sftp-user-password";
    bool created = false;
    if (!getpwnam(TestUser)) {
        RunOrThrow({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                    "/usr/sbin/nologin", TestUser});
        created = true;
    }
    // A user created just now gets a new password even if an old password file remains; otherwise
    // the saved one is reused, and a missing or empty file (ReadFile gives "") also leads to a new
    // one.
    std::string password = created ? "" : ReadFile(passwordPath);
    if (password.empty()) {
        password = RandomPassword();
        // The "user:password" line reaches chpasswd as standard input through a 0600 file, so the
        // password never appears on a command line; the file is removed whether or not chpasswd
        // succeeds.
        const std::string input = std::string(StateDir) + "/chpasswd-input";
        {
            FileDescriptor fd(open(input.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600));
            std::string line = std::string(TestUser) + ":" + password + "\n";
            if (!fd || write(fd.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                throw std::runtime_error("cannot write " + input);
        }
        int rc = RunProgram({"/usr/sbin/chpasswd"}, input).first;
        unlink(input.c_str());
        if (rc != 0) throw std::runtime_error("chpasswd failed");
        // The password is saved only after chpasswd succeeded, so the file never holds a password
        // the account lacks.
        WriteFile(passwordPath, password);
        chmod(passwordPath.c_str(), 0600);
    }
    return password;
}

}  // namespace

std::string SshServer::SkipReason()
{
    // The checks run in this order, so the first missing requirement is the one reported.
    if (geteuid() != 0) return "the SFTP tests need root: they run their own sshd with a system test user";
    if (access("/usr/sbin/sshd", X_OK) != 0) return "sshd is not installed (package openssh-server)";
    if (FindProgram("psftp").empty()) return "psftp is not installed (package putty-tools)";
    return {};
}

std::string SshServer::User() { return TestUser; }

SshServer::SshServer(HostKey key) : keyType_(key)
{
    password_ = EnsureTestUser();
    const passwd* user = getpwnam(TestUser);
    if (!user) throw std::runtime_error("no test user");
    // The test user must pass through the temporary directory to reach its home.
    chmod(dir_.Path().c_str(), 0711);
    // Home is owned by the test user so that its SFTP session can create files there.
    mkdir(Home().c_str(), 0755);
    if (chown(Home().c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown failed");
    mkdir(PuttyDir().c_str(), 0700);
    mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
    WriteFile(dir_ / "banner", "Cobaltern test server\n");
    MakeHostKey();

    // The previous PUTTYDIR is remembered so the destructor can restore it, or unset it when there
    // was none.
    if (const char* old = std::getenv("PUTTYDIR")) oldPuttyDir_ = old, hadPuttyDir_ = true;
    setenv("PUTTYDIR", PuttyDir().c_str(), 1);

    // FreePort only reports a port that was free at that moment; when Start fails another port is
    // tried, for up to five attempts (0 to 4) before the last error propagates.
    for (int attempt = 0;; ++attempt) {
        port_ = FreePort();
        try {
            Start();
            break;
        } catch (const std::exception&) {
            if (attempt == 4) throw;  // the port was taken in between: try another
        }
    }
}

SshServer::~SshServer()
{
    // sshd is stopped before PUTTYDIR is restored; the TempDir member is destroyed after this
    // body, which removes the key, the configuration and the home.
    sshd_.reset();
    hadPuttyDir_ ? setenv("PUTTYDIR", oldPuttyDir_.c_str(), 1) : unsetenv("PUTTYDIR");
}

void SshServer::MakeHostKey()
{
    const std::string key = dir_ / "host_key";
    // Old key files are removed first because ssh-keygen would otherwise ask about overwriting
    // them; -N "" gives the key no passphrase so sshd can load it unattended.
    unlink(key.c_str());
    unlink((key + ".pub").c_str());
    if (keyType_ == HostKey::Ed25519)
        RunOrThrow({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key});
    else
        RunOrThrow({"/usr/bin/ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", key});
}

std::string SshServer::Fingerprint() const
{
    // "256 SHA256:... comment (ED25519)"
    std::istringstream out(RunProgram({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", dir_ / "host_key.pub"}).second);
    std::string bits, fingerprint;
    // The first token is the key size ("256") and the second the "SHA256:..." fingerprint; if
    // ssh-keygen fails the output is empty, and so is the result.
    out >> bits >> fingerprint;
    return fingerprint;
}

void SshServer::Start()
{
    // Everything sshd needs lives in the temporary directory; it listens on loopback, only the
    // test user may log in, and every login is forced into internal-sftp starting at Home().
    std::ostringstream config;
    config << "Port " << port_ << "\n"
           << "ListenAddress 127.0.0.1\n"
           << "HostKey " << (dir_ / "host_key") << "\n"
           << "PidFile " << (dir_ / "sshd.pid") << "\n"
           << "UsePAM no\n"
           << "PasswordAuthentication yes\n"
           << "KbdInteractiveAuthentication no\n"
           << "PubkeyAuthentication yes\n"
           << "AuthorizedKeysFile " << (dir_ / "authorized_keys") << "\n"
           << "StrictModes no\n"
           << "PermitRootLogin no\n"
           << "AllowUsers " << TestUser << "\n"
           << "Subsystem sftp internal-sftp\n"
           << "ForceCommand internal-sftp -d " << Home() << "\n"
           // psftp prints a banner between the user name and the login's end.
           << "Banner " << (dir_ / "banner") << "\n"
           << "LogLevel VERBOSE\n";
    WriteFile(dir_ / "sshd_config", config.str());
    // -D keeps sshd in the foreground so ChildProcess owns it, and -e sends its log to stderr,
    // which lands in sshd.log.
    sshd_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", dir_ / "sshd_config"}, dir_ / "sshd.log");
    // Both checks are needed: if someone else took the port, connecting succeeds but sshd has
    // exited, and Running catches that; the log goes into the exception.
    if (!WaitForPort(port_) || !sshd_->Running()) {
        sshd_.reset();
        throw std::runtime_error("sshd did not start: " + ReadFile(dir_ / "sshd.log"));
    }
}

void SshServer::ChangeHostKey()
{
    // The old sshd must be gone before Start because the new one binds the same port_; no other
    // port is tried here.
    sshd_.reset();
    MakeHostKey();
    Start();
}

}  // namespace cobaltern::test
