#pragma once
#include <string>
#include <vector>

#include "core/i18n/Translation.h"
#include "core/queue/QueueEntry.h"

namespace cobaltern {

// What the addresses of uploaded files are built from besides the entry.
struct UrlContext {
    std::string Mask;       // the server's URL mask, e.g. "http://$host$dir$file"
    std::string Host;       // "$host", inserted as it is
    std::string User;       // "$user", encoded
    std::string TargetDir;  // the directory uploaded to, relative to the server's root; "$dir", encoded
};

// Link styles, by their index in the results window's style box and the "DefaultTag" setting.
namespace TagStyle {
inline constexpr int None = 0, BBLink = 1, BBImage = 2, HtmlLink = 3, HtmlImage = 4;
}
// The style box's item texts, by index (translated where shown).
inline constexpr const char* TagStyleNames[] = {TrNoop("No tags"), TrNoop("BB-Code Link: [URL]"),
                                                TrNoop("BB-Code Image: [IMG]"), TrNoop("HTML Link: <a>"),
                                                TrNoop("HTML Image: <img>")};

// Percent-encodes one part of a URL after converting it to the locale's encoding: letters, digits,
// "-", "." and "_" stay, "/" stays when keepSlash is set, a space becomes %20 and every other byte
// %XX in upper-case hexadecimal.
std::string UrlEncodePart(const std::string& text, bool keepSlash);

// The address of the entry's uploaded file, or of its uploaded thumbnail, from the mask.
std::string BuildFileUrl(const UrlContext& context, const QueueEntry& entry, bool thumbnail);

// The entry's recorded URL (HTTP forms) when it has one, else the address from the mask.
std::string EntryUrl(const UrlContext& context, const QueueEntry& entry);

// The uploaded thumbnail's address; empty when no thumbnail was uploaded.
std::string ThumbnailUrl(const UrlContext& context, const QueueEntry& entry);

// One line for the entry in a TagStyle; an unknown style gives the plain address.
std::string TagLine(int style, const UrlContext& context, const QueueEntry& entry);
// The same from the values themselves (an address recorded earlier); thumbnail is empty when
// there is none.
std::string TagLine(int style, const std::string& address, const std::string& thumbnail, const std::string& remoteName);

// A tag line for every entry whose status is Done, in queue order.
std::vector<std::string> TagLines(int style, const UrlContext& context, const QueueEntryList& queue);

}  // namespace cobaltern
