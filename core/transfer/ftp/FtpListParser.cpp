/*
 * Turns single lines of FTP directory listings into FtpListItem values. ParseListLine strips line
 * ends, splits the line into blank-separated tokens that keep their offset in the line, and tries
 * the DOS/IIS form before the Unix form. ParseMlsdLine instead reads the fact list before the
 * first blank. Small predicates recognise dates, times, days and months by their shape alone.
 * Names are cut from the raw line by offset rather than rebuilt from tokens, so blanks inside a
 * name survive.
 */
#include "core/transfer/ftp/FtpListParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <utility>
#include <vector>

namespace cobaltern {

namespace {

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each token is paired with its start offset so that callers can slice a name out of the raw line.
// Runs of blanks and tabs produce no empty tokens, and an empty or all-blank line gives an empty
// vector.
std::vector<std::pair<size_t, std::string_view>> Tokens(std::string_view line)
{
    std::vector<std::pair<size_t, std::string_view>> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.emplace_back(start, line.substr(start, i - start));
    }
    return out;
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fails on empty input, on overflow and on any trailing character, so "12a" is rejected; a leading
// '-' is accepted by from_chars.
bool ParseInt64(std::string_view s, int64_t& value)
{
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && p == s.data() + s.size();
}

// Only the first three letters are compared, ignoring case, so "January" also counts as a month.
bool IsMonth(std::string_view s)
{
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() < 3) return false;
    std::string m;
    for (size_t i = 0; i < 3; ++i) m += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return std::find(std::begin(months), std::end(months), m) != std::end(months);
}

// Accepts a four-digit year, or digits on both sides of the first colon: "12:00" passes, while
// "12:" and "1:2:3" fail.
bool IsTimeOrYear(std::string_view s)
{
    if (s.size() == 4 && AllDigits(s)) return true;
    auto colon = s.find(':');
    return colon != std::string_view::npos && AllDigits(s.substr(0, colon)) && AllDigits(s.substr(colon + 1));
}

bool IsDay(std::string_view s)
{
    int64_t d = 0;
    return s.size() <= 2 && AllDigits(s) && ParseInt64(s, d) && d >= 1 && d <= 31;
}

bool IsIsoDate(std::string_view s)  // 2021-01-02
{
    return s.size() == 10 && s[4] == '-' && s[7] == '-' && AllDigits(s.substr(0, 4)) && AllDigits(s.substr(5, 2)) &&
           AllDigits(s.substr(8, 2));
}

// The separator is taken from index 2 and must recur at index 5. The year is everything from index
// 6, so with the size check it has two or four digits.
bool IsDosDate(std::string_view s)  // 01-02-21, 01-02-2021, 01/02/21
{
    if (s.size() != 8 && s.size() != 10) return false;
    char sep = s[2];
    return (sep == '-' || sep == '/') && s[5] == sep && AllDigits(s.substr(0, 2)) && AllDigits(s.substr(3, 2)) &&
           AllDigits(s.substr(6));
}

// The hour has one or two digits. The part after the colon is either two digits or two digits plus
// AM/PM in any case: "10:15am" leaves "15" to check.
bool IsDosTime(std::string_view s)  // 10:15AM, 22:15
{
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    std::string_view rest = s.substr(colon + 1);
    if (rest.size() == 4) {
        std::string ampm = Upper(std::string(rest.substr(2)));
        if (ampm != "AM" && ampm != "PM") return false;
        rest = rest.substr(0, 2);
    }
    return AllDigits(s.substr(0, colon)) && rest.size() == 2 && AllDigits(rest);
}

// The rest of the line after a token, without the one blank that separates the name.
std::string_view After(std::string_view line, const std::pair<size_t, std::string_view>& token)
{
    // Skips exactly one separator character; a token that ends the line gives an empty rest.
    size_t pos = token.first + token.second.size();
    if (pos < line.size()) ++pos;
    return line.substr(pos);
}

std::optional<FtpListItem> ParseDos(std::string_view line, const std::vector<std::pair<size_t, std::string_view>>& t)
{
    if (t.size() < 4 || !IsDosDate(t[0].second) || !IsDosTime(t[1].second)) return std::nullopt;
    FtpListItem item;
    // IIS pads "<DIR>" with ten blanks and separates a size by one, so that every name starts in
    // the same column; blanks beyond those belong to the name. Other servers pad as they like:
    // there the name starts at its first non-blank.
    size_t nameStart = t[3].first;
    // Offset just past the size or "<DIR>" token, from which the name column is measured.
    const size_t afterColumn = t[2].first + t[2].second.size();
    if (Upper(std::string(t[2].second)) == "<DIR>") {
        item.IsDirectory = true;
        // Only exactly ten blanks mark the IIS layout. Otherwise the name starts at the fourth
        // token.
        if (line.substr(afterColumn, 10) == "          ") nameStart = afterColumn + 10;
    } else {
        std::string size(t[2].second);
        // Thousands separators are dropped, so "1,234" parses as 1234.
        size.erase(std::remove(size.begin(), size.end(), ','), size.end());
        if (!ParseInt64(size, item.Size)) return std::nullopt;
        item.IsFile = true;
        // The name starts one character after the size, so any further leading blanks stay part of
        // the name.
        nameStart = afterColumn + 1;
    }
    std::string_view name = line.substr(nameStart);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    item.Name = std::string(name);
    return item;
}

// Needs a mode of at least ten characters starting with a known type letter, then a size directly
// before a date. For 'c', 'b', 'p', 's', 'D' and 'n' all three type flags stay false.
std::optional<FtpListItem> ParseUnix(std::string_view line, const std::vector<std::pair<size_t, std::string_view>>& t)
{
    if (t.size() < 5) return std::nullopt;
    std::string_view mode = t[0].second;
    if (mode.size() < 10 || std::string_view("-dlcbpsDn").find(mode[0]) == std::string_view::npos) return std::nullopt;
    // Find the date: "Mon DD HH:MM|YYYY", or "DD Mon HH:MM|YYYY" of some locales, or "YYYY-MM-DD HH:MM".
    for (size_t k = 2; k + 1 < t.size(); ++k) {
        size_t nameToken = 0;
        if (k + 2 < t.size() && IsMonth(t[k].second) && IsDay(t[k + 1].second) && IsTimeOrYear(t[k + 2].second))
            nameToken = k + 2;
        else if (k + 2 < t.size() && IsDay(t[k].second) && IsMonth(t[k + 1].second) && IsTimeOrYear(t[k + 2].second))
            nameToken = k + 2;
        else if (IsIsoDate(t[k].second) && IsTimeOrYear(t[k + 1].second))
            nameToken = k + 1;
        if (!nameToken) continue;
        FtpListItem item;
        if (!ParseInt64(t[k - 1].second, item.Size)) continue;
        // The name is the rest of the line after the time or year token, minus one blank.
        std::string_view name = After(line, t[nameToken]);
        if (name.empty()) return std::nullopt;
        item.IsDirectory = mode[0] == 'd';
        item.IsLink = mode[0] == 'l';
        item.IsFile = mode[0] == '-';
        // A link's name is cut at the first " -> ", which drops its target.
        if (item.IsLink) {
            auto arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) name = name.substr(0, arrow);
            if (name.empty()) return std::nullopt;
        }
        item.Name = std::string(name);
        return item;
    }
    return std::nullopt;
}

}  // namespace

