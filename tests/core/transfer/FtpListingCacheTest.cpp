// What the FTP listing cache answers for a name: from a listing, from SIZE answers and from what
// uploads noted, and when it leaves the question to the server.
#include "core/transfer/ftp/FtpListingCache.h"

#include "core/transfer/ftp/FtpListParser.h"

#include <gtest/gtest.h>

using namespace cobaltern;

namespace {

constexpr int64_t Unknown = FtpListingCache::Unknown;
constexpr int64_t Missing = FtpListingCache::Missing;

// A listing of /up as vsftpd would send it.
void ListUp(FtpListingCache& cache, bool complete = true)
{
    std::vector<FtpListItem> items;
    for (const char* line : {"-rw-r--r--    1 1000 1000   1234 Mar 14 09:26 photo.jpg",
                             "-rw-r--r--    1 1000 1000      0 Mar 14 09:26 empty.txt",
                             "drwxr-xr-x    2 1000 1000   4096 Mar 14 09:26 sub",
                             "lrwxrwxrwx    1 1000 1000      9 Mar 14 09:26 link.jpg -> photo.jpg",
                             "prw-r--r--    1 1000 1000      0 Mar 14 09:26 fifo",
                             "-rw-r--r--    1 1000 1000     77 Mar 14 09:26 Report.PDF"})
        items.push_back(*ParseListLine(line));
    cache.Enter("/up");
    cache.Answered("first.txt", Missing);
    cache.Listed(items, complete);
}

}  // namespace

TEST(FtpListingCache, AnswersFromTheListingOnlyWhereItCannotBeWrong)
{
    FtpListingCache cache;
    ListUp(cache);
    const struct {
        const char* name;
        int64_t expected;
    } cases[] = {
        {"photo.jpg", 1234},
        {"empty.txt", 0},       // exists with 0 bytes, as SIZE would say
        {"sub", Missing},       // SIZE of a directory fails
        {"new.jpg", Missing},
        {"first.txt", Missing},  // the SIZE answer given before the listing
        {"link.jpg", Unknown},   // the listing shows the link's own size
        {"fifo", Unknown},
        {"report.pdf", Unknown},  // may be Report.PDF on a server that ignores letter case
        {"REPORT.PDF ", Unknown},
        {".htaccess", Unknown},   // many servers leave hidden names out of listings
        {"a/b.jpg", Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(cache.Lookup(c.name), c.expected) << c.name;

    FtpListingCache unreadable;
    ListUp(unreadable, false);
    EXPECT_EQ(unreadable.Lookup("new.jpg"), Unknown);
    EXPECT_EQ(unreadable.Lookup("first.txt"), Missing);
}

TEST(FtpListingCache, ListsOnceFromTheSecondNameOfADirectory)
{
    FtpListingCache cache;
    EXPECT_FALSE(cache.WantsListing("a.txt"));  // no directory known
    cache.Enter("/up");
    EXPECT_EQ(cache.Lookup("a.txt"), Unknown);
    EXPECT_FALSE(cache.WantsListing("a.txt"));  // one name: SIZE is cheaper
    cache.Answered("a.txt", 10);
    EXPECT_EQ(cache.Lookup("a.txt"), 10);
    EXPECT_TRUE(cache.WantsListing("b.txt"));
    EXPECT_FALSE(cache.WantsListing(".hidden"));
    cache.ListingFailed();
    EXPECT_FALSE(cache.WantsListing("b.txt"));
    EXPECT_EQ(cache.Lookup("b.txt"), Unknown);
    EXPECT_EQ(cache.Lookup("a.txt"), 10);

    // Entering the directory anew forgets everything.
    cache.Enter("/up");
    EXPECT_EQ(cache.Lookup("a.txt"), Unknown);
    EXPECT_FALSE(cache.WantsListing("a.txt"));
}

TEST(FtpListingCache, KeepsRightWithUploadsRenamesAndCreatedDirectories)
{
    FtpListingCache cache;
    ListUp(cache);
    cache.Note("/up", "new.jpg", 500);
    EXPECT_EQ(cache.Lookup("new.jpg"), 500);
    cache.Note("/up", "photo.jpg", Unknown);  // a cut upload: the server knows its size
    EXPECT_EQ(cache.Lookup("photo.jpg"), Unknown);
    cache.Note("/elsewhere", "other.jpg", 5);  // another directory: not this listing's business
    EXPECT_EQ(cache.Lookup("other.jpg"), Missing);

    cache.Renamed("/up", "new.jpg", "new_001.jpg");
    EXPECT_EQ(cache.Lookup("new.jpg"), Missing);
    EXPECT_EQ(cache.Lookup("new_001.jpg"), 500);
    cache.Renamed("/up", "photo.jpg", "photo_001.jpg");
    EXPECT_EQ(cache.Lookup("photo_001.jpg"), Unknown);

    // A directory this upload created is empty when it is entered: no listing is needed.
    cache.Created("/up/fresh");
    cache.Enter("/up/fresh");
    EXPECT_EQ(cache.Lookup("a.jpg"), Missing);
    EXPECT_FALSE(cache.WantsListing("a.jpg"));
    cache.Enter("/up");
    cache.Enter("/up/fresh");  // entered again later: it may have changed meanwhile
    EXPECT_EQ(cache.Lookup("a.jpg"), Unknown);

    // An unknown working directory keeps nothing.
    cache.EnterUnknown();
    cache.Answered("a.jpg", 3);
    EXPECT_EQ(cache.Lookup("a.jpg"), Unknown);
}
