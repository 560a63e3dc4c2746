// Queues a generated tree of files the way a user's drop or command line does
// (AddPathToQueue with one named directory, one refresh of the view) and reports time and peak
// memory; then names files one at a time into the long queue, as a drop of many single files
// does, each followed by its refresh.
//   queue_bench [files]   (default 100000)
#include "core/platform/MessageBox.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/QueuePanel.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long PeakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Processor time of the process so far (user and system), in seconds.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// files spread over directories of 500 files, two levels deep, names like a camera's.
void MakeTree(const fs::path& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const fs::path dir = root / ("year" + std::to_string(i / 10000)) / ("album" + std::to_string(i / 500));
        if (i % 500 == 0) fs::create_directories(dir);
        std::ofstream(dir / ("IMG_" + std::to_string(100000 + i) + ".jpg")) << i;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int singles = 2000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The tree lives in memory when it can: making and removing 100,000 files on a busy disk takes
    // minutes and is not what is measured; the queue's file look-ups hit the cache either way.
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/cobaltern-queue-bench-XXXXXX");
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("COBALTERN_SYSTEM_REGISTRY_DIR", (root / "sysreg").c_str(), 1);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "config");
    // The log on: the worst case, one "File added" line per file.
    std::ofstream(root / "config/config.xml")
        << "<Cobaltern Version=\"1.2\"><Settings><Log>True</Log></Settings><Servers>"
           "<Server Protocol=\"0\" Description=\"Bench\" Hostname=\"127.0.0.1\"/></Servers></Cobaltern>";
    int boxes = 0;
    cobaltern::SetMessageBoxHandler([&](const std::string&, int, int) {
        ++boxes;
        return cobaltern::mb::IdOk;
    });

    auto start = Clock::now();
    MakeTree(root / "photos", files);
    MakeTree(root / "singles", singles);
    std::printf("generated %d + %d files in %.2f s\n", files, singles, Seconds(start));

    {
        cobaltern::MainWindow::Setup setup;
        setup.Arguments = {"Cobaltern"};
        setup.ConfigDir = (root / "config").string();
        cobaltern::MainWindow window(std::move(setup));
        const long rssBefore = PeakRssKiB();

        start = Clock::now();
        double cpu = CpuSeconds();
        window.GroupQueue->AddPathToQueue((root / "photos").string(), 0);
        const double treeSeconds = Seconds(start);
        cpu = CpuSeconds() - cpu;
        const long rssAfter = PeakRssKiB();
        std::printf("queue_bench: queued a tree of %zu files in %.2f s (processor %.2f s, %.0f files/s); peak RSS "
                    "%.1f MiB (%.1f MiB before, %.0f bytes per file)\n",
                    window.Queue().Count(), treeSeconds, cpu, window.Queue().Count() / treeSeconds, rssAfter / 1024.0,
                    rssBefore / 1024.0, (rssAfter - rssBefore) * 1024.0 / static_cast<double>(window.Queue().Count()));

        start = Clock::now();
        for (const auto& item : fs::recursive_directory_iterator(root / "singles"))
            if (item.is_regular_file()) window.GroupQueue->AddPathToQueue(item.path().string(), 0);
        const double singleSeconds = Seconds(start);
        std::printf("queue_bench: named %d files one at a time into that queue in %.2f s (%.2f ms each, "
                    "refresh included); queue %zu, peak RSS %.1f MiB\n",
                    singles, singleSeconds, singleSeconds * 1000 / singles, window.Queue().Count(),
                    PeakRssKiB() / 1024.0);

        start = Clock::now();
        window.GroupQueue->AddPathToQueue((root / "photos").string(), 0);
        std::printf("queue_bench: the same tree again (%d duplicate warnings) in %.2f s\n", boxes, Seconds(start));
    }
    fs::remove_all(root);
    return boxes == files ? 0 : 1;
}
