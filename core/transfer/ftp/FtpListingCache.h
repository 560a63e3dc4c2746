#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cobaltern {

struct FtpListItem;

// What an FTP upload knows of the files in its remote working directory: one listing of it, the
// server's answers to SIZE, and what uploads did there since. Most questions about a file then
// cost no round trip. A directory entered anew is unknown again. Safe from any thread, so that
// other connections can note their transfers.
class FtpListingCache {
public:
    // The server must be asked about the name (SIZE).
    static constexpr int64_t Unknown = -2;
    // No file of that name: nothing there, or a directory (SIZE of it fails).
    static constexpr int64_t Missing = -1;

    // The working directory is now this one, as the server names it (empty: the directory of the
    // login). A directory the upload has just created is known to be empty.
    void Enter(const std::string& directory);
    // The working directory changed to one whose name is not known: nothing is kept.
    void EnterUnknown();
    std::string Directory() const;

    // The size of the name in the working directory, Missing, or Unknown.
    int64_t Lookup(const std::string& name) const;
    // Whether one listing should answer the name: the directory is not listed yet and another name
    // was asked before (for a single file one SIZE is cheaper than a listing).
    bool WantsListing(const std::string& name) const;
    // A listing of the working directory; not complete when it held lines of no known form (they
    // might be the name asked for), then the server is asked about every name it does not hold.
    void Listed(const std::vector<FtpListItem>& items, bool complete);
    // The directory could not be listed: the server is asked about each name.
    void ListingFailed();
    // The server's answer to SIZE for the name.
    void Answered(const std::string& name, int64_t size);

    // What an upload did to a file of a directory: it now has this size, is Missing, or is Unknown
    // (a failed, cut or text-mode transfer). Ignored for a directory other than the working one.
    void Note(const std::string& directory, const std::string& name, int64_t size);
    void Renamed(const std::string& directory, const std::string& from, const std::string& to);
    // A directory the upload created (absolute path): entering it needs no listing.
    void Created(const std::string& path);

private:
    enum class Listing { Wanted, Listed, Failed };
    // Names that a listing may not show as they are: hidden ones (many servers leave out names
    // beginning with "."), and names with "/" that are no names of this directory.
    static bool Listable(const std::string& name);
    // The form under which two names may be one file on the server (letter case, outer blanks).
    static std::string Loose(const std::string& name);

    mutable std::mutex mutex_;
    bool active_ = false;  // the working directory is known
    std::string directory_;
    Listing listing_ = Listing::Wanted;
    std::unordered_map<std::string, int64_t> known_;  // listed, answered or noted
    std::unordered_set<std::string> looseListed_;     // loose forms of every listed name
    std::unordered_set<std::string> asked_;           // names SIZE was sent for
    std::unordered_set<std::string> created_;
};

}  // namespace cobaltern