// Everything after the first blank is the name, untrimmed. Facts are split on ';'. An empty fact,
// as after a trailing ';', is skipped, but a fact without '=' rejects the line.
std::optional<FtpListItem> ParseMlsdLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= line.size()) return std::nullopt;
    std::string_view facts = line.substr(0, blank);
    FtpListItem item;
    item.Name = std::string(line.substr(blank + 1));
    bool typed = false;
    while (!facts.empty()) {
        const size_t end = facts.find(';');
        std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        const size_t eq = fact.find('=');
        if (eq == std::string_view::npos) {
            if (fact.empty()) continue;
            return std::nullopt;
        }
        // Keys and values are uppercased, so TYPE and its value match in any case. A value keeps
        // everything after the first '=', which is how "OS.unix=slink:/x" is matched by prefix.
        const std::string key = Upper(std::string(fact.substr(0, eq)));
        const std::string value = Upper(std::string(fact.substr(eq + 1)));
        if (key == "TYPE") {
            typed = true;
            if (value == "CDIR" || value == "PDIR") return std::nullopt;
            item.IsDirectory = value == "DIR";
            item.IsFile = value == "FILE";
            item.IsLink = value.rfind("OS.UNIX=SLINK", 0) == 0 || value.rfind("OS.UNIX=SYMLINK", 0) == 0;
        } else if (key == "SIZE") {
            int64_t size = 0;
            // An unparsable size leaves Size at -1.
            if (ParseInt64(value, size)) item.Size = size;
        }
    }
    // A line that names no type at all is no MLSD line (a server's stray text).
    if (!typed) return std::nullopt;
    return item;
}

std::optional<FtpListItem> ParseListLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    auto t = Tokens(line);
    if (t.empty()) return std::nullopt;
    if (auto dos = ParseDos(line, t)) return dos;
    return ParseUnix(line, t);
}

}  // namespace cobaltern
