/*
 * Implements FtpListingCache; every method holds the mutex. Enter and EnterUnknown clear all
 * per-directory state, while created_ persists until its directory is entered. listing_ moves from
 * Wanted to Listed or Failed. known_ maps each name to a size, Missing or Unknown, and Lookup
 * falls back on the listing's state to answer names absent from it.
 */
#include "core/transfer/ftp/FtpListingCache.h"

#include "core/transfer/ftp/FtpListParser.h"

#include <cctype>

namespace cobaltern {

bool FtpListingCache::Listable(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

// Trims blanks and tabs at both ends and lowercases: " Foo.TXT " becomes "foo.txt"; an all-blank
// name gives "".
std::string FtpListingCache::Loose(const std::string& name)
{
    size_t begin = name.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    std::string loose = name.substr(begin, name.find_last_not_of(" \t") + 1 - begin);
    for (char& c : loose) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return loose;
}

void FtpListingCache::Enter(const std::string& directory)
{
    std::lock_guard lock(mutex_);
    active_ = true;
    directory_ = directory;
    known_.clear();
    looseListed_.clear();
    asked_.clear();
    // erase returns the count removed, so a created directory counts as listed only on its first
    // entry.
    listing_ = created_.erase(directory) ? Listing::Listed : Listing::Wanted;
}

void FtpListingCache::EnterUnknown()
{
    std::lock_guard lock(mutex_);
    active_ = false;
    directory_.clear();
    known_.clear();
    looseListed_.clear();
    asked_.clear();
    listing_ = Listing::Wanted;
}

std::string FtpListingCache::Directory() const
{
    std::lock_guard lock(mutex_);
    return directory_;
}

int64_t FtpListingCache::Lookup(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (!active_) return Unknown;
    if (auto it = known_.find(name); it != known_.end()) return it->second;
    // A name is Missing only after a listing, when it is listable and no listed name matches it
    // loosely. For example, "a.txt" stays Unknown when "A.TXT" was listed.
    if (listing_ != Listing::Listed || !Listable(name) || looseListed_.count(Loose(name))) return Unknown;
    return Missing;
}

bool FtpListingCache::WantsListing(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    // Because asked_ must be non-empty, the first name asked about always goes to SIZE.
    return active_ && listing_ == Listing::Wanted && Listable(name) && !asked_.empty() &&
           !known_.count(name);
}

void FtpListingCache::Listed(const std::vector<FtpListItem>& items, bool complete)
{
    std::lock_guard lock(mutex_);
    if (!active_) return;
    // An incomplete listing is discarded entirely, so each name goes to SIZE.
    if (!complete) {
        listing_ = Listing::Failed;
        return;
    }
    listing_ = Listing::Listed;
    // What is already known came from this upload or from SIZE a moment ago: it stays.
    std::unordered_map<std::string, int64_t> listed;
    // Links and other types get no entry in known_, but their loose names still block Missing, so
    // they stay Unknown.
    for (const FtpListItem& item : items) {
        looseListed_.insert(Loose(item.Name));
        if (item.IsDirectory)
            listed.emplace(item.Name, Missing);
        else if (item.IsFile && item.Size >= 0)
            listed.emplace(item.Name, item.Size);
    }
    for (auto& [name, size] : listed) known_.emplace(name, size);
}

void FtpListingCache::ListingFailed()
{
    std::lock_guard lock(mutex_);
    listing_ = Listing::Failed;
}

void FtpListingCache::Answered(const std::string& name, int64_t size)
{
    std::lock_guard lock(mutex_);
    if (!active_) return;
    known_[name] = size;
    asked_.insert(name);
}

void FtpListingCache::Note(const std::string& directory, const std::string& name, int64_t size)
{
    std::lock_guard lock(mutex_);
    if (!active_ || directory != directory_) return;
    known_[name] = size;
}

void FtpListingCache::Renamed(const std::string& directory, const std::string& from, const std::string& to)
{
    std::lock_guard lock(mutex_);
    if (!active_ || directory != directory_) return;
    auto it = known_.find(from);
    // A source of unknown size leaves the new name Unknown.
    known_[to] = it != known_.end() ? it->second : Unknown;
    known_[from] = Missing;
}

void FtpListingCache::Created(const std::string& path)
{
    std::lock_guard lock(mutex_);
    created_.insert(path);
}

}  // namespace cobaltern
