// SFTP upload through psftp against a local OpenSSH server, compared in one run with psftp on its
// own: one 16 MiB file (our job's time ÷ a bare psftp "put") and 200 files of 4 KiB (ours ÷ one
// psftp session given the same put commands). What we add is the driver around psftp: the
// process, the reader thread, the parser and the waits. Needs root (sshd with a system test
// account). Run through scripts/bench.sh.
#include "catalogue/K_Log.h"
#include "catalogue/K_Server.h"
#include "platform/MessageBox.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestSupport.h"
#include "upload/K_Upload.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace cobaltern;
using namespace cobaltern::test;
using Clock = std::chrono::steady_clock;

namespace {

// Pairs of runs, ours and psftp's back to back (which goes first alternates); the figure is the
// median of the pairs' ratios, which keeps the load of a shared machine out of it as far as it can.
constexpr int kBigRuns = 5, kSmallRuns = 9;
constexpr size_t kBigSize = 16u << 20;
constexpr int kSmallCount = 200;
constexpr size_t kSmallSize = 4096;
constexpr double kBigTarget = 1.03, kSmallTarget = 1.1;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Timed(const std::function<void()>& action)
{
    auto start = Clock::now();
    action();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteRandomFile(const std::string& path, size_t size, uint64_t seed)
{
    std::mt19937_64 gen(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(gen());
    WriteFile(path, data);
}

// psftp on its own: the commands from a file on its input, its output discarded.
bool RunPsftp(const SshServer& server, const std::string& passwordFile, const std::string& commandFile)
{
    std::string psftp = FindProgram("psftp");
    std::vector<std::string> argv{psftp,        "-l", SshServer::User(), "-pwfile", passwordFile, "-P",
                                  std::to_string(server.Port()), "127.0.0.1"};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(commandFile.c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One upload job: connect, upload the queue into the directory, disconnect.
bool RunJob(const SshServer& server, TnkServerSFTP& record, const std::vector<std::string>& paths,
            const std::string& dir, const std::string& tempDir)
{
    TnkFileList queue;
    for (const auto& path : paths) {
        queue.push_back(std::make_unique<TnkFile>());
        queue.back()->InitFromPath(path, 0);
    }
    LogLines lines;
    {
        TUpload job(1, 1, 1);  // overwrite, create directories
        job.Lines = &lines;
        job.TempDir = tempDir;
        job.OnMessage = [](const std::string&, int, int) { return mb::IdOk; };  // the host key
        if (job.Connect(record) != ConnectResult::Connected) return false;
        job.ProcessQueue(queue, server.Home(), dir);
    }
    return std::all_of(queue.begin(), queue.end(), [](const auto& e) { return e->Status == FileStatus::Done; });
}

}  // namespace

int main()
{
    if (auto why = SshServer::SkipReason(); !why.empty()) {
        std::printf("sftp_bench skipped: %s\n", why.c_str());
        return 0;
    }
    SshServer server;
    TempDir local;
    TnkServerSFTP record;
    record.Hostname = "127.0.0.1";
    record.Port = server.Port();
    record.Username = SshServer::User();
    record.Password = server.Password();
    const std::string tempDir = local / "tmp/";
    std::filesystem::create_directories(tempDir);
    WriteFile(local / "password", server.Password());

    // The host key is stored once, so that neither side is asked during the measurements.
    if (!RunJob(server, record, {}, "", tempDir)) {
        std::fprintf(stderr, "cannot connect to the local sshd\n");
        return 1;
    }

    const std::string big = local / "big.bin";
    WriteRandomFile(big, kBigSize, 1);
    WriteFile(local / "big.cmd", "put \"" + big + "\" \"" + server.Home() + "/bare/big.bin\"\nquit\n");
    std::vector<std::string> small;
    std::string smallCommands = "cd \"" + server.Home() + "/bare\"\n";
    for (int i = 0; i < kSmallCount; ++i) {
        small.push_back(local / ("small/f" + std::to_string(i) + ".bin"));
        WriteRandomFile(small.back(), kSmallSize, 100 + static_cast<uint64_t>(i));
        smallCommands += "put \"" + small.back() + "\" \"f" + std::to_string(i) + ".bin\"\n";
    }
    WriteFile(local / "small.cmd", smallCommands + "quit\n");
    std::filesystem::create_directories(server.Home() + "/bare");
    std::filesystem::create_directories(server.Home() + "/ours");
    std::string chown = "chown -R " + SshServer::User() + " '" + server.Home() + "'";
    if (std::system(chown.c_str()) != 0) return 1;

    bool ok = true;
    auto pairs = [&](int runs, const std::function<void()>& ours, const std::function<void()>& bare) {
        std::vector<double> ratios, oursTimes, bareTimes;
        for (int run = 0; run < runs; ++run) {
            double o, b;
            if (run % 2) {
                o = Timed(ours);
                b = Timed(bare);
            } else {
                b = Timed(bare);
                o = Timed(ours);
            }
            oursTimes.push_back(o);
            bareTimes.push_back(b);
            ratios.push_back(o / b);
        }
        return std::array<double, 3>{Median(oursTimes), Median(bareTimes), Median(ratios)};
    };
    auto bigFigures = pairs(
        kBigRuns, [&] { ok &= RunJob(server, record, {big}, "ours", tempDir); },
        [&] { ok &= RunPsftp(server, local / "password", local / "big.cmd"); });
    auto smallFigures = pairs(
        kSmallRuns, [&] { ok &= RunJob(server, record, small, "ours", tempDir); },
        [&] { ok &= RunPsftp(server, local / "password", local / "small.cmd"); });
    if (!ok || ReadFile(server.Home() + "/ours/big.bin") != ReadFile(big) ||
        ReadFile(server.Home() + "/bare/big.bin") != ReadFile(big)) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }

    std::printf("16 MiB file:        ours %6.2f s, bare psftp put     %6.2f s, ratio %.3f (target <= %.2f)\n",
                bigFigures[0], bigFigures[1], bigFigures[2], kBigTarget);
    std::printf("%d files of 4 KiB: ours %6.2f s, one psftp session %6.2f s, ratio %.3f (target <= %.2f)\n",
                kSmallCount, smallFigures[0], smallFigures[1], smallFigures[2], kSmallTarget);
    std::printf("(times: medians of %d and %d runs, each with its own login; ratios: medians of the runs' ratios)\n",
                kBigRuns, kSmallRuns);
    return bigFigures[2] <= kBigTarget && smallFigures[2] <= kSmallTarget ? 0 : 2;
}
