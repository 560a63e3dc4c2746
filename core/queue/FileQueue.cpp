#include "core/queue/FileQueue.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <vector>

namespace cobaltern {

namespace {
bool EntryLess(const std::unique_ptr<QueueEntry>& a, const std::unique_ptr<QueueEntry>& b)
{
    return CompareEntries(*a, *b) < 0;
}
}  // namespace

void FileQueue::Append(std::unique_ptr<QueueEntry> entry)
{
    paths_.insert(entry->LocalPath);
    entries_.push_back(std::move(entry));
}

void FileQueue::Remove(size_t index)
{
    auto it = entries_.begin() + static_cast<std::ptrdiff_t>(index);
    paths_.erase((*it)->LocalPath);
    removed_.push_back(std::move(*it));
    entries_.erase(it);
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
    // about added * log2(n) times, far less when a few files join a long queue. The entries are
    // then moved up in place from the back, without a second list of the whole queue.
    if (sorted_ > 0 && added * static_cast<size_t>(std::bit_width(n)) < n) {
        QueueEntryList fresh(std::make_move_iterator(mid), std::make_move_iterator(entries_.end()));
        std::vector<size_t> places(added);
        auto from = entries_.begin();
        for (size_t j = 0; j < added; ++j) {
            from = std::upper_bound(from, mid, fresh[j], EntryLess);
            places[j] = static_cast<size_t>(from - entries_.begin());
        }
        size_t end = n;
        size_t sortedEnd = sorted_;
        for (size_t j = added; j-- > 0;) {
            const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(places[j]);
            const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(sortedEnd);
            std::move_backward(first, last, entries_.begin() + static_cast<std::ptrdiff_t>(end));
            end -= sortedEnd - places[j];
            sortedEnd = places[j];
            entries_[--end] = std::move(fresh[j]);
        }
    } else {
        std::inplace_merge(entries_.begin(), mid, entries_.end(), EntryLess);
    }
    sorted_ = n;
}

}  // namespace cobaltern
