/*
 * Turns FTP reply lines into what the client acts on: the three-digit code, the data port of a 229
 * or 227 reply, the size in a 213 reply and the feature names of a 211 reply. Each parser first
 * checks the reply code, then reads its form strictly, and gives nothing or an empty list rather
 * than a guess. The numbers go through one reader of whole unsigned decimals.
 */
#include "core/transfer/ftp/FtpReplies.h"

#include <cctype>
#include <charconv>

namespace cobaltern {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole decimal number, no sign, nothing else.
template <typename T>
std::optional<T> Number(std::string_view s)
{
    // from_chars would take a leading minus for a signed type; requiring a digit first keeps "-5"
    // out.
    if (s.empty() || !IsDigit(s[0])) return std::nullopt;
    T value{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Trailing characters fail too: for "12a" the parse stops before the end.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string FtpReply::Text() const
{
    if (Lines.empty()) return {};
    const std::string& last = Lines.back();
    // A line of four characters or fewer ("226" or "226 ") gives an empty text.
    return last.size() > 4 ? last.substr(4) : std::string();
}

std::optional<int> ReplyCode(std::string_view line)
{
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return std::nullopt;
    // "229 Entering..." gives 2*100 + 2*10 + 9 = 229.
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::optional<int> ParseEpsvReply(std::string_view line)
{
    if (ReplyCode(line) != 229) return std::nullopt;
    std::string_view text = line.substr(3);
    auto open = text.find('(');
    // Without a bracket the scan starts at the beginning of the text.
    size_t from = open == std::string_view::npos ? 0 : open + 1;
    // The delimiter is any printable character but a digit; "|" in practice.
    for (size_t i = from; i + 4 < text.size(); ++i) {
        char d = text[i];
        // For "(|||6446|)" the scan stops on the first "|", whose next two characters match it;
        // the port runs from i + 3 to the next "|", giving 6446.
        if (d <= ' ' || d > '~' || IsDigit(d) || text[i + 1] != d || text[i + 2] != d) continue;
        size_t start = i + 3;
        size_t end = text.find(d, start);
        if (end == std::string_view::npos) return std::nullopt;
        auto port = Number<int>(text.substr(start, end - start));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        // With an opening bracket, the closing delimiter must be followed directly by ")".
        if (open != std::string_view::npos && (end + 1 >= text.size() || text[end + 1] != ')')) return std::nullopt;
        return port;
    }
    return std::nullopt;
}

std::optional<int> ParsePasvReply(std::string_view line)
{
    if (ReplyCode(line) != 227) return std::nullopt;
    std::string_view text = line.substr(3);
    for (size_t i = 0; i < text.size(); ++i) {
        // A try starts only at the first digit of a number, so "(192,168,1,2,19,137)" is read from
        // "192" and never from "92".
        if (!IsDigit(text[i]) || (i > 0 && IsDigit(text[i - 1]))) continue;
        const char* p = text.data() + i;
        const char* end = text.data() + text.size();
        int n[6];
        int k = 0;
        for (; k < 6; ++k) {
            auto [q, ec] = std::from_chars(p, end, n[k]);
            // A value above 255 or a missing comma ends this try, and the outer scan moves on to
            // the next number.
            if (ec != std::errc() || n[k] < 0 || n[k] > 255) break;
            p = q;
            if (k < 5) {
                if (p == end || *p != ',') break;
                ++p;
            }
        }
        if (k != 6) continue;
        // p1 = 19 and p2 = 137 give 19 * 256 + 137 = 5001.
        int port = n[4] * 256 + n[5];
        if (port == 0) return std::nullopt;
        return port;
    }
    return std::nullopt;
}

std::optional<int64_t> ParseSizeReply(const FtpReply& reply)
{
    if (reply.Code != 213) return std::nullopt;
    std::string text = reply.Text();
    // An all-blank text becomes empty here, and the next erase then starts at 0, so nothing goes
    // out of range.
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    auto blank = text.find(' ');
    // "213 name 1234" keeps "1234"; a name with blanks leaves more than a number, which gives
    // nothing.
    if (blank != std::string::npos) text = text.substr(blank + 1);
    return Number<int64_t>(text);
}

std::vector<std::string> ParseFeatures(const FtpReply& reply)
{
    std::vector<std::string> features;
    if (reply.Code != 211) return features;
    // The first and the last line are the reply's frame; each line between names one feature.
    for (size_t i = 1; i + 1 < reply.Lines.size(); ++i) {
        std::string f = reply.Lines[i];
        f.erase(0, f.find_first_not_of(' '));
        // " REST STREAM" gives "REST", and " mlst type*;size*;" gives "MLST" once upper-cased.
        f = f.substr(0, f.find(' '));
        for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        features.push_back(f);
    }
    return features;
}

}  // namespace cobaltern
