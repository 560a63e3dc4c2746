#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/queue/QueueEntry.h"

namespace cobaltern {

// The upload queue of the main window: its entries in queue order, and the set of their local
// paths, so that the duplicate check of a new file costs one look-up however long the queue is.
//
// An entry taken out of the queue is kept alive until the queue itself is destroyed: the upload
// worker and the results window may still hold it.
class FileQueue {
public:
    // The entries, borrowed by the upload job, which reads and updates entries but never adds,
    // removes or reorders them.
    QueueEntryList& Entries() { return entries_; }
    const QueueEntryList& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    QueueEntry& At(size_t index) const { return *entries_[index]; }

    bool Contains(std::string_view localPath) const { return paths_.count(localPath) != 0; }
    // Appends at the end; the entry stays unsorted until the next Sort.
    void Append(std::unique_ptr<QueueEntry> entry);
    // Takes the entry at the index out of the queue.
    void Remove(size_t index);
    void Clear();

    // Puts the queue in CompareEntries order. Entries appended since the last sort are sorted
    // among themselves and merged into the sorted rest, so that a few new files in a long queue
    // cost a few binary searches, not a sort of the whole queue. Equal entries keep their order.
    void Sort();

private:
    QueueEntryList entries_;
    QueueEntryList removed_;
    std::unordered_set<std::string_view> paths_;  // views of the entries' LocalPath
    size_t sorted_ = 0;                            // entries_[0, sorted_) are in order
};

}  // namespace cobaltern
