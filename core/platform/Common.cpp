/*
 * Helpers for local paths, file sizes, date-times kept as fractional days since 1899-12-30, and
 * comma text. ParseCommaText splits the format CommaText writes, removing the surrounding quotes
 * and doubled inner quotes that CommaText adds. None of the functions keep any state.
 */
#include "core/platform/Common.h"

#include "core/platform/Error.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace cobaltern {

std::string LastDirLevels(const std::string& path, int n)
{
    if (n < 1) return {};
    std::vector<size_t> seps;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/') seps.push_back(i);
    const int k = static_cast<int>(seps.size());
    // Needs at least n+1 separators, so a path without any "/" fails even for n = 1.
    if (n > k - 1) throw Error(std::string("Invalid file level. Please contact ") + SupportAddress);
    // For "/a/b/c/f.txt" the separators sit at 0, 2, 4 and 6 (k = 4); n = 3 takes 1 through 6,
    // giving "a/b/c/".
    size_t from = seps[static_cast<size_t>(k - n - 1)] + 1;
    size_t to = seps[static_cast<size_t>(k - 1)];
    return path.substr(from, to - from + 1);
}

int64_t FileSize64(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) throw Error("File not found!");
    return static_cast<int64_t>(st.st_size);
}

double NowDateTime()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&t, &local);
    // Whole seconds are shifted by the local UTC offset, then the sub-second part is added from
    // the microsecond count.
    double seconds = static_cast<double>(t + local.tm_gmtoff) +
                     static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000) / 1e6;
    // 25569 days lie between 1899-12-30 and 1970-01-01.
    return 25569.0 + seconds / 86400.0;
}

double AddSeconds(double dateTime, int64_t seconds)
{
    // Works in seconds and converts back, so adding 43200 seconds adds half a day.
    return (dateTime * 86400.0 + static_cast<double>(seconds)) / 86400.0;
}

namespace {
bool IsBlank(char c) { return c >= 1 && c <= 32; }
}  // namespace

std::string CommaText(const std::vector<std::string>& lines)
{
    // Without this, the empty result would parse back as no lines at all.
    if (lines.size() == 1 && lines[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& line = lines[i];
        bool quote = false;
        for (char c : line)
            if (c == ',' || c == '"' || (c >= 1 && c <= 32)) quote = true;
        if (!quote) {
            out += line;
            continue;
        }
        out += '"';
        for (char c : line) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> ParseCommaText(const std::string& text)
{
    std::vector<std::string> lines;
    size_t p = 0;
    // A NUL ends the text, as it would a C string.
    const size_t end = std::min(text.find('\0'), text.size());
    while (p < end && IsBlank(text[p])) ++p;
    while (p < end) {
        std::string line;
        if (text[p] == '"') {
            ++p;
            while (p < end) {
                if (text[p] == '"') {
                    // Inside quotes, a doubled quote stands for one quote; a lone quote ends the
                    // line, and an unclosed quote runs to the end.
                    if (p + 1 < end && text[p + 1] == '"') {
                        line += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                line += text[p++];
            }
        } else {
            // An unquoted line stops at a comma or at any byte up to 32; bytes above 127 count as
            // text.
            size_t from = p;
            while (p < end && static_cast<unsigned char>(text[p]) > 32 && text[p] != ',') ++p;
            line = text.substr(from, p - from);
        }
        lines.push_back(std::move(line));
        while (p < end && IsBlank(text[p])) ++p;
        if (p < end && text[p] == ',') {
            // Only a comma that is the very last character adds the empty line; a trailing comma
            // followed by blanks does not.
            if (p + 1 == end) lines.emplace_back();
            ++p;
            while (p < end && IsBlank(text[p])) ++p;
        }
    }
    return lines;
}

}  // namespace cobaltern
