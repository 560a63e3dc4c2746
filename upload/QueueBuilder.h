#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "upload/K_File.h"

namespace cobaltern {

// Texts of the messages shown while paths are queued ("%s" is the path).
namespace QueueMessages {
inline constexpr const char* AlreadyQueued = "%s is already in the queue.";
inline constexpr const char* NotFound = "Could not add file \"%s\" to queue: File not found!";
inline constexpr const char* NotRegular = "Could not add file \"%s\" to queue: It is not a regular file!";
inline constexpr const char* Unreadable = "Could not add the files of directory \"%s\" to queue: %s";
inline constexpr const char* LinkLoop =
    "Could not add directory \"%s\" to queue: It leads back into a directory that is being added.";
}  // namespace QueueMessages

// Puts local paths into an upload queue the way the program does for every path a user names (on
// the command line, by dropping or in the file dialog): a file becomes one entry, a directory
// every file below it, each with its depth below the named directory as its level, so that the
// remote sub-directory keeps the named directory's own name ("pics/2008/" for pics/2008/a.jpg).
//
// Messages (duplicates, missing paths, entries that cannot be made) go through ShowMessageBox
// with an OK button, as a warning for a duplicate and an error box otherwise; log lines go to the
// log callback, which the caller appends to the program log while "Log" is on.
//
// A builder serves one batch of paths: it indexes the queue's paths when it is made, so the
// duplicate check costs one look-up per file however long the queue is. The queue must not be
// changed by anyone else while the builder lives. Entries are appended in the order the paths
// and the directories give them; sort the queue afterwards (SortQueue).
class QueueBuilder {
public:
    explicit QueueBuilder(TnkFileList& queue, std::function<void(const std::string& line)> log = {});
    QueueBuilder(const QueueBuilder&) = delete;
    QueueBuilder& operator=(const QueueBuilder&) = delete;

    // level is 0 for a path the user named; a relative one is taken from the working directory,
    // and "." and ".." components and a trailing "/" are removed, so that a named directory
    // always contributes its real name. A directory's entries are added with level + 1.
    void AddPathToQueue(const std::string& path, uint32_t level = 0);

    // Files appended so far, and files or directories that could not be queued (not found, no
    // regular file, entry not made, directory not readable, a link loop); duplicates count in
    // neither.
    size_t Added() const { return added_; }
    size_t Refused() const { return refused_; }

private:
    void AddFile(const std::string& path, uint32_t level);
    void AddDirectory(const std::string& path, uint32_t level, dev_t device, ino_t inode);
    void Refuse(const char* format, const std::string& path, const std::string& reason = {});
    void Log(const std::string& line);

    TnkFileList& queue_;
    std::function<void(const std::string&)> log_;
    std::unordered_set<std::string_view> paths_;  // views of the queued entries' LocalPath
    // The directories being walked: a link back into one of them would be followed for ever.
    std::vector<std::pair<dev_t, ino_t>> walking_;
    size_t added_ = 0;
    size_t refused_ = 0;
};

// Puts the queue in CompareEntries order; entries that compare equal keep their order.
void SortQueue(TnkFileList& queue);

// Sets every entry's transfer type from the "TransferType" setting before an upload: 1 binary,
// 2 ASCII, any other value binary unless the entry's extension is one of asciiExtensions (the
// "TransferTypeAsciiExtensions" comma text of ".ext" items, compared without regard to case).
void SetTransferTypes(TnkFileList& queue, int setting, const std::string& asciiExtensions);

}  // namespace cobaltern
