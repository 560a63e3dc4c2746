/*
 * Opens the user's terminal and asks multiple-choice questions on it. ReadLine gathers raw reads
 * in pending_ and hands out one line at a time. Between reads it waits with poll on the terminal
 * and, when given, a cancel descriptor. Ask writes the question and its choices through Write,
 * then calls ReadLine until a line matches a choice's key or caption, the input ends, or the
 * cancel descriptor fires.
 */
#include "cli/Terminal.h"

#include "core/platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>

namespace cobaltern::cli {

namespace {

std::string Trim(const std::string& text)
{
    // Removes spaces, tabs and carriage returns from both ends, so a "\r\n" line end also works;
    // an all-blank line becomes empty.
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Open()
{
    // O_NOCTTY keeps the open from making /dev/tty the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of child processes; the open fails when there is no controlling terminal.
    FileDescriptor fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(std::move(fd)));
}

void Terminal::Write(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // Loops over partial writes and retries writes cut short by a signal (EINTR).
        ssize_t n = ::write(fd_.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that went away: the next read ends the question
        done += static_cast<size_t>(n);
    }
}

std::optional<std::string> Terminal::ReadLine(int cancelFd)
{
    for (;;) {
        // Bytes after the first newline stay in pending_ for the next call. If the input ends
        // without a final newline, that last partial line is never returned.
        size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        pollfd fds[2] = {{fd_.Get(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
        // With a negative cancelFd only the first entry is polled and fds[1] is ignored; the
        // timeout of -1 waits without limit.
        int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The cancel descriptor is checked before reading, so a cancel wins even when the terminal
        // also has input waiting.
        if (cancelFd >= 0 && (fds[1].revents & POLLIN)) return std::nullopt;
        char buffer[256];
        ssize_t got = ::read(fd_.Get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

std::optional<Terminal::Answer> Terminal::Ask(const std::string& text, const std::vector<Choice>& choices,
                                              bool offerRemember, int cancelFd)
{
    std::string shown = text;
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    std::string list, keys;
    for (const auto& choice : choices) {
        // Every choice needs at least one key; the first is the one shown. Example: Skip [s] and
        // Overwrite [o] give "  [s] Skip  [o] Overwrite" and the keys "s/o".
        list += "  [" + choice.Keys.front() + "] " + choice.Caption;
        keys += (keys.empty() ? "" : "/") + choice.Keys.front();
    }
    shown += list + "\n";
    std::string prompt = "Your choice (" + keys + (offerRemember ? "; add ! to keep it for this upload" : "") + "): ";
    Write(shown + prompt);
    for (;;) {
        std::optional<std::string> line = ReadLine(cancelFd);
        if (!line) {
            Write("\n");
            return std::nullopt;
        }
        // Matching ignores case: the typed text is lowered and compared with the keys (stored
        // lower case) and with the lowered caption. With remember offered, "O !" gives "o" with
        // Remember set; without it, "o!" matches nothing.
        std::string typed = AsciiLower(Trim(*line));
        Answer answer;
        if (offerRemember && !typed.empty() && typed.back() == '!') {
            answer.Remember = true;
            typed = Trim(typed.substr(0, typed.size() - 1));
        }
        for (size_t i = 0; i < choices.size(); ++i) {
            const auto& k = choices[i].Keys;
            if (std::find(k.begin(), k.end(), typed) != k.end() || typed == AsciiLower(choices[i].Caption)) {
                answer.Index = i;
                return answer;
            }
        }
        // A line that matches nothing prints only this shorter prompt, not the whole list again,
        // and the loop reads the next line.
        Write("Please answer one of " + keys + ": ");
    }
}

}  // namespace cobaltern::cli
