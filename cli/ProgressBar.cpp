/*
 * Draws a one-line upload progress bar on standard error when it is a terminal. The constructor
 * numbers the queue entries and sums their sizes. Update, called per entry, folds each entry's
 * change in sent bytes into a shared position and feeds the speed meter. Draw lays out the bar,
 * percent, speed, time left, entry number and file name to the terminal's width. Note and Clear
 * share the same line and mutex, and Clear resets the redraw timer so that the next Update draws
 * at once.
 */
#include "cli/ProgressBar.h"

#include "core/platform/Common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cobaltern::cli {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

int TerminalWidth()
{
    winsize size {};
    // A width of 20 columns or less, or a failed query, falls back to 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

// The first columns of a UTF-8 text, cut between characters.
std::string Columns(const std::string& text, size_t width)
{
    size_t columns = 0, i = 0;
    for (; i < text.size(); ++i) {
        // UTF-8 continuation bytes are not counted, so the cut falls after all the bytes of the
        // last whole character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (columns == width) break;
        ++columns;
    }
    return text.substr(0, i);
}

}  // namespace

ProgressBar::ProgressBar(const QueueEntryList& queue) : active_(isatty(STDERR_FILENO) != 0)
{
    for (const auto& entry : queue) {
        number_[entry.get()] = ++count_;
        total_ += entry->Size;
    }
}

std::string ProgressBar::Speed(double bytesPerSecond)
{
    const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    // For example, 1572864 B/s is divided twice to 1.5 and printed as "1.5 MiB/s"; GiB/s is the
    // largest unit.
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond, units[unit]);
    return text;
}

std::string ProgressBar::Duration(int64_t seconds)
{
    char text[32];
    // For example, 7384 s gives 2 hours, 7384 / 60 % 60 = 3 minutes and 7384 % 60 = 4 seconds, so
    // "2:03:04".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

void ProgressBar::Update(const QueueEntry& entry)
{
    if (!active_) return;
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    meter_.Update(entry, NowDateTime());
    const bool first = reached_.find(&entry) == reached_.end();
    int64_t& reached = reached_[&entry];
    const int64_t sent = entry.ResumeOffset.load() + entry.BytesDone.load();
    // Adding only the change since this entry's last report lets entries sent in parallel add up;
    // resumed bytes count as already sent.
    position_ += sent - reached;
    reached = sent;
    // A new file is always shown; otherwise the line is drawn at most ten times a second.
    if (!first && now - lastDraw_ < RedrawInterval) return;
    lastDraw_ = now;
    // Clamped so that an overshooting sum cannot push the bar past full or below empty.
    Draw(entry, std::clamp<int64_t>(position_, 0, total_));
}

void ProgressBar::Draw(const QueueEntry& entry, int64_t position)
{
    const int width = TerminalWidth();
    const double fraction = total_ > 0 ? static_cast<double>(position) / static_cast<double>(total_) : 0.0;
    const double speed = meter_.BytesPerSecond();

    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(std::floor(fraction * 100)));
    std::string figures = std::string(" ") + percent;
    if (speed > 0) {
        figures += "  " + Speed(speed);
        figures += "  " + Duration(meter_.SecondsLeft(total_ - position)) + " left";
    }
    auto number = number_.find(&entry);
    figures += "  " + std::to_string(number == number_.end() ? 0 : number->second) + "/" + std::to_string(count_) +
               " ";
    const int barWidth = std::clamp(width / 4, 10, 40);
    const int filled = static_cast<int>(fraction * barWidth);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barWidth - filled), '-') + "]" + figures;
    // One column is left free, and the file name is shown only when more than three columns
    // remain.
    const int room = width - 1 - static_cast<int>(line.size());
    if (room > 3) line += Columns(entry.FileName, static_cast<size_t>(room));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::Note(const std::string& text)
{
    if (!active_) return;
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "\r\033[K%s", Columns(text, static_cast<size_t>(TerminalWidth() - 1)).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::Clear()
{
    if (!active_) return;
    std::lock_guard lock(mutex_);
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
    lastDraw_ = {};
}

}  // namespace cobaltern::cli
