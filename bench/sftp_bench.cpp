// SFTP upload through psftp against a local OpenSSH server, compared in one run with psftp on its
// own: one 16 MiB file (our job's time ÷ a bare psftp "put") and 200 files of 4 KiB (ours ÷ one
// psftp session given the same put commands, each after psftp's prompt). What we add is the driver around psftp: the
// process, the reader thread, the parser and the waits. Needs root (sshd with a system test
// account). Run through scripts/bench.sh.
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/UploadJob.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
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

// Pairs of runs, ours and psftp's back to back (which goes first alternates).
constexpr int kBigRuns = 7, kSmallRuns = 9;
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

// psftp on its own, given the commands the way psftp must be given them: each one after its
// prompt (input written ahead of a prompt can be swallowed). Nothing is parsed or logged.
bool RunPsftp(const SshServer& server, const std::string& passwordFile, const std::vector<std::string>& commands)
{
    std::string psftp = FindProgram("psftp");
    std::vector<std::string> argv{psftp,        "-l", SshServer::User(), "-pwfile", passwordFile, "-P",
                                  std::to_string(server.Port()), "127.0.0.1"};
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string seen;
    char buffer[65536];
    bool ok = true;
    for (const auto& command : commands) {
        while (!seen.ends_with("psftp> ")) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                ok = false;
                break;
            }
            seen.append(buffer, static_cast<size_t>(n));
            if (seen.size() > 64) seen.erase(0, seen.size() - 64);
        }
        seen.clear();
        std::string line = command + "\n";
        if (!ok || write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
    close(in[1]);
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One upload job: connect, upload the queue into the directory, disconnect.
bool RunJob(const SshServer& server, SftpServer& record, const std::vector<std::string>& paths,
            const std::string& dir, const std::string& tempDir)
{
    QueueEntryList queue;
    for (const auto& path : paths) {
        queue.push_back(std::make_unique<QueueEntry>());
        queue.back()->InitFromPath(path, 0);
    }
    LogLines lines;
    {
        UploadJob job(ServerKind::Sftp, 1, 1);  // overwrite, create directories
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
    std::signal(SIGPIPE, SIG_IGN);  // a psftp that ends early makes a write fail, not the benchmark
    if (auto why = SshServer::SkipReason(); !why.empty()) {
        std::printf("sftp_bench skipped: %s\n", why.c_str());
        return 0;
    }
    SshServer server;
    TempDir local;
    SftpServer record;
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
    const std::vector<std::string> bigCommands{"put \"" + big + "\" \"" + server.Home() + "/bare/big.bin\"", "quit"};
    std::vector<std::string> small;
    std::vector<std::string> smallCommands{"cd \"" + server.Home() + "/bare\""};
    for (int i = 0; i < kSmallCount; ++i) {
        small.push_back(local / ("small/f" + std::to_string(i) + ".bin"));
        WriteRandomFile(small.back(), kSmallSize, 100 + static_cast<uint64_t>(i));
        smallCommands.push_back("put \"" + small.back() + "\" \"f" + std::to_string(i) + ".bin\"");
    }
    smallCommands.push_back("quit");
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
        // Medians keep the load of a shared machine out as far as they can; the spread of the
        // pairs' ratios shows how much load there was.
        auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        double oursMedian = Median(oursTimes), bareMedian = Median(bareTimes);
        return std::array<double, 5>{oursMedian, bareMedian, oursMedian / bareMedian, *low, *high};
    };
    auto bigFigures = pairs(
        kBigRuns, [&] { ok &= RunJob(server, record, {big}, "ours", tempDir); },
        [&] { ok &= RunPsftp(server, local / "password", bigCommands); });
    auto smallFigures = pairs(
        kSmallRuns, [&] { ok &= RunJob(server, record, small, "ours", tempDir); },
        [&] { ok &= RunPsftp(server, local / "password", smallCommands); });
    if (!ok || ReadFile(server.Home() + "/ours/big.bin") != ReadFile(big) ||
        ReadFile(server.Home() + "/bare/big.bin") != ReadFile(big)) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }

    std::printf("16 MiB file:        ours %6.2f s, bare psftp put     %6.2f s, ratio %.3f (target <= %.2f; "
                "single runs %.2f to %.2f)\n",
                bigFigures[0], bigFigures[1], bigFigures[2], kBigTarget, bigFigures[3], bigFigures[4]);
    std::printf("%d files of 4 KiB: ours %6.2f s, one psftp session %6.2f s, ratio %.3f (target <= %.2f; "
                "single runs %.2f to %.2f)\n",
                kSmallCount, smallFigures[0], smallFigures[1], smallFigures[2], kSmallTarget, smallFigures[3],
                smallFigures[4]);
    std::printf("(medians of %d and %d runs, each with its own login)\n", kBigRuns, kSmallRuns);
    return bigFigures[2] <= kBigTarget && smallFigures[2] <= kSmallTarget ? 0 : 2;
}
