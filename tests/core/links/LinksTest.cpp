// Addresses of uploaded files: encoding of the inserted parts, the mask's placeholders, slash
// collapsing, recorded addresses of form servers, thumbnails and the five tag styles.
#include <gtest/gtest.h>

#include "core/links/Links.h"

namespace cobaltern {
namespace {

// Letters, digits, "-", "." and "_" are kept. Every other byte, "~" included, becomes %XX with
// capital hex, and "/" is kept only when keepSlash is set. An existing "%" is encoded again, so
// "100%20" gives "100%2520".
TEST(UrlEncodePart, KeepsUnreservedBytesAndEncodesTheRest)
{
    struct Case {
        const char* text;
        bool keepSlash;
        const char* encoded;
    } cases[] = {
        {"Az09-._", false, "Az09-._"},
        {"a b", false, "a%20b"},
        {"a/b", true, "a/b"},
        {"a/b", false, "a%2Fb"},
        {"~:+&%=?#", true, "%7E%3A%2B%26%25%3D%3F%23"},
        {"100%20", false, "100%2520"},  // never decoded first
        {"\t\r\n", false, "%09%0D%0A"},
        {"M\xC3\xA4rz", false, "M%C3%A4rz"},  // the locale's encoding, UTF-8 here
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncodePart(c.text, c.keepSlash), c.encoded) << c.text;
}

// The target folder loses its leading and trailing slashes and is joined to RemoteDir and the
// encoded file name, as the "/pics/" case shows.
TEST(BuildFileUrl, MaskPlaceholdersAndSlashes)
{
    // Each case gives the mask, host, user, target folder, the entry's RemoteDir and the expected
    // address. Every case uploads "photo 1.jpg".
    struct Case {
        const char* mask;
        const char* host;
        const char* user;
        const char* target;
        const char* remoteDir;
        const char* url;
    } cases[] = {
        {"http://$host$dir$file", "myhost", "", "", "", "http://myhost/photo%201.jpg"},
        {"http://$host$dir$file", "myhost", "", "pics", "", "http://myhost/pics/photo%201.jpg"},
        {"http://$host$dir$file", "myhost", "", "/pics/", "", "http://myhost/pics/photo%201.jpg"},
        {"http://$host$dir$file", "myhost", "", "pics", "2008/", "http://myhost/pics/2008/photo%201.jpg"},
        {"http://$host$dir$file", "myhost", "", "", "2008/", "http://myhost/2008/photo%201.jpg"},
        {"http://$host$dir$file", "myhost", "", "Fotos (M\xC3\xA4rz)", "",
         "http://myhost/Fotos%20%28M%C3%A4rz%29/photo%201.jpg"},
        // one pass: three slashes become two
        {"http://$host$dir$file", "myhost", "", "pics//", "", "http://myhost/pics//photo%201.jpg"},
        {"http://$host$dir$file", "myhost", "", "pics\\2008", "", "http://myhost/pics%5C2008/photo%201.jpg"},
        // only inserted values are encoded; "/" in a user name is
        {"http://$host/~$user$dir$file", "myhost", "bob", "www", "", "http://myhost/~bob/www/photo%201.jpg"},
        {"ftp://$user@$host$dir$file", "myhost", "me/x y", "", "", "ftp://me%2Fx%20y@myhost/photo%201.jpg"},
        // without "$dir" the directories do not matter
        {"http://$host/files/$file", "myhost", "", "pics", "a/", "http://myhost/files/photo%201.jpg"},
        // placeholders match case-sensitively
        {"http://$Host$dir$file", "myhost", "", "", "", "http://$Host/photo%201.jpg"},
        // the host is inserted unencoded and later steps replace inside it
        {"http://$host$dir$file", "h$file", "", "", "", "http://h/photo%201.jpg/photo%201.jpg"},
        {"http://$host$dir$file", "a b", "", "", "", "http://a b/photo%201.jpg"},
        // no "//" after the replacements: nothing collapses
        {"$host$dir$file", "myhost", "", "pics", "", "myhost/pics/photo%201.jpg"},
        // the first "//" counts as the scheme's, wherever it is
        {"$host$dir$file", "myhost", "", "", "", "myhost//photo%201.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " | " + c.target + " | " + c.remoteDir);
        // UrlContext takes the mask, host, user and target folder, in that order.
        UrlContext context{c.mask, c.host, c.user, c.target};
        QueueEntry entry;
        entry.RemoteDir = c.remoteDir;
        entry.RemoteName = "photo 1.jpg";
        // false asks for the file's own address rather than the thumbnail's.
        EXPECT_EQ(BuildFileUrl(context, entry, false), c.url);
    }
}

// With the thumbnail flag, the same folders are used with ThumbRemoteName, whose space is encoded.
TEST(BuildFileUrl, ThumbnailsUseTheirOwnRemoteName)
{
    UrlContext context{"http://$host$dir$file", "myhost", "", "pics"};
    QueueEntry entry;
    entry.RemoteName = "photo.jpg";
    entry.ThumbRemoteName = "tn photo.jpg";
    entry.RemoteDir = "2008/";
    EXPECT_EQ(BuildFileUrl(context, entry, true), "http://myhost/pics/2008/tn%20photo.jpg");
}

TEST(EntryAddresses, RecordedAddressesWinAndThumbnailsNeedAnUpload)
{
    // The target folder is empty, so built addresses are the host followed by the name.
    UrlContext context{"http://$host$dir$file", "myhost", "", ""};
    struct Case {
        const char* url;
        ThumbStates thumbState;
        const char* thumbUrl;
        const char* entryAddress;
        const char* thumbAddress;
    } cases[] = {
        {"", ThumbStates::Uploaded, "", "http://myhost/p.jpg", "http://myhost/t.jpg"},
        {"https://forms.example/p", ThumbStates::Uploaded, "https://forms.example/t", "https://forms.example/p",
         "https://forms.example/t"},
        {"", ThumbStates::Made, "", "http://myhost/p.jpg", ""},       // made, not uploaded
        {"", ThumbStates::Uploading, "", "http://myhost/p.jpg", ""},  // upload gave no result
        {"", ThumbStates::None, "", "http://myhost/p.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + std::to_string(static_cast<int>(c.thumbState)));
        QueueEntry entry;
        entry.RemoteName = "p.jpg";
        entry.ThumbRemoteName = "t.jpg";
        entry.URL = c.url;
        entry.ThumbURL = c.thumbUrl;
        entry.ThumbState = c.thumbState;
        EXPECT_EQ(EntryUrl(context, entry), c.entryAddress);
        EXPECT_EQ(ThumbnailUrl(context, entry), c.thumbAddress);
    }
}

TEST(TagLine, FiveStylesWithAndWithoutThumbnail)
{
    UrlContext context{"http://$host$dir$file", "h", "", ""};
    // None gives the bare address. The link styles wrap the thumbnail image when it was uploaded
    // and the file name otherwise, and the image styles ignore the thumbnail. A style number
    // outside the list falls back to the bare address.
    struct Case {
        int style;
        bool thumbnail;
        const char* line;
    } cases[] = {
        {TagStyle::None, true, "A?x=1&y=\"2\""},
        {TagStyle::BBLink, true, "[URL=A?x=1&y=\"2\"][IMG]T<[/IMG][/URL]"},
        {TagStyle::BBLink, false, "[URL=A?x=1&y=\"2\"]my <photo> & 'me'.jpg[/URL]"},
        {TagStyle::BBImage, true, "[IMG]A?x=1&y=\"2\"[/IMG]"},
        {TagStyle::BBImage, false, "[IMG]A?x=1&y=\"2\"[/IMG]"},
        {TagStyle::HtmlLink, true, "<a href=\"A?x=1&amp;y=&quot;2&quot;\"><img src=\"T&lt;\" /></a>"},
        {TagStyle::HtmlLink, false, "<a href=\"A?x=1&amp;y=&quot;2&quot;\">my &lt;photo&gt; &amp; &#39;me&#39;.jpg</a>"},
        {TagStyle::HtmlImage, true, "<img src=\"A?x=1&amp;y=&quot;2&quot;\" />"},
        {TagStyle::HtmlImage, false, "<img src=\"A?x=1&amp;y=&quot;2&quot;\" />"},
        {7, false, "A?x=1&y=\"2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + (c.thumbnail ? " thumb" : ""));
        QueueEntry entry;
        // The address and the thumbnail address hold characters HTML must escape. The BB styles
        // copy them raw, while the HTML styles escape &, " and < in addresses and names alike.
        entry.URL = "A?x=1&y=\"2\"";
        entry.RemoteName = "my <photo> & 'me'.jpg";  // HTML tags escape what they embed
        entry.ThumbURL = "T<";
        // Made, unlike Uploaded, counts as having no thumbnail.
        entry.ThumbState = c.thumbnail ? ThumbStates::Uploaded : ThumbStates::Made;
        EXPECT_EQ(TagLine(c.style, context, entry), c.line);
    }
    // TagStyleNames is indexed by the style number.
    EXPECT_STREQ(TagStyleNames[TagStyle::HtmlImage], "HTML Image: <img>");
}

TEST(TagLines, OnlyDoneEntriesInQueueOrder)
{
    // The target "up" puts every address under that folder.
    UrlContext context{"http://$host$dir$file", "h", "", "up"};
    QueueEntryList queue;
    const std::pair<const char*, FileStatus> entries[] = {{"b.jpg", FileStatus::Done},
                                                       {"x.jpg", FileStatus::Error},
                                                       {"y.jpg", FileStatus::Uploading},
                                                       {"a.jpg", FileStatus::Done}};
    for (const auto& [name, status] : entries) {
        queue.push_back(std::make_unique<QueueEntry>());
        queue.back()->RemoteName = name;
        queue.back()->Status = status;
    }
    // Only the two Done entries give lines, in queue order rather than by name, so "b" comes
    // before "a".
    EXPECT_EQ(TagLines(TagStyle::BBImage, context, queue),
              (std::vector<std::string>{"[IMG]http://h/up/b.jpg[/IMG]", "[IMG]http://h/up/a.jpg[/IMG]"}));
}

}  // namespace
}  // namespace cobaltern
