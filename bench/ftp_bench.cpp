// FTP upload throughput and per-file cost against a local vsftpd, compared in one run with curl and
// lftp on the same server: one 1 GiB file (MB/s) and 2,000 files of 4 KiB (files/s), plus our peak
// memory. Needs root (vsftpd runs with a system test account). Run through scripts/bench.sh.
#include "core/platform/LogLines.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cobaltern;
using namespace cobaltern::test;
using Clock = std::chrono::steady_clock;

namespace {

// Every tool is timed kRuns times per test. The big file is 1 GiB (2^30 bytes); the small set is
// 2,000 files of 4,096 bytes.
constexpr int kRuns = 5;
constexpr int64_t kBigSize = int64_t(1) << 30;
constexpr int kSmallCount = 2000;
constexpr size_t kSmallSize = 4096;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ru_maxrss is the peak resident size in KiB on Linux. Being a peak, it never falls between
// readings.
long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs a program to its end with its output discarded; false when it failed.
bool Run(const std::vector<std::string>& argv)
{
    // Flushing before fork keeps buffered output from being printed a second time by the child.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The child's standard streams all go to /dev/null. execv does not search PATH, and exit
        // code 127 after a failed exec makes Run return false.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts as success; death by signal is a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Timed(const std::function<void()>& action)
{
    auto start = Clock::now();
    action();
    return Seconds(Clock::now() - start);
}

void WriteBigFile(const std::string& path)
{
    // The fixed seed gives identical content on every run. 256 KiB blocks, written 4,096 times,
    // make exactly 1 GiB.
    std::mt19937_64 gen(42);
    std::vector<uint64_t> block((256 << 10) / sizeof(uint64_t));
    std::ofstream out(path, std::ios::binary);
    for (int64_t written = 0; written < kBigSize; written += static_cast<int64_t>(block.size() * 8)) {
        for (auto& w : block) w = gen();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "ftp_bench: %s failed\n", what.c_str());
        std::exit(1);
    }
}

// Our upload: the job with its FTP protocol, as the program runs it.
void UploadWithJob(FtpServer& server, QueueEntryList& queue, const std::string& target)
{
    UploadJob job(ServerKind::Ftp, 1, 1);
    LogLines lines;
    job.Lines = &lines;
    job.LogEnabled = [] { return false; };
    // Check ends the bench with exit code 1 if the connection or any entry's upload did not
    // succeed.
    Check(job.Connect(server) == ConnectResult::Connected, "connecting");
    job.ProcessQueue(queue, "/", target);
    for (const auto& e : queue) Check(e->Status == FileStatus::Done, "uploading " + e->FileName);
}

QueueEntryList Queue(const std::vector<std::string>& paths)
{
    QueueEntryList queue;
    for (const auto& p : paths) {
        auto e = std::make_unique<QueueEntry>();
        e->InitFromPath(p, 0);
        // Binary mode sends the bytes unchanged, so the remote size can be checked against
        // kBigSize.
        e->TransferType = TransferMode::Binary;
        queue.push_back(std::move(e));
    }
    return queue;
}

}  // namespace

