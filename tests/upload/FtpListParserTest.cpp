/*
 * Checks ParseListLine against a table of directory listing lines in Unix ls style and DOS style,
 * plus lines that must be rejected. It then checks that a trailing CR LF does not end up in the
 * name.
 */
#include "upload/FtpListParser.h"

#include <gtest/gtest.h>

using namespace cobaltern;

namespace {

// One listing line and the result expected from it; the fields after parsed are compared only when
// parsed is true. A name keeps everything after the single blank that follows the date, so "2021
// two  spaces" gives " two  spaces".
struct ListCase {
    const char* line;
    bool parsed;
    const char* name;
    bool directory;
    bool link;
    // The size is -1 where the line gives none, as for DOS "<DIR>" entries.
    int64_t size;
};

// Lines as real servers send them: vsftpd, ProFTPD, pure-ftpd, pyftpdlib, busybox, IIS (DOS style),
// a Windows server, numeric owners, names with blanks and arrows.
const ListCase kCases[] = {
    {"drwxr-xr-x    2 1000     1000         4096 Mar 14 09:26 photos", true, "photos", true, false, 4096},
    {"-rw-r--r--    1 1000     1000      1048576 Mar 14 09:26 big file.bin", true, "big file.bin", false, false, 1048576},
    {"-rw-r--r--   1 ftp      ftp      5368709120 Jan  3  2019 huge.iso", true, "huge.iso", false, false, 5368709120LL},
    {"drwxr-xr-x   3 owner    group        4096 Dec 31 23:59 .hidden", true, ".hidden", true, false, 4096},
    {"lrwxrwxrwx   1 root     root            7 Feb  2  2020 www -> public_html", true, "www", false, true, 7},
    {"drwxrwxr-x 2 user group 4096 Oct 10 2021  two  spaces", true, " two  spaces", true, false, 4096},
    {"drwxr-xr-x   2 user     4096 Jun  1 12:00 nogroup", true, "nogroup", true, false, 4096},
    {"-rw-r--r--   1 user  staff  12 Sep 30 08:05 Grüße 日本.txt", true, "Grüße 日本.txt", false, false, 12},
    {"drwxr-xr-x 1 ftp ftp              0 Apr 03 10:20 Windows dir", true, "Windows dir", true, false, 0},
    {"-rw-r--r--  1 u g 42 2021-05-06 07:08 iso-dated.txt", true, "iso-dated.txt", false, false, 42},
    {"-rw-r--r--  1 u g 42 6 May 07:08 day-first.txt", true, "day-first.txt", false, false, 42},
    {"drwxr-xr-x  2 u g 4096 Mar 14 09:26 2021", true, "2021", true, false, 4096},
    {"01-02-21  10:15AM       <DIR>          Uploads", true, "Uploads", true, false, -1},
    {"03-15-2021  09:01PM              1,234 report final.pdf", true, "report final.pdf", false, false, 1234},
    {"11-30-20  14:00                 77 data.csv", true, "data.csv", false, false, 77},
    {"10-02-19  01:23AM       <dir>          lower", true, "lower", true, false, -1},
    {"total 12", false, "", false, false, 0},
    {"", false, "", false, false, 0},
    {"garbage line without meaning", false, "", false, false, 0},
};

}  // namespace

TEST(FtpListParser, ParsesUnixAndDosLines)
{
    for (const auto& c : kCases) {
        // SCOPED_TRACE prints the line with any failure; the ASSERT ends the whole test at the
        // first row whose parse result differs.
        SCOPED_TRACE(c.line);
        auto item = ParseListLine(c.line);
        ASSERT_EQ(item.has_value(), c.parsed);
        // Rejected lines ("total 12", empty, garbage) have nothing more to compare.
        if (!c.parsed) continue;
        EXPECT_EQ(item->Name, c.name);
        EXPECT_EQ(item->IsDirectory, c.directory);
        EXPECT_EQ(item->IsLink, c.link);
        EXPECT_EQ(item->Size, c.size);
    }
}

TEST(FtpListParser, IgnoresLineEnds)
{
    // The CR and LF must be stripped before the name is taken.
    auto item = ParseListLine("drwxr-xr-x 2 u g 4096 Mar 14 09:26 dir\r\n");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name, "dir");
}
