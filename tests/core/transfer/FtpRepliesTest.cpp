/*
 * Table-driven checks of the FTP reply parsers. ParseEpsvReply and ParsePasvReply turn a 229 or
 * 227 line into an optional port, ReplyCode reads the three-digit code, ParseSizeReply reads a 213
 * size, and ParseFeatures lists the words of a FEAT reply. Each case runs under SCOPED_TRACE, so a
 * failure names its input line.
 */
#include "core/transfer/ftp/FtpReplies.h"

#include <gtest/gtest.h>

using namespace cobaltern;

TEST(FtpReplies, ExtendedPassivePort)
{
    struct Case {
        const char* line;
        // 0 marks a line the parser must reject, and that includes a port field of 0 itself.
        int port;  // 0: refused
    };
    // The delimiter can be any repeated character ("!!!6446!") and the parentheses can be left
    // out, but an unclosed parenthesis is rejected. So are ports outside 1..65535, digits that
    // overflow, mismatched delimiters, signs, trailing letters, a filled address field, a 227 code
    // and an empty line.
    const Case cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering Extended Passive Mode (!!!6446!)", 6446},
        {"229 Entering Extended Passive Mode |||6446|", 6446},
        {"229 (|||1|)", 1},
        {"229 (|||65535|)", 65535},
        {"229 Entering Extended Passive Mode (|||0|)", 0},
        {"229 Entering Extended Passive Mode (|||65536|)", 0},
        {"229 Entering Extended Passive Mode (|||99999999999999999999|)", 0},
        {"229 Entering Extended Passive Mode (|||6446!)", 0},
        {"229 Entering Extended Passive Mode (||6446|)", 0},
        {"229 Entering Extended Passive Mode (|||6446|", 0},
        {"229 Entering Extended Passive Mode (|||-80|)", 0},
        {"229 Entering Extended Passive Mode (|||+80|)", 0},
        {"229 Entering Extended Passive Mode (|||80a|)", 0},
        {"229 Entering Extended Passive Mode (|||)", 0},
        {"229 Entering Extended Passive Mode (111801)", 0},
        {"229 Entering Extended Passive Mode (|1|198.51.100.7|6446|)", 0},
        {"229 Entering Extended Passive Mode", 0},
        {"227 Entering Extended Passive Mode (|||6446|)", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto port = ParseEpsvReply(c.line);
        // The message after EXPECT_FALSE is evaluated only when the check fails, which is when
        // port holds a value, so the dereference is reached only then.
        if (c.port == 0)
            EXPECT_FALSE(port) << *port;
        else
            EXPECT_EQ(port.value_or(-1), c.port);
    }
}

TEST(FtpReplies, PassivePort)
{
    struct Case {
        const char* line;
        int port;  // 0: refused
    };
    // The port is p1*256+p2: "4,1" gives 1025, "9,221" gives 2304+221=2525 and "255,255" gives
    // 65535. Parentheses, a trailing "." and any text before the numbers are tolerated. A zero
    // port, a byte above 255, a missing or empty field, a sign, a dotted address, letters and a
    // 229 code are rejected.
    const Case cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,4,1)", 1025},
        {"227 Entering Passive Mode 198,51,100,7,9,221", 2525},
        {"227 =10,0,0,5,255,255", 65535},
        {"227 Entering Passive Mode (127,0,0,1,0,1).", 1},
        {"227 Entering Passive Mode (127,0,0,1,0,0)", 0},
        {"227 Entering Passive Mode (127,0,0,1,256,0)", 0},
        {"227 Entering Passive Mode (127,0,0,1,4)", 0},
        {"227 Entering Passive Mode (127,0,0,1,4,)", 0},
        {"227 Entering Passive Mode (127,0,0,-1,4,1)", 0},
        {"227 Entering Passive Mode (127.0.0.1,4,1)", 0},
        {"227 Entering Passive Mode", 0},
        {"227 Entering Passive Mode (a,b,c,d,e,f)", 0},
        {"229 Entering Passive Mode (127,0,0,1,4,1)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto port = ParsePasvReply(c.line);
        if (c.port == 0)
            EXPECT_FALSE(port) << *port;
        else
            EXPECT_EQ(port.value_or(-1), c.port);
    }
}

TEST(FtpReplies, CodesSizesAndFeatures)
{
    // The code is the first three digits, whether a continuation '-' or a space follows them.
    EXPECT_EQ(ReplyCode("220-Welcome"), 220);
    EXPECT_EQ(ReplyCode("550 No"), 550);
    EXPECT_FALSE(ReplyCode("22"));
    EXPECT_FALSE(ReplyCode("2a0 x"));

    struct SizeCase {
        FtpReply reply;
        int64_t size;
    };
    // Surrounding spaces are tolerated, and 5368709120 stays exact because it is above 32 bits. In
    // "report.txt 77" the name is passed over and 77 is read. Negatives, units, a missing number
    // and a non-213 code give no value, which value_or shows as -1.
    const SizeCase sizes[] = {
        {{213, {"213 1234"}}, 1234},
        {{213, {"213  5368709120 "}}, 5368709120LL},
        {{213, {"213 report.txt 77"}}, 77},
        {{213, {"213 -5"}}, -1},
        {{213, {"213 12kB"}}, -1},
        {{213, {"213 "}}, -1},
        {{550, {"550 No such file"}}, -1},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.reply.Lines[0]);
        EXPECT_EQ(ParseSizeReply(c.reply).value_or(-1), c.size);
    }

    // The 211 opening and closing lines are dropped, and only the first word of each feature is
    // kept, upper-cased: " REST STREAM" becomes "REST" and " utf8" becomes "UTF8".
    FtpReply feat{211, {"211-Features:", " MDTM", " REST STREAM", " utf8", "211 End"}};
    EXPECT_EQ(ParseFeatures(feat), (std::vector<std::string>{"MDTM", "REST", "UTF8"}));
    // A reply other than 211 yields no features.
    EXPECT_TRUE(ParseFeatures(FtpReply{500, {"500 Unknown command"}}).empty());
}
