#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/i18n/Translation.h"
#include "core/queue/FileQueue.h"

namespace cobaltern {

// Texts of the messages shown while paths are queued ("%s" is the path, then the reason). The boxes
// are translated; the reports of skipped paths are log lines and stay English.
namespace QueueMessages {
inline constexpr const char* AlreadyQueued = TrNoop("%s is already in the queue.");
inline constexpr const char* NotFound = TrNoop("Could not add file \"%s\" to queue: File not found!");
inline constexpr const char* Unreadable = TrNoop("Could not read the directory \"%s\": %s");
// Paths passed over inside a named directory: nothing the user meant to share is lost.
inline constexpr const char* NotRegular = "Not a regular file, skipped: %s";
inline constexpr const char* LinkLoop = "Directory skipped, it lies inside itself: %s";
}  // namespace QueueMessages

// Puts local paths into an upload queue the way the program does for every path a user names (on
// the window's command line, by dropping, in the file dialog, or to the CLI): a file becomes one
// entry, a directory every file below it, each with its depth below the named directory as its
// level, so that the remote sub-directory keeps the named directory's own name ("pics/2008/" for
// pics/2008/a.jpg).
//
// What happens to each path:
// - a regular file (also behind a link): an entry, unless its path is queued already (a warning
//   box "AlreadyQueued") or the entry cannot be made (an error box with the entry's message);
// - a directory: every name in it, with level + 1;
// - nothing there, a dangling link, or a named path that is neither file nor directory: an error
//   box "NotFound";
// - a pipe, socket or device inside a directory, or a directory reached again through a link
//   while it is being walked: passed over and reported as skipped ("NotRegular", "LinkLoop");
// - a directory that cannot be listed, or whose listing breaks off: an error box "Unreadable"
//   (after the names that were read).
// Boxes go through ShowMessageBox with an OK button.
//
// A builder serves one batch of paths; the queue must not be changed by anyone else meanwhile.
// Entries are appended in the order the paths and the directories give them; sort the queue
// afterwards.
class QueueBuilder {
public:
    struct Report {
        // A program-log line ("File added: ...", "Directory found: ..."); the caller keeps it
        // while "Log" is on.
        std::function<void(const std::string& line)> Log;
        // A path passed over without a box: the window logs it, the CLI tells the user.
        std::function<void(const std::string& text)> Skipped;
    };

    explicit QueueBuilder(FileQueue& queue, Report report = {});
    QueueBuilder(const QueueBuilder&) = delete;
    QueueBuilder& operator=(const QueueBuilder&) = delete;

    // level is 0 for a path the user named; such a path is made absolute (from the working
    // directory) without "." and ".." components and a trailing "/", so that a named directory
    // always contributes its real name.
    void AddPathToQueue(const std::string& path, uint32_t level = 0);

    // Files appended so far, and paths that got an error box; duplicates and skipped paths count
    // in neither.
    size_t Added() const { return added_; }
    size_t Refused() const { return refused_; }

private:
    void AddFile(const std::string& path, uint32_t level);
    void AddDirectory(const std::string& path, uint32_t level, dev_t device, ino_t inode);
    void Refuse(const std::string& text);
    void Log(const std::string& line) const;
    void Skip(const std::string& text) const;

    FileQueue& queue_;
    Report report_;
    // The directories being walked: a link back into one of them would be followed for ever.
    std::vector<std::pair<dev_t, ino_t>> walking_;
    size_t added_ = 0;
    size_t refused_ = 0;
};

// A path the user named, as the queue keeps it: absolute (from the working directory), without
// "." and ".." components and without a trailing "/".
std::string NamedPath(const std::string& path);

}  // namespace cobaltern
