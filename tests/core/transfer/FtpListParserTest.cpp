/*
 * Checks the two FTP directory-line parsers against tables of raw server lines. Each case gives
 * the line, whether it must parse, and the expected name, directory and link flags and size. One
 * generic helper runs either parser over a table, so the list-line parser and the MLSD parser
 * share the same checks. The cases cover leading and inner blanks in names, link arrows, ISO and
 * day-first dates, device entries and lines that must be rejected. A last test makes sure a
 * trailing CR LF never reaches the name.
 */
#include "core/transfer/ftp/FtpListParser.h"

#include <gtest/gtest.h>

using namespace cobaltern;

namespace {

struct ListCase {
    const char* line;
    // False means the parser must return an empty result; the remaining fields are then
    // placeholders and are not checked.
    bool parsed;
    // Expected name exactly, leading blanks included: one blank separates the time or year from
    // the name, so "2021  two  spaces" yields " two  spaces".
    const char* name;
    bool directory;
    // True only for symbolic links; an arrow inside a regular file's name, as in "not -> a link",
    // stays part of the name.
    bool link;
    // Bytes, or -1 where the line gives none, as for DOS <DIR> rows and MLSD facts without size.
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
    {"drwxr-xr-x+  2 user group 4096 Jan  1 12:00 acl dir", true, "acl dir", true, false, 4096},
    {"drwxr-xr-x   2 0        0            4096 Jan  1  1970  year and blank", true, " year and blank", true, false,
     4096},
    {"crw-rw-rw-   1 root     root       1,   3 Jan  1 12:00 null", true, "null", false, false, 3},
    {"lrwxrwxrwx   1 u        g              6 Jan  1 12:00 link to dir -> ../dir", true, "link to dir", false, true,
     6},
    {"-rw-r--r--   1 u        g              9 Jan  1 12:00 not -> a link", true, "not -> a link", false, false, 9},
    {"dr-xr-xr-x   1 owner    group               0 Nov 17 17:08 aspnet_client", true, "aspnet_client", true, false,
     0},
    {"drwxr-xr-x    2 1000     1000         4096 Mar 14 09:26 Ordner mit Ümlauten", true, "Ordner mit Ümlauten", true,
     false, 4096},
    {"02-14-22  03:45PM       <DIR>            two leading", true, "  two leading", true, false, -1},
    {"02-14-22  03:45PM                  689  lead.htm", true, " lead.htm", false, false, 689},
    {"02-14-22  03:45PM       <DIR>          Ünïcode dir", true, "Ünïcode dir", true, false, -1},
    {"lrwxrwxrwx   1 u        g              6 Jan  1 12:00  -> ../dir", false, "", false, false, 0},  // no name
    {"total 12", false, "", false, false, 0},
    {"", false, "", false, false, 0},
    {"garbage line without meaning", false, "", false, false, 0},
};

// Takes any callable from a line to an optional-like item; N is deduced, so tables of any length
// can be passed.
template <class Parser, size_t N>
void ExpectParsed(Parser parse, const ListCase (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto item = parse(c.line);
        // An ASSERT inside a helper returns from the helper, so a wrong parse verdict stops the
        // rest of this table, while the field checks below are EXPECTs and let the loop go on.
        ASSERT_EQ(item.has_value(), c.parsed);
        if (!c.parsed) continue;
        EXPECT_EQ(item->Name, c.name);
        EXPECT_EQ(item->IsDirectory, c.directory);
        EXPECT_EQ(item->IsLink, c.link);
        EXPECT_EQ(item->IsFile, !c.directory && !c.link && c.line[0] != 'c');  // a device is no file
        // For the character device the size column reads "1,   3" and the expected size is 3, the
        // number after the comma.
        EXPECT_EQ(item->Size, c.size);
    }
}

}  // namespace

TEST(FtpListParser, ParsesUnixAndDosLines)
{
    // The DOS rows mix two- and four-digit years, times with and without AM/PM, <DIR> in either
    // letter case and thousands separators, so "1,234" must give 1234.
    ExpectParsed(ParseListLine, kCases);
}

// MLSD lines as ProFTPD, pure-ftpd, pyftpdlib and IIS send them.
const ListCase kMlsdCases[] = {
    {"type=dir;modify=20210101120000;perm=flcdmpe; images", true, "images", true, false, -1},
    {"type=file;size=1234;modify=20210101120000;perm=adfrw; a file.txt", true, "a file.txt", false, false, 1234},
    {"modify=20200101000000;perm=fle;type=dir;unique=803U1;UNIX.mode=0755; name; with; semicolons", true,
     "name; with; semicolons", true, false, -1},
    {"Type=DIR;Size=0; UPPER", true, "UPPER", true, false, 0},
    {"type=dir;  two leading", true, " two leading", true, false, -1},
    {"type=dir;modify=20200101000000; 日本語のフォルダ", true, "日本語のフォルダ", true, false, -1},
    {"type=OS.unix=slink:/srv/target;UNIX.mode=0777; linked", true, "linked", false, true, -1},
    {"type=OS.unix=symlink;modify=20200101000000; linked2", true, "linked2", false, true, -1},
    {"type=dir;size=4096;modify=20200101000000; .hidden", true, ".hidden", true, false, 4096},
    {"type=cdir;modify=20200101000000; .", false, "", false, false, 0},
    {"type=pdir;modify=20200101000000; ..", false, "", false, false, 0},
    {"type=cdir;modify=20200101000000; /srv/ftp", false, "", false, false, 0},
    {"size=12;type=file;", false, "", false, false, 0},
    {"modify=20200101000000; no type", false, "", false, false, 0},
    {"drwxr-xr-x 2 u g 4096 Mar 14 09:26 dir", false, "", false, false, 0},
    {"", false, "", false, false, 0},
};

TEST(FtpListParser, ParsesMlsdLines)
{
    // Facts of type cdir and pdir, the listed directory and its parent, are rejected like
    // unparseable lines, and a Unix-style line is never accepted as MLSD.
    ExpectParsed(ParseMlsdLine, kMlsdCases);
}

// Servers end lines with CR LF; both parsers must keep the line end out of the name, so "dir\r\n"
// gives "dir".
TEST(FtpListParser, IgnoresLineEnds)
{
    auto item = ParseListLine("drwxr-xr-x 2 u g 4096 Mar 14 09:26 dir\r\n");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name, "dir");
    auto fact = ParseMlsdLine("type=dir; dir\r\n");
    ASSERT_TRUE(fact);
    EXPECT_EQ(fact->Name, "dir");
}
