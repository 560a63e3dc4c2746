#pragma once
// The rules an upload session applies to its queue: the transfer types, the thumbnails (whether
// they are offered, wanted, with which settings, and their end), auto-sort, where the files go and
// how their addresses are built.
#include <string>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/links/Links.h"
#include "core/thumbnails/Thumbnail.h"

namespace cobaltern {

class Settings;
class ServerRecord;

inline constexpr const char* ThumbnailQuestion =
    "It looks like you are uploading some images.\r\nDo you want to create thumbnails for them?";
inline constexpr const char* NoAutoSortRules = TrNoop("No auto-sort rules have been defined for this server!");

// The thumbnail settings of the store.
ThumbSettings ThumbSettingsOf(const Settings& cfg);

// Whether starting an upload offers thumbnails: a JPEG or PNG entry without one. Other pictures
// still get one once thumbnails are asked for.
bool OffersThumbnails(const QueueEntryList& queue);

// The thumbnail rule of "ThumbDefaultAction": 1 makes them, 2 does not, anything else asks
// ThumbnailQuestion (Yes/No) through ShowMessageBox.
bool ThumbnailsWanted(int action);

// Deletes every thumbnail file of the queue with its folder, and forgets it: the entry has no
// thumbnail any more, so that the next upload of the same queue offers a new one instead of
// sending a file that is gone. Run when the results of an upload have been taken.
void DeleteThumbnails(QueueEntryList& queue);

// The codes of the "TransferType" setting (and of the command line's --transfer words).
enum class TransferTypeSetting : int { Auto = 0, Binary = 1, Ascii = 2 };

// Sets every entry's transfer type from the "TransferType" value: Binary, Ascii, or any other
// value binary unless the entry's extension is one of asciiExtensions (the
// "TransferTypeAsciiExtensions" comma text of ".ext" items, compared without regard to case).
void SetTransferTypes(QueueEntryList& queue, int setting, const std::string& asciiExtensions);

// Applies a server's auto-sort rules ("ext=dir", the extension without its dot, any letter case):
// an entry whose extension has a rule goes to that directory instead of its own sub-directory.
// Returns false, changing nothing, when the server has no rule.
bool ApplyAutoSort(QueueEntryList& queue, const std::vector<std::string>& rules);

// The directory the job changes into: an absolute-looking target stays inside the server's root
// directory ("/pics" → "./pics" below a root).
std::string TargetInsideRoot(const std::string& rootDir, const std::string& targetDir);

// What the addresses of the uploaded files are built from: the mask, host and user of a server
// with a login (empty for a form, whose answers carry the addresses) and the target directory as
// the user gave it.
UrlContext AddressContext(const ServerRecord& server, const std::string& targetDir);

}  // namespace cobaltern
