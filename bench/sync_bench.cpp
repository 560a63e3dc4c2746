// The directory synchronisation's walk against a local vsftpd, compared in one run with lftp's
// recursive "find" on the same server: a tree of 2,000 directories four levels deep, in
// directories per second, plus our peak memory. Needs root (vsftpd runs with a system test
// account). Run through scripts/bench.sh.
#include "core/session/RemoteFolderScan.h"
#include "core/settings/ServerRecord.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cobaltern;
using namespace cobaltern::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;
constexpr int kDirectories = 2000;
// Directories per parent on the first three levels; the rest of the 2,000 share the fourth.
constexpr int kFanOut[] = {8, 6, 6};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "sync_bench: %s\n", what.c_str());
    std::exit(1);
}

// Makes the tree below root; returns the number of directories made.
int MakeTree(const std::string& root)
{
    std::vector<std::string> level{root};
    int made = 0;
    for (int fan : kFanOut) {
        std::vector<std::string> next;
        for (const auto& parent : level)
            for (int i = 0; i < fan; ++i) next.push_back(parent + "/dir " + std::to_string(i));
        for (const auto& dir : next) std::filesystem::create_directory(dir);
        made += static_cast<int>(next.size());
        level = std::move(next);
    }
    // The fourth level, spread evenly, with a file beside each directory as real trees have.
    for (int i = 0; made < kDirectories; ++i, ++made) {
        const std::string& parent = level[static_cast<size_t>(i) % level.size()];
        std::filesystem::create_directory(parent + "/leaf " + std::to_string(i));
        WriteFile(parent + "/file " + std::to_string(i) + ".txt", "text");
    }
    return made;
}

// Runs a program to its end with its standard output into a file; false when it failed.
bool Run(const std::vector<std::string>& argv, const std::string& out)
{
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_RDWR);
        int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(file, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Timed(const std::function<void()>& fn)
{
    auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main()
{
    if (std::string reason = VsftpdSkipReason(); !reason.empty()) {
        std::fprintf(stderr, "sync_bench: %s\n", reason.c_str());
        return 2;
    }
    std::string lftp = FindProgram("lftp");
    if (lftp.empty()) {
        std::fprintf(stderr, "sync_bench: lftp is needed (scripts/setup.sh installs it)\n");
        return 2;
    }
    VsftpdServer ftp;
    TempDir work;
    const int total = MakeTree(ftp.Root());
    const std::string script = work / "find.lftp";
    WriteFile(script, "set ftp:passive-mode on\nset ftp:ssl-allow no\nopen -u " + ftp.User() + "," + ftp.Password() +
                          " -p " + std::to_string(ftp.Port()) + " 127.0.0.1\nfind /\n");
    FtpServer server;
    server.Description = "bench";
    server.Hostname = "127.0.0.1";
    server.Port = ftp.Port();
    server.Username = ftp.User();
    server.Password = ftp.Password();
    const long rssBefore = PeakRssKiB();

    // The order changes from run to run, so that neither tool is always first.
    std::vector<double> ours, viaLftp;
    const std::vector<std::function<void()>> runs = {
        [&] {
            ours.push_back(Timed([&] {
                RemoteFolderScan sync(server, JobSetup{});
                sync.Run();
                if (sync.ReturnValue() != SyncResult::Finished) Fail("our walk failed: " + sync.Failure());
                if (sync.Count() != static_cast<unsigned>(total))
                    Fail("our walk found " + std::to_string(sync.Count()) + " directories");
            }));
        },
        [&] {
            viaLftp.push_back(Timed([&] {
                if (!Run({lftp, "-f", script}, work / "found.txt")) Fail("lftp find failed");
            }));
            // lftp lists directories with a trailing "/", the root "/" among them.
            const std::string found = ReadFile(work / "found.txt");
            int dirs = -1;
            for (size_t at = found.find("/\n"); at != std::string::npos; at = found.find("/\n", at + 1)) ++dirs;
            if (dirs != total) Fail("lftp found " + std::to_string(dirs) + " directories");
        }};
    for (int run = 0; run < kRuns; ++run)
        for (size_t k = 0; k < runs.size(); ++k) runs[(k + static_cast<size_t>(run)) % runs.size()]();
    const double oursRate = total / Median(ours), lftpRate = total / Median(viaLftp);
    std::printf("%d directories, 4 levels, plain FTP (median of %d):  ours %.0f dirs/s (%.2f s)   "
                "lftp find %.0f dirs/s (%.2f s)\n",
                total, kRuns, oursRate, Median(ours), lftpRate, Median(viaLftp));
    std::printf("  ours / lftp = %.2f   peak memory %ld KiB (grew by %ld KiB during the walks)\n", oursRate / lftpRate,
                PeakRssKiB(), PeakRssKiB() - rssBefore);
    return 0;
}
