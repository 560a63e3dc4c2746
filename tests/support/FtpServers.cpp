/*
 * Starts the FTP servers the tests talk to and reads back what they record. Run forks and executes
 * helper programs (openssl, the test-account script) and returns their standard output;
 * Certificates builds a CA and a server certificate once and hands them to the vsftpd TLS modes.
 * Each server constructor picks a free port, writes its configuration or arguments into its own
 * TempDir, starts a ChildProcess and throws unless the port starts accepting. Recorded commands
 * are read from commands.txt in that directory afresh on each call.
 */
#include "tests/support/FtpServers.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cobaltern::test {

namespace {

// Runs a program to its end; its standard output is returned, the exit code must be 0.
std::string Run(const std::vector<std::string>& argv, const std::string& errorLog = "/dev/null")
{
    // The pipe carries the child's standard output back; the parent reads it until end-of-file.
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The log is opened for appending so several runs sharing one log, as Certificates does,
        // keep each other's messages; if it cannot be opened, standard error stays inherited.
        int err = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = open("/dev/null", O_RDONLY);
        // Standard input is /dev/null, so the program never reads from the test's own input.
        dup2(in, 0);
        dup2(out[1], 1);
        if (err >= 0) dup2(err, 2);
        close(out[0]);
        // If execv fails the child exits with 127, which the parent turns into the failure
        // exception below.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent must close its copy of the write end, or read would never see end-of-file and the
    // loop would block after the child exits.
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Any end other than a normal exit with code 0, including death by a signal, throws; the
    // message points at the error log.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed (see " + errorLog + ")");
    return text;
}

std::string RandomToken()
{
    std::random_device rd;
    static const char chars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string s;
    // Each of the 20 characters comes from the table; sizeof chars - 1 leaves out the terminating
    // null so it is never picked.
    for (int i = 0; i < 20; ++i) s += chars[rd() % (sizeof chars - 1)];
    return s;
}

std::string Python() { return "/usr/bin/python3"; }

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A missing file gives an empty vector, since the stream simply fails to open.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

const TestCertificates& Certificates()
{
    // The directory and the structure are static, so the returned paths stay valid for every
    // caller until the process exits.
    static TempDir dir;
    static TestCertificates certs;
    static std::once_flag once;
    // call_once runs the generation once per process; if any step throws, the flag stays unset and
    // a later call starts again from the beginning.
    std::call_once(once, [] {
        std::string openssl = FindProgram("openssl");
        if (openssl.empty()) throw std::runtime_error("openssl is not installed");
        // The directory's mode is changed to 0755 so other accounts can enter it and read the
        // certificate files.
        chmod(dir.Path().c_str(), 0755);
        std::string log = dir / "openssl.log";
        std::string ec = "-pkeyopt";
        // First a self-signed CA valid two days and allowed to sign certificates, then a key and
        // signing request for the server, then the server certificate signed by that CA with the
        // extensions from ext.cnf.
        Run({openssl, "req", "-x509", "-newkey", "ec", ec, "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             dir / "ca.key", "-out", dir / "ca.pem", "-days", "2", "-subj", "/CN=Cobaltern Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            log);
        Run({openssl, "req", "-newkey", "ec", ec, "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             dir / "server.key", "-out", dir / "server.csr", "-subj", "/CN=127.0.0.1"},
            log);
        WriteFile(dir / "ext.cnf",
                  "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        Run({openssl, "x509", "-req", "-in", dir / "server.csr", "-CA", dir / "ca.pem", "-CAkey", dir / "ca.key",
             "-CAcreateserial", "-out", dir / "server.pem", "-days", "2", "-extfile", dir / "ext.cnf"},
            log);
        // Only the text after the first '=' is kept and trailing line ends are removed; with no
        // '=', find gives npos, npos + 1 wraps to 0, and the whole output is kept.
        std::string fp = Run({openssl, "x509", "-in", dir / "server.pem", "-noout", "-fingerprint", "-sha256"}, log);
        // "sha256 Fingerprint=AB:CD:...\n"
        fp = fp.substr(fp.find('=') + 1);
        while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
        certs.CaFile = dir / "ca.pem";
        certs.CertFile = dir / "server.pem";
        certs.KeyFile = dir / "server.key";
        certs.Fingerprint = fp;
    });
    return certs;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
{
    // The previous value, if any, is saved so the destructor can put it back; a variable that was
    // unset before is removed again rather than left set.
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// ---------------------------------------------------------------------------------------------

std::string VsftpdSkipReason()
{
    // The root check comes first, so a non-root run reports that reason even when vsftpd is also
    // missing.
    if (geteuid() != 0) return "vsftpd tests need root (a system test account, PAM and chroot); run them as root";
    if (access("/usr/sbin/vsftpd", X_OK) != 0) return "vsftpd is not installed (scripts/setup.sh installs it)";
    return {};
}

VsftpdServer::VsftpdServer(const VsftpdOptions& options)
{
    // The account script prints the user name and the password separated by whitespace; its error
    // output goes to account.log in this server's directory.
    std::string account = Run({TestsDir() + "/servers/ftp_test_account.sh"}, dir_ / "account.log");
    std::istringstream words(account);
    words >> user_ >> password_;
    // The account must exist in the password database, since its uid and gid become the owner of
    // the FTP root.
    passwd* pw = getpwnam(user_.c_str());
    if (!pw) throw std::runtime_error("the FTP test account is missing");

    // vsftpd enters the root as the test user: the directories above it must be passable.
    chmod(dir_.Path().c_str(), 0755);
    root_ = dir_ / "root";
    std::filesystem::create_directory(root_);
    if (chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
    // An empty directory owned by nobody special, handed to vsftpd as secure_chroot_dir.
    std::string empty = dir_ / "empty";
    std::filesystem::create_directory(empty);
    chmod(empty.c_str(), 0755);

    // The port is chosen before the configuration is written because vsftpd learns it only through
    // listen_port.
    port_ = FreePort();
    std::ostringstream conf;
    conf << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\nbackground=NO\n"
         << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
         << "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root=" << root_ << "\n"
         << "pam_service_name=cobaltern-test-ftp\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
         << "secure_chroot_dir=" << empty << "\n"
         << "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
         << "utf8_filesystem=YES\nmax_clients=0\nmax_per_ip=0\n"
         << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" << (dir_ / "vsftpd.log")
         << "\n";
    if (options.ShowDotFiles) conf << "force_dot_files=YES\n";
    std::vector<std::string> env;
    // Both TLS modes force TLS for logins and data and require session reuse; implicit mode adds
    // implicit_ssl on top.
    if (options.Tls != VsftpdTls::None) {
        const auto& certs = Certificates();
        conf << "ssl_enable=YES\nrsa_cert_file=" << certs.CertFile << "\nrsa_private_key_file=" << certs.KeyFile << "\n"
             << "ssl_ciphers=HIGH\nrequire_ssl_reuse=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
             << "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n";
        if (options.Tls == VsftpdTls::Implicit) conf << "implicit_ssl=YES\n";
        if (!options.TlsVersion.empty()) {
            // vsftpd has no setting for TLS 1.2 or 1.3; OpenSSL's configuration pins the version.
            WriteFile(dir_ / "openssl.cnf",
                      "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                      "system_default = system_default_sect\n[system_default_sect]\nMinProtocol = " +
                          options.TlsVersion + "\nMaxProtocol = " + options.TlsVersion + "\n");
            // The pinning file reaches vsftpd only through OPENSSL_CONF in the child's
            // environment.
            env.push_back("OPENSSL_CONF=" + (dir_ / "openssl.cnf"));
        }
    }
    std::string confPath = dir_ / "vsftpd.conf";
    WriteFile(confPath, conf.str());
    chmod(confPath.c_str(), 0600);
    std::string out = dir_ / "stdout.log";
    // The output file is created empty first so the error message below can always read it.
    WriteFile(out, "");
    // vsftpd reports start-up errors on descriptor 0 and exits at once with /dev/null there.
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/vsftpd", confPath}, out, env, out);
    // If the port never accepts, whatever vsftpd printed goes into the exception.
    if (!WaitForPort(port_)) throw std::runtime_error("vsftpd did not start: " + ReadFile(out));
}

VsftpdServer::~VsftpdServer() = default;

std::string VsftpdServer::Log() const { return ReadFile(dir_ / "vsftpd.log"); }

// ---------------------------------------------------------------------------------------------

PyFtpServer::PyFtpServer(const PyFtpOptions& options) : user_("tester"), password_(RandomToken())
{
    root_ = dir_ / "root";
    std::filesystem::create_directory(root_);
    port_ = FreePort();
    std::vector<std::string> argv{Python(), TestsDir() + "/servers/pyftpd_server.py", "--port", std::to_string(port_),
                                  "--root", root_, "--commands", dir_ / "commands.txt"};
    for (const auto& f : options.Faults) {
        argv.push_back("--fault");
        argv.push_back(f);
    }
    // --drop-after is always passed, with its default of 65536 unless the options change it.
    argv.insert(argv.end(), {"--drop-after", std::to_string(options.DropAfter)});
    // The slow command and its delay are passed together, and only when a command is named.
    if (!options.SlowCommand.empty())
        argv.insert(argv.end(),
                    {"--slow-command", options.SlowCommand, "--slow-seconds", std::to_string(options.SlowSeconds)});
    if (!options.Masquerade.empty()) argv.insert(argv.end(), {"--masquerade", options.Masquerade});
    // The password is a fresh random token for each server and travels in the child's environment,
    // not on its command line.
    process_ = std::make_unique<ChildProcess>(
        argv, dir_ / "server.log",
        std::vector<std::string>{"COBALTERN_FTP_USER=" + user_, "COBALTERN_FTP_PASSWORD=" + password_});
    if (!WaitForPort(port_)) throw std::runtime_error("pyftpdlib did not start: " + ReadFile(dir_ / "server.log"));
}

PyFtpServer::~PyFtpServer() = default;

std::vector<std::string> PyFtpServer::Commands() const { return ReadLines(dir_ / "commands.txt"); }

// ---------------------------------------------------------------------------------------------

FtpRecorder::FtpRecorder()
{
    port_ = FreePort();
    // The recorder takes its port and its command file as positional arguments.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Python(), TestsDir() + "/servers/ftp_recorder.py", std::to_string(port_),
                                 dir_ / "commands.txt"},
        dir_ / "recorder.log");
    if (!WaitForPort(port_)) throw std::runtime_error("the FTP recorder did not start: " + ReadFile(dir_ / "recorder.log"));
}

FtpRecorder::~FtpRecorder() = default;

std::vector<std::string> FtpRecorder::Commands() const { return ReadLines(dir_ / "commands.txt"); }

std::vector<std::string> FtpRecorder::LastSession() const
{
    std::vector<std::string> session;
    // Each poll rereads the whole file and walks back from its end to the most recent CONNECT,
    // inserting at the front so the session keeps file order; CONNECT itself is left out, and with
    // no CONNECT every line is taken. The wait ends once that session's last line is QUIT.
    // Example: CONNECT, USER a, QUIT, CONNECT, USER b, QUIT gives USER b, QUIT.
    WaitFor([&] {
        auto all = Commands();
        session.clear();
        for (auto it = all.rbegin(); it != all.rend() && *it != "CONNECT"; ++it) session.insert(session.begin(), *it);
        return !session.empty() && session.back() == "QUIT";
    });
    return session;
}

}  // namespace cobaltern::test
