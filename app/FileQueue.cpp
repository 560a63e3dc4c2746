/*
 * Holds the upload entries in a vector alongside a collection of their local paths. A prefix
 * count, sorted_, marks how many entries are already in order. Entries taken out go to removed_
 * instead of being destroyed. Append adds unsorted entries at the end; Sort then orders only that
 * tail and merges it into the sorted prefix.
 */
#include "app/FileQueue.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace cobaltern {

namespace {
bool EntryLess(const std::unique_ptr<TnkFile>& a, const std::unique_ptr<TnkFile>& b)
{
    return CompareEntries(*a, *b) < 0;
}
}  // namespace

void FileQueue::Append(std::unique_ptr<TnkFile> entry)
{
    paths_.insert(entry->LocalPath);
    entries_.push_back(std::move(entry));
}

void FileQueue::Remove(size_t index)
{
    auto it = entries_.begin() + static_cast<std::ptrdiff_t>(index);
    paths_.erase((*it)->LocalPath);
    // Moving the entry into removed_ keeps the object alive after it leaves the queue.
    removed_.push_back(std::move(*it));
    entries_.erase(it);
    // Removing inside the sorted prefix shortens it; removing from the unsorted tail leaves it
    // unchanged.
    if (index < sorted_) --sorted_;
}

void FileQueue::Clear()
{
    paths_.clear();
    std::move(entries_.begin(), entries_.end(), std::back_inserter(removed_));
    entries_.clear();
    sorted_ = 0;
}

void FileQueue::Sort()
{
    const size_t n = entries_.size();
    if (sorted_ >= n) {
        sorted_ = n;
        return;
    }
    const auto mid = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::stable_sort(mid, entries_.end(), EntryLess);
    const size_t added = n - sorted_;
    // A plain merge compares about n times; placing each new entry by binary search compares
    // about added * log2(n) times, far less when a few files join a long queue.
    if (sorted_ > 0 && added * static_cast<size_t>(std::bit_width(n)) < n) {
        TnkFileList merged;
        merged.reserve(n);
        auto from = entries_.begin();
        for (auto next = mid; next != entries_.end(); ++next) {
            auto place = std::upper_bound(from, mid, *next, EntryLess);
            std::move(from, place, std::back_inserter(merged));
            from = place;
            merged.push_back(std::move(*next));
        }
        std::move(from, mid, std::back_inserter(merged));
        entries_.swap(merged);
    } else {
        std::inplace_merge(entries_.begin(), mid, entries_.end(), EntryLess);
    }
    sorted_ = n;
}

}  // namespace cobaltern
