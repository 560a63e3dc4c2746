// Queueing a directory of many files, as a user adding a large folder does: the walk with its
// duplicate checks, then the sort. Prints the times and the peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "platform/MessageBox.h"
#include "tests/support/TestSupport.h"
#include "upload/QueueBuilder.h"

using namespace cobaltern;

int main(int argc, char* argv[])
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int perDir = 1000;
    test::TempDir dir;
    for (int i = 0; i < files; ++i) {
        // Names in no particular order, so that the sort has work to do.
        const int scrambled = static_cast<int>((static_cast<long long>(i) * 7919) % files);
        std::string folder = dir / ("photos/" + std::to_string(scrambled % (files / perDir + 1)));
        if (i < files / perDir + 1) std::filesystem::create_directories(folder);
        test::WriteFile(folder + "/IMG_" + std::to_string(scrambled) + ".jpg", "");
    }
    SetMessageBoxHandler([](const std::string& text, int, int) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return mb::IdOk;
    });

    using Clock = std::chrono::steady_clock;
    TnkFileList queue;
    auto t0 = Clock::now();
    QueueBuilder builder(queue);
    builder.AddPathToQueue(dir / "photos");
    auto t1 = Clock::now();
    SortQueue(queue);
    auto t2 = Clock::now();
    // Adding the same folder again: every file is a duplicate (their warnings are not shown).
    SetMessageBoxHandler([](const std::string&, int, int) { return mb::IdOk; });
    QueueBuilder again(queue);
    again.AddPathToQueue(dir / "photos");
    auto t3 = Clock::now();

    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files queued: %zu\n", queue.size());
    std::printf("walk and add: %.2f s (%.0f files/s)\n", seconds(t1 - t0), queue.size() / seconds(t1 - t0));
    std::printf("sort:         %.2f s\n", seconds(t2 - t1));
    std::printf("all again, every file a duplicate: %.2f s\n", seconds(t3 - t2));
    std::printf("peak memory:  %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return queue.size() == static_cast<size_t>(files) ? 0 : 1;
}
