// The upload history with 100,000 rows: recording them as 10,000 uploads of ten files, then what
// the History window does (open, search, sort, scroll to the end) through its model, and the
// file's size and the peak memory.
//   history_bench [rows]   (default 100000)
#include "core/history/UploadHistory.h"
#include "gui/history_window/HistoryModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace cobaltern;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The median of five runs, in milliseconds.
double MedianMs(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(Seconds(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

// Each row is derived only from its index, so every run records the same data. Rows are one minute
// apart, and every fifth is a thumbnail. Each album holds 500 rows and each year holds 10,000.
// There are seven servers by i % 7, and every fiftieth row is an error. Example: i = 1 gives size
// 107919 and server 1.
HistoryRow MakeRow(int i)
{
    HistoryRow row;
    row.Time = 1700000000 + i * 60;
    row.Kind = i % 5 == 4 ? HistoryKind::Thumbnail : HistoryKind::File;
    const std::string name = "IMG_" + std::to_string(100000 + i) + ".jpg";
    row.LocalPath = "/home/user/Pictures/year" + std::to_string(i / 10000) + "/album" + std::to_string(i / 500) + "/" + name;
    row.Size = 100000 + (i * 7919) % 5000000;
    row.ServerId = i % 7;
    row.ServerDescription = "Server " + std::to_string(i % 7);
    row.RemoteDir = "photos/album" + std::to_string(i / 500);
    row.RemoteName = name;
    row.URL = "https://images.example.org/photos/album" + std::to_string(i / 500) + "/" + name;
    row.Outcome = i % 50 == 0 ? FileStatus::Error : FileStatus::Done;
    return row;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    QCoreApplication app(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "cobaltern-history-bench";
    // Starting from an empty directory keeps rows from an earlier run from adding to the count.
    std::filesystem::remove_all(dir);
    const std::string path = (dir / "history.sqlite3").string();

    auto start = Clock::now();
    {
        UploadHistory history(path);
        // Rows go in as uploads of ten; the last group may be shorter, e.g. a total of 25 gives
        // 10, 10 and 5.
        for (int i = 0; i < total; i += 10) {
            std::vector<HistoryRow> upload;
            for (int j = i; j < std::min(total, i + 10); ++j) upload.push_back(MakeRow(j));
            history.Add(upload);
        }
    }
    const double fill = Seconds(start);
    std::printf("rows: %d, recorded as %d uploads of 10 in %.2f s (%.2f ms per upload)\n", total, total / 10, fill,
                fill * 1000 / (total / 10.0));
    {
        UploadHistory history(path);
        start = Clock::now();
        // The history is reopened before this Add, so the timing covers one upload into the full
        // file. Index total is one past the last recorded row.
        history.Add({MakeRow(total)});
        std::printf("one more upload into the full history: %.2f ms\n", Seconds(start) * 1000);
    }

    HistoryModel model;
    std::printf("open the window (count + first page): %.2f ms\n", MedianMs([&] { model.Open(path); }));
    const char* searches[] = {"IMG_123456", "album77/", "server 3", "no such file"};
    for (const char* text : searches) {
        const double ms = MedianMs([&] { model.SetSearch(text); });
        std::printf("search \"%s\": %.2f ms, %lld rows\n", text, ms, static_cast<long long>(model.Total()));
    }
    // The search is cleared so the sorts cover every row.
    model.SetSearch("");
    const std::pair<const char*, int> sorts[] = {{"size", HistoryModel::ColSize}, {"server", HistoryModel::ColServer},
                                                 {"address", HistoryModel::ColURL}, {"time", HistoryModel::ColTime}};
    for (const auto& [name, column] : sorts)
        std::printf("sort by %s: %.2f ms\n", name, MedianMs([&, column = column] { model.sort(column, Qt::AscendingOrder); }));

    model.sort(HistoryModel::ColTime, Qt::DescendingOrder);
    start = Clock::now();
    int pages = 0;
    // fetchMore is called until canFetchMore turns false, which loads every page; rowCount then
    // gives the rows loaded.
    while (model.canFetchMore({})) {
        model.fetchMore({});
        ++pages;
    }
    std::printf("scroll to the end: %d pages in %.2f s, %d rows\n", pages, Seconds(start), model.rowCount());
    std::printf("database: %.1f MiB; peak memory %.1f MiB\n",
                static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024), PeakRssKiB() / 1024.0);
    std::filesystem::remove_all(dir);
    return 0;
}
