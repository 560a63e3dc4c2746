/*
 * Checks the thumbnail progress window as it runs a worker over a queue of picture entries.
 * Progress counts each entry; a file that is not a picture gets no thumbnail; a broken picture
 * shows one box and the run goes on. Abort, closing and destroying all wait for the entry under
 * way. A picture entry can be a named pipe, which holds the worker inside that entry until the
 * test writes the JPEG into it.
 */
#include "core/platform/MessageBox.h"
#include "gui/dialogs/ThumbnailProgressDialog.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// Pumps events while waiting, so updates the worker posts reach the window.
bool WaitProcessing(const std::function<bool()>& condition)
{
    return WaitFor([&] {
        QApplication::processEvents();
        return condition();
    });
}

// Feeds a named pipe once the worker opens it: until then the worker is held inside its entry.
void FeedPipe(const std::string& path, const std::string& data)
{
    int fd = -1;
    // Opening a FIFO for non-blocking write fails until a reader has it open, so this loop ends
    // just as the worker starts reading.
    ASSERT_TRUE(WaitFor([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    // Back to blocking writes, so the loop below waits for the reader instead of failing with
    // EAGAIN.
    fcntl(fd, F_SETFL, 0);
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

class ResizeWindow : public ::testing::Test, public ImageQueue {
protected:
    void SetUp() override
    {
        // Records box texts instead of showing them; the previous handler is kept and put back in
        // TearDown.
        previousBox = SetMessageBoxHandler([this](const std::string& text, int, int) {
            boxes.push_back(text);
            return mb::IdOk;
        });
    }
    void TearDown() override { SetMessageBoxHandler(previousBox); }

    // A picture entry whose file is a named pipe, so that the worker waits inside it.
    QueueEntry& AddPipe(const std::string& name)
    {
        EXPECT_EQ(mkfifo((images / name).c_str(), 0600), 0);
        return AddPath(images / name);
    }

    TempDir temp;
    std::vector<std::string> boxes;
    MessageBoxHandler previousBox;
    const std::string jpeg = MakeJpeg(Solid(900, 600, {40, 90, 140}));
};

}  // namespace

TEST_F(ResizeWindow, CountsThroughTheQueueAndClosesWhenDone)
{
    ThumbnailProgressDialog window;
    EXPECT_EQ(window.windowTitle(), "Creating Thumbnails...");
    EXPECT_EQ(window.size(), QSize(394, 41));
    EXPECT_EQ(window.BAbort->text(), "Abort");

    Add("a.jpg", jpeg);
    Add("notes.txt", "text");
    Add("c.png", MakePng({4, 4, 2}, std::vector<uint8_t>(48, 7)));
    // The maximum is the queue length, 3, which counts the text file that gets no thumbnail.
    window.Prepare(queue, ThumbSettings{}, temp.Path());
    EXPECT_EQ(window.Progress->maximum(), 3);
    window.open();
    ASSERT_TRUE(WaitProcessing([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.Progress->value(), 3);
    // The title names the last entry handled and its place out of the total.
    EXPECT_EQ(window.windowTitle(), "Resizing file c.png (3/3)");
    EXPECT_EQ(queue[0]->ThumbState, ThumbStates::Made);
    EXPECT_EQ(queue[1]->ThumbState, ThumbStates::None);
    EXPECT_EQ(queue[2]->ThumbState, ThumbStates::Made);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ResizeWindow, AnErrorShowsTheBoxAndTheRunGoesOn)
{
    QueueEntry& good = Add("a.jpg", jpeg);
    QueueEntry& bad = Add("b.jpg", "garbage, not a JPEG");
    QueueEntry& after = Add("c.jpg", jpeg);
    ThumbnailProgressDialog window;
    window.Prepare(queue, ThumbSettings{}, temp.Path());
    window.open();
    ASSERT_TRUE(WaitProcessing([&] { return !window.isVisible(); }));
    ASSERT_EQ(boxes.size(), 1u);
    // The box starts with the failing entry's quoted path and ends with "Aborting.", yet the entry
    // after it is still made.
    EXPECT_EQ(boxes[0].rfind("An error occurred while resizing \"" + bad.LocalPath + "\":\n\n", 0), 0u) << boxes[0];
    EXPECT_TRUE(boxes[0].ends_with("\n\nAborting."));
    EXPECT_EQ(window.windowTitle(), "Resizing file c.jpg (3/3)");
    EXPECT_EQ(good.ThumbState, ThumbStates::Made);
    EXPECT_EQ(after.ThumbState, ThumbStates::Made);
}

TEST_F(ResizeWindow, AbortStopsAfterTheCurrentEntry)
{
    QueueEntry& first = AddPipe("a.jpg");
    Add("b.jpg", jpeg);
    Add("c.jpg", jpeg);
    ThumbnailProgressDialog window;
    window.Prepare(queue, ThumbSettings{}, temp.Path());
    window.open();
    // A value of 1 means the worker has begun the first entry and is blocked reading the pipe.
    ASSERT_TRUE(WaitProcessing([&] { return window.Progress->value() == 1; })) << "the worker is inside the first entry";
    window.BAbort->click();
    EXPECT_TRUE(window.isVisible()) << "the window waits for the worker";
    // Feeding the pipe lets the first entry finish; after the abort the other two stay untouched
    // and the progress stays at 1.
    FeedPipe(first.LocalPath, jpeg);
    ASSERT_TRUE(WaitProcessing([&] { return !window.isVisible(); }));
    EXPECT_EQ(first.ThumbState, ThumbStates::Made);
    EXPECT_EQ(queue[1]->ThumbState, ThumbStates::None);
    EXPECT_EQ(queue[2]->ThumbState, ThumbStates::None);
    EXPECT_EQ(window.Progress->value(), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ResizeWindow, ClosingStopsTheWorkerAndDestroyingWaitsForIt)
{
    QueueEntry& first = AddPipe("a.jpg");
    Add("b.jpg", jpeg);
    auto window = std::make_unique<ThumbnailProgressDialog>();
    window->Prepare(queue, ThumbSettings{}, temp.Path());
    window->open();
    ASSERT_TRUE(WaitProcessing([&] { return window->Progress->value() == 1; }));
    window->close();
    EXPECT_FALSE(window->isVisible());
    // The pipe is fed from another thread because reset() blocks this one until the worker leaves
    // the first entry.
    std::thread feeder([&] { FeedPipe(first.LocalPath, jpeg); });
    window.reset();  // waits for the entry under way
    feeder.join();
    EXPECT_EQ(first.ThumbState, ThumbStates::Made);
    EXPECT_EQ(queue[1]->ThumbState, ThumbStates::None);
    // What the worker posted for the window is dropped, not delivered to a destroyed one.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.empty());
}
