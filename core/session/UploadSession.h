#pragma once
// What both front ends do before and after an upload job runs, decided once: which settings the
// thumbnails and the job take, whether a queue offers thumbnails, where the files go, how the
// addresses are built, and the thumbnails' end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/session/Links.h"
#include "core/thumbnails/Thumbnail.h"
#include "core/transfer/UploadJob.h"

namespace cobaltern {

class LogLines;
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

// What every upload does to its queue first, in the window and the CLI alike: the transfer types
// (SetTransferTypes), and for a form, which has no directories, every entry without its
// sub-directory, so that the files of a named folder are posted one by one.
void PrepareQueue(QueueEntryList& queue, const ServerRecord& server, int transferSetting,
                  const std::string& asciiExtensions);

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

// The range of "ParallelTransfers"; a stored value outside it counts as the nearest end.
inline constexpr int MinParallelTransfers = 1, MaxParallelTransfers = 8;
int ParallelTransfersOf(const Settings& cfg);

// A job's configuration, taken from the store on the main thread.
struct JobSetup {
    uint8_t Overwrite = 0;          // "Overwrite"
    uint8_t DirectoryCreation = 0;  // "DirectoryCreation"
    bool Debug = false;
    int ParallelTransfers = 1;      // "ParallelTransfers", within 1 to MaxParallelTransfers
    std::string TempDir, ConfigDir, ProgramDir;
};
JobSetup JobSetupOf(const Settings& cfg);

// The job for a server of the protocol (makeProtocol, when set, makes its protocol instead; then the
// job sends on one connection), with
// the configuration, logging to lines while "Log" is on and saving them to the log file. The
// store and the lines must outlive the job; the job may run on another thread.
std::unique_ptr<UploadJob> MakeJob(const JobSetup& setup, ServerKind kind, const ProtocolFactory& makeProtocol,
                                 const Settings& cfg, LogLines& lines);

}  // namespace cobaltern
