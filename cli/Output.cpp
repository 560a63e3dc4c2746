/*
 * Formats messages for standard error. OneLine folds line breaks into single spaces,
 * NeutraliseControls replaces terminal control characters with '?', and Say applies both before it
 * prints with the program prefix. Fail and UsageError print and return exit codes, and RunToEnd
 * turns an escaping std::exception into a fatal message.
 */
#include "cli/Output.h"

#include <cstdio>
#include <exception>

#include "cli/Command.h"

namespace cobaltern::cli {

std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            // A run of breaks gives one space, and none at the start: "a\r\n\nb" becomes "a b".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string NeutraliseControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // The two-byte UTF-8 form of a C1 control is replaced by a single '?', and both of its
        // bytes are consumed.
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F, the C1 controls
            out += '?';
            ++i;
        } else if ((c < 0x20 && c != '\n') || c == 0x7f) {
            out += '?';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void Say(const std::string& text)
{
    std::fprintf(stderr, "cobaltern-cli: %s\n", NeutraliseControls(OneLine(text)).c_str());
    std::fflush(stderr);
}

int Fail(const std::string& message)
{
    Say(message);
    return ExitFatal;
}

int UsageError(const char* command, const std::string& message, const char* usage)
{
    std::fprintf(stderr, "cobaltern-cli %s: %s\n%s", command, message.c_str(), usage);
    return ExitUsage;
}

int RunToEnd(const std::function<int()>& work)
{
    try {
        return work();
    } catch (const std::exception& e) {
        return Fail(std::string("A fatal error occurred: ") + e.what());
    }
}

}  // namespace cobaltern::cli
