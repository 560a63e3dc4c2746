/*
 * Turns a queue entry into its public address by filling the server's URL mask, and formats
 * addresses as tag lines. TagLines keeps finished entries and calls TagLine, which takes an
 * address stored in the entry when there is one and otherwise builds it in BuildFileUrl from the
 * host and the encoded user, directory and name, then collapses doubled slashes. HTML styles
 * escape what they insert; BBCode styles insert it as it is.
 */
#include "core/links/Links.h"

#include "core/platform/Text.h"

namespace cobaltern {

namespace {

// Replaces every occurrence, scanning on behind each inserted value.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    // The search resumes after the inserted value, so a replacement that contains the searched
    // text is not expanded again.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

// The values inserted for "$dir" and "$file" both begin with "/", so the usual masks produce
// doubled slashes; they are collapsed behind the scheme's "//", one pass, left to right.
std::string CollapseSlashes(const std::string& url)
{
    size_t first = url.find("//");
    if (first == std::string::npos) return url;
    std::string out = url.substr(0, first + 1);
    std::string rest = url.substr(first + 1);
    out += ReplaceAll(rest, "//", "/");
    return out;
}

// Text embedded in an HTML tag or between tags: a name or address from a server must not add
// markup of its own.
std::string HtmlEscape(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

}  // namespace

std::string UrlEncodePart(const std::string& text, bool keepSlash)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : WideToAnsi(text)) {
        // '~' and every other byte outside letters, digits, '-', '.', '_' (and '/' when kept)
        // becomes %XX: "my file#1.png" gives "my%20file%231.png".
        if (c == ' ') {
            out += "%20";
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                   c == '.' || c == '_' || (c == '/' && keepSlash)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // c is unsigned, so both halves of the byte index the 16 digits within the table.
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string BuildFileUrl(const UrlContext& context, const QueueEntry& entry, bool thumbnail)
{
    std::string url = context.Mask;
    // $host goes in unencoded; the user is encoded with '/' escaped as well, while directory and
    // name keep their slashes.
    url = ReplaceAll(url, "$host", context.Host);
    url = ReplaceAll(url, "$user", UrlEncodePart(context.User, false));
    std::string dir = context.TargetDir;
    // With TargetDir "/pub" and RemoteDir "img" the inserted value is "//pub/img", whose doubled
    // slash CollapseSlashes removes.
    if (!entry.RemoteDir.empty()) dir += "/" + entry.RemoteDir;
    url = ReplaceAll(url, "$dir", "/" + UrlEncodePart(dir, true));
    const std::string& name = thumbnail ? entry.ThumbRemoteName : entry.RemoteName;
    url = ReplaceAll(url, "$file", "/" + UrlEncodePart(name, true));
    return CollapseSlashes(url);
}

std::string EntryUrl(const UrlContext& context, const QueueEntry& entry)
{
    // An address already stored in the entry wins over one built from the mask.
    return entry.URL.empty() ? BuildFileUrl(context, entry, false) : entry.URL;
}

std::string ThumbnailUrl(const UrlContext& context, const QueueEntry& entry)
{
    // No thumbnail address unless the thumbnail upload succeeded.
    if (entry.ThumbState != ThumbStates::Uploaded) return {};
    return entry.ThumbURL.empty() ? BuildFileUrl(context, entry, true) : entry.ThumbURL;
}

std::string TagLine(int style, const std::string& address, const std::string& thumbnail, const std::string& remoteName)
{
    switch (style) {
    case TagStyle::BBLink:
        if (!thumbnail.empty()) return "[URL=" + address + "][IMG]" + thumbnail + "[/IMG][/URL]";
        return "[URL=" + address + "]" + remoteName + "[/URL]";
    case TagStyle::BBImage: return "[IMG]" + address + "[/IMG]";
    case TagStyle::HtmlLink:
        if (!thumbnail.empty())
            return "<a href=\"" + HtmlEscape(address) + "\"><img src=\"" + HtmlEscape(thumbnail) + "\" /></a>";
        return "<a href=\"" + HtmlEscape(address) + "\">" + HtmlEscape(remoteName) + "</a>";
    case TagStyle::HtmlImage: return "<img src=\"" + HtmlEscape(address) + "\" />";
    // Any other style gives the bare address.
    default: return address;
    }
}

std::string TagLine(int style, const UrlContext& context, const QueueEntry& entry)
{
    // The thumbnail's address is only needed by the link styles.
    const bool link = style == TagStyle::BBLink || style == TagStyle::HtmlLink;
    return TagLine(style, EntryUrl(context, entry), link ? ThumbnailUrl(context, entry) : std::string(),
                   entry.RemoteName);
}

std::vector<std::string> TagLines(int style, const UrlContext& context, const QueueEntryList& queue)
{
    std::vector<std::string> lines;
    // Only Done entries give lines, in queue order.
    for (const auto& entry : queue)
        if (entry->Status == FileStatus::Done) lines.push_back(TagLine(style, context, *entry));
    return lines;
}

}  // namespace cobaltern
