// The speed and time left of an upload count transfer time only: not the time before a file's
// transfer began, not the time between files, and not the time a question was open.
#include <gtest/gtest.h>

#include "core/platform/Common.h"
#include "core/platform/LogLines.h"
#include "core/transfer/UploadMeter.h"
#include "tests/core/transfer/FakeProtocol.h"

namespace cobaltern {
namespace {

constexpr double Second = 1.0 / 86400.0;  // in days, as the entries' clocks count

struct Report {
    int entry;         // which of the entries
    double started;    // its clock's start, seconds
    int64_t sent;      // its BytesDone
    double at;         // the time of the report, seconds
};

TEST(UploadMeter, SpeedAndTimeLeftOverTransferTime)
{
    struct Case {
        const char* what;
        std::vector<Report> reports;
        double speed;
        int64_t leftFor1000;
    } cases[] = {
        {"nothing reported", {}, 0, -1},
        {"the first second gives no speed", {{0, 100, 500, 100.9}}, 0, -1},
        {"whole seconds only", {{0, 100, 500, 102.5}}, 250, 4},
        // An hour passed between the two files (questions, a slow directory change): it does
        // not count, and neither does the time before the second file's clock started.
        {"time between files", {{0, 0, 1000, 1}, {0, 0, 2000, 2}, {1, 3600, 0, 3600}, {1, 3600, 1000, 3601}}, 1000, 1},
        {"a file that sent nothing still took time", {{0, 0, 0, 4}, {1, 10, 400, 11}}, 80, 13},
        {"a clock ahead of the report counts as no time", {{0, 50, 100, 49}}, 0, -1},
        // Two files sent at once: their bytes add up over the time they shared.
        {"files at the same time", {{0, 0, 500, 1}, {1, 0, 500, 1}, {0, 0, 1000, 2}, {1, 1, 1000, 2}}, 1000, 1},
        {"a file sent again starts from nothing", {{0, 0, 800, 2}, {0, 2, 0, 2}, {0, 2, 400, 4}}, 100, 10},
    };
    for (const Case& c : cases) {
        QueueEntry entries[2];
        UploadMeter meter;
        for (const Report& r : c.reports) {
            entries[r.entry].StartTime = r.started * Second;
            entries[r.entry].BytesDone = r.sent;
            meter.Update(entries[r.entry], r.at * Second);
        }
        EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), c.speed) << c.what;
        EXPECT_EQ(meter.SecondsLeft(1000), c.leftFor1000) << c.what;
    }
}

// The job takes the time a question is open off the entry's clock: its speed is then the speed
// of the transfer, whatever the user took to answer.
TEST(UploadMeter, TheJobTakesQuestionTimeOffTheEntrysClock)
{
    test::TempDir local;
    test::FakeServer server;
    server.Files["/a.txt"] = "old";
    test::WriteFile(local / "a.txt", "new content");
    QueueEntryList queue;
    queue.push_back(std::make_unique<QueueEntry>());
    queue[0]->InitFromPath(local / "a.txt", 0);

    LogLines lines;
    UploadJob job([&](ProtocolHost& host) { return std::make_unique<test::FakeProtocol>(host, server); }, 0, 1);
    job.Lines = &lines;
    double startBefore = 0, asked = 0, answered = 0;
    job.OnAskQuestion = [&](const std::string&, const std::string&, int, const std::vector<QuestionButton>&,
                            const std::string&, const std::string&) {
        startBefore = queue[0]->StartTime;
        asked = NowDateTime();
        // The user thinks for a moment.
        while (NowDateTime() - asked < 0.05 * Second) {
        }
        answered = NowDateTime();
        return 1;  // overwrite
    };
    job.ProcessQueue(queue, "", "");
    ASSERT_EQ(queue[0]->Status, FileStatus::Done);
    ASSERT_GT(startBefore, 0);
    const double moved = queue[0]->StartTime - startBefore;
    EXPECT_GE(moved, answered - asked - 1e-6 * Second) << "the clock must move on by the time the question was open";
    EXPECT_LE(moved, NowDateTime() - asked);
}

}  // namespace
}  // namespace cobaltern
