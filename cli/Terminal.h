#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/FileDescriptor.h"

namespace cobaltern::cli {

// One answer the user can give: what is shown and the words that choose it.
struct Choice {
    std::string Caption;
    std::vector<std::string> Keys;  // lower case; the user may type them in any case
};

// The user's terminal (/dev/tty), where questions are asked even when standard input and output
// are redirected. A program started without a controlling terminal has none.
class Terminal {
public:
    // The controlling terminal, or nothing when there is none.
    static std::unique_ptr<Terminal> Open();

    // Writes the text (line ends as "\n"), lists the choices and reads lines until one chooses an
    // answer. Returns the index of the choice and whether the line ended in "!" (where remember is
    // offered); nothing at the end of input or once cancelFd (if not -1) became readable.
    struct Answer {
        size_t Index = 0;
        bool Remember = false;
    };
    std::optional<Answer> Ask(const std::string& text, const std::vector<Choice>& choices, bool offerRemember,
                              int cancelFd);

    void Write(const std::string& text);

private:
    explicit Terminal(FileDescriptor fd) : fd_(std::move(fd)) {}
    std::optional<std::string> ReadLine(int cancelFd);

    FileDescriptor fd_;
    std::string pending_;  // read beyond the last line handed out
};

}  // namespace cobaltern::cli
