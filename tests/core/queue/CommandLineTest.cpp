// The roles of the program's arguments and the parts of the server argument.
#include <gtest/gtest.h>

#include "core/queue/CommandLine.h"

namespace cobaltern {
namespace {

// args[0] is the program name and is never queued, and an empty vector gives nothing. Only args[1]
// may be the exact "-shortcut", which is dropped, or a server argument starting with ':', which is
// kept apart. Every other argument is a path, the empty string included.
TEST(ParseCommandLine, RolesOfTheArguments)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> server;
        std::vector<std::string> paths;
    } cases[] = {
        {{"Cobaltern"}, std::nullopt, {}},
        {{}, std::nullopt, {}},
        // A single path is queued like any number of them.
        {{"Cobaltern", "/a.jpg"}, std::nullopt, {"/a.jpg"}},
        {{"Cobaltern", "/a.jpg", "/b.jpg"}, std::nullopt, {"/a.jpg", "/b.jpg"}},
        {{"Cobaltern", "-shortcut", "/a.jpg"}, std::nullopt, {"/a.jpg"}},
        {{"Cobaltern", "-shortcut"}, std::nullopt, {}},
        {{"Cobaltern", "-Shortcut", "/a.jpg"}, std::nullopt, {"-Shortcut", "/a.jpg"}},
        {{"Cobaltern", ":3:photos/2008:", "/a.jpg", "/b"}, ":3:photos/2008:", {"/a.jpg", "/b"}},
        {{"Cobaltern", ":0::"}, ":0::", {}},
        // Only the first argument can be the server argument or "-shortcut".
        {{"Cobaltern", "/a.jpg", ":3::", "-shortcut"}, std::nullopt, {"/a.jpg", ":3::", "-shortcut"}},
        {{"Cobaltern", "", "/a.jpg"}, std::nullopt, {"", "/a.jpg"}},
    };
    // CommandLineText in the failure message shows which case failed.
    for (const auto& c : cases) {
        CommandLine parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.ServerArgument, c.server) << CommandLineText(c.args);
        EXPECT_EQ(parsed.Paths, c.paths) << CommandLineText(c.args);
    }
}

// "--help" and "--version" are answered before the arguments get their roles; a file of that
// name is named with a path.
TEST(RequestOf, HelpAndVersionBeforeTheGrammar)
{
    struct Case {
        std::vector<std::string> args;
        ProgramRequest request;
    } cases[] = {
        {{"Cobaltern", "--help"}, ProgramRequest::Help},
        {{"Cobaltern", "--version"}, ProgramRequest::Version},
        {{"Cobaltern", "/a.jpg", "--help"}, ProgramRequest::Help},
        {{"Cobaltern", ":1::", "--version", "--help"}, ProgramRequest::Version},
        {{"Cobaltern", "./--help"}, ProgramRequest::Run},
        {{"Cobaltern", "/home/me/--version"}, ProgramRequest::Run},
        {{"Cobaltern", "-help"}, ProgramRequest::Run},
        {{"Cobaltern", "--HELP"}, ProgramRequest::Run},
        {{"Cobaltern"}, ProgramRequest::Run},
        // The program's own name is not an argument.
        {{"--help"}, ProgramRequest::Run},
    };
    // Every argument after the program name is scanned for the exact text "--help" or "--version",
    // and the first match wins: ":1::", "--version", "--help" gives Version. A path such as
    // "./--help" never matches.
    for (const auto& c : cases) EXPECT_EQ(RequestOf(c.args), c.request) << CommandLineText(c.args);
    const std::string usage = UsageText();
    // rfind with position 0 succeeds only at index 0, so this checks that the usage text starts
    // with the line.
    EXPECT_EQ(usage.rfind("Usage: Cobaltern [PATH...]\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("./NAME"), std::string::npos);
    EXPECT_EQ(usage.back(), '\n');
}

// The id lies between the first and second ':', and the directory between the second and third.
// With no third ':' the directory is empty (":3:x" gives ""), and text after the third ':' is
// ignored (":3:a:b:" gives "a").
TEST(SplitServerArgument, IdAndDirectory)
{
    struct Case {
        const char* argument;
        const char* id;
        const char* dir;
    } cases[] = {
        {":3:photos/2008:", "3", "photos/2008"},
        {":3:a:b:", "3", "a"},
        {":3:x", "3", ""},
        {":3", "3", ""},
        {":3::", "3", ""},
        {":0::", "0", ""},
        {":12:?_ask:", "12", "?_ask"},
        {"::dir:", "", "dir"},
        {":", "", ""},
    };
    for (const auto& c : cases) {
        ServerArgumentParts parts = SplitServerArgument(c.argument);
        EXPECT_EQ(parts.IdText, c.id) << c.argument;
        EXPECT_EQ(parts.Dir, c.dir) << c.argument;
    }
}

// Only plain decimals from 1 to 2147483647 are accepted. A sign, a blank, a hex prefix, a trailing
// character or 2147483648 all give nullopt.
TEST(PositiveServerId, OnlyDecimalsAboveZero)
{
    EXPECT_EQ(PositiveServerId("3"), 3);
    EXPECT_EQ(PositiveServerId("2147483647"), 2147483647);
    for (const char* ignored : {"0", "-1", "", "abc", "3x", " 3", "2147483648", "0x10"})
        EXPECT_EQ(PositiveServerId(ignored), std::nullopt) << ignored;
}

TEST(CommandLineText, QuotesArgumentsWithBlanks)
{
    // Arguments that are empty or contain a blank or a double quote are wrapped in double quotes;
    // an inner quote is kept as it is, not escaped.
    EXPECT_EQ(CommandLineText({"/usr/bin/Cobaltern", ":1::", "/home/me/My Photos", "", "/a\"b"}),
              "/usr/bin/Cobaltern :1:: \"/home/me/My Photos\" \"\" \"/a\"b\"");
}

}  // namespace
}  // namespace cobaltern