int main()
{
    // Exit code 2 means the bench was skipped because vsftpd or the other tools are unavailable,
    // distinct from code 1 for a failed step.
    if (auto reason = VsftpdSkipReason(); !reason.empty()) {
        std::fprintf(stderr, "ftp_bench: %s\n", reason.c_str());
        return 2;
    }
    std::string curl = FindProgram("curl"), lftp = FindProgram("lftp");
    if (curl.empty() || lftp.empty()) {
        std::fprintf(stderr, "ftp_bench: curl and lftp are needed (scripts/setup.sh installs them)\n");
        return 2;
    }
    VsftpdServer ftp;
    TempDir work;
    const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/";
    // Logins go through files, not command lines that every local user can read.
    WriteFile(work / "netrc", "machine 127.0.0.1 login " + ftp.User() + " password " + ftp.Password() + "\n");
    // Each lftp script sets passive mode, turns TLS off and logs in with user, password and port
    // before running its one command. The script's path is returned for lftp -f.
    auto lftpScript = [&](const std::string& name, const std::string& command) {
        WriteFile(work / name, "set ftp:passive-mode on\nset ftp:ssl-allow no\nopen -u " + ftp.User() + "," +
                                   ftp.Password() + " -p " + std::to_string(ftp.Port()) + " 127.0.0.1\n" + command +
                                   "\n");
        return work / name;
    };
    FtpServer server;
    server.Hostname = "127.0.0.1";
    server.Port = ftp.Port();
    server.Username = ftp.User();
    server.Password = ftp.Password();

    std::string big = work / "big.bin";
    WriteBigFile(big);
    std::filesystem::create_directory(work / "small");
    std::vector<std::string> smallPaths;
    for (int i = 0; i < kSmallCount; ++i) {
        char name[32];
        // Names run from f0000.dat to f1999.dat. Each file is one letter repeated, cycling from a
        // to z.
        std::snprintf(name, sizeof name, "f%04d.dat", i);
        smallPaths.push_back(work / ("small/" + std::string(name)));
        WriteFile(smallPaths.back(), std::string(kSmallSize, static_cast<char>('a' + i % 26)));
    }
    // Each run starts with an empty server directory and no pending disk write-back from the run
    // before, which would otherwise slow whichever tool comes next.
    auto clean = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(ftp.Root())) std::filesystem::remove_all(entry);
        sync();
    };
    // This reading is taken before any upload, so the later readings show what the transfers
    // added.
    long rssBefore = PeakRssKiB();

    // The order changes from run to run, so that none of the tools is always first or last.
    std::vector<double> ours, viaCurl, viaLftp;
    std::vector<std::function<void()>> bigRuns = {
        [&] {
            clean();
            viaCurl.push_back(Timed([&] {
                Check(Run({curl, "-s", "--netrc-file", work / "netrc", "-T", big, url + "curl.bin"}), "curl -T");
            }));
        },
        [&] {
            clean();
            std::string script = lftpScript("put.lftp", "put " + big + " -o lftp.bin");
            viaLftp.push_back(Timed([&] { Check(Run({lftp, "-f", script}), "lftp put"); }));
        },
        [&] {
            clean();
            QueueEntryList queue = Queue({big});
            ours.push_back(Timed([&] { UploadWithJob(server, queue, "ours"); }));
            // The job uploads into the subdirectory "ours", and the file there must be exactly 1
            // GiB.
            Check(std::filesystem::file_size(ftp.Root() + "/ours/big.bin") == uintmax_t(kBigSize), "size check");
        }};
    // The starting tool rotates: run 0 goes curl, lftp, ours; run 1 goes lftp, ours, curl; run 2
    // goes ours, curl, lftp; then the cycle repeats.
    for (int run = 0; run < kRuns; ++run)
        for (size_t k = 0; k < bigRuns.size(); ++k) bigRuns[(k + static_cast<size_t>(run)) % bigRuns.size()]();
    // Decimal megabytes: 1,073,741,824 bytes over 2.0 s gives about 537 MB/s.
    auto mbs = [](double s) { return double(kBigSize) / 1e6 / s; };
    double oursMbs = mbs(Median(ours)), curlMbs = mbs(Median(viaCurl)), lftpMbs = mbs(Median(viaLftp));
    std::printf("1 GiB file, plain FTP (median of %d):  ours %.0f MB/s   curl -T %.0f MB/s   lftp put %.0f MB/s\n", kRuns,
                oursMbs, curlMbs, lftpMbs);
    std::printf("  ours / curl = %.2f   ours / lftp = %.2f\n", oursMbs / curlMbs, oursMbs / lftpMbs);
    long rssAfterBig = PeakRssKiB();

    std::vector<double> oursSmall, lftpSmall;
    std::vector<std::function<void()>> smallRuns = {
        [&] {
            clean();
            std::string script = lftpScript("mirror.lftp", "mirror -R " + (work / "small") + " mirror");
            lftpSmall.push_back(Timed([&] { Check(Run({lftp, "-f", script}), "lftp mirror -R"); }));
        },
        [&] {
            clean();
            QueueEntryList queue = Queue(smallPaths);
            // The queue is built before the timer starts, so only connecting and transferring are
            // measured.
            oursSmall.push_back(Timed([&] { UploadWithJob(server, queue, "ours"); }));
        }};
    for (int run = 0; run < kRuns; ++run)
        for (size_t k = 0; k < smallRuns.size(); ++k) smallRuns[(k + static_cast<size_t>(run)) % smallRuns.size()]();
    // Example: 2,000 files in a median of 4 s gives 500 files/s.
    double oursFps = kSmallCount / Median(oursSmall), lftpFps = kSmallCount / Median(lftpSmall);
    std::printf("%d files of 4 KiB (median of %d):  ours %.0f files/s   lftp mirror -R %.0f files/s   ours / lftp = %.2f\n",
                kSmallCount, kRuns, oursFps, lftpFps, oursFps / lftpFps);
    std::printf("peak memory (ours): %.1f MiB before the uploads, %.1f MiB after the 1 GiB runs, %.1f MiB at the end\n",
                rssBefore / 1024.0, rssAfterBig / 1024.0, PeakRssKiB() / 1024.0);
    clean();
    return 0;
}
