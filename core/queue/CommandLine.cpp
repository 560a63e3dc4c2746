/*
 * Reads the program's arguments in two steps: RequestOf first checks for --help or --version, then
 * ParseCommandLine splits the rest into an optional server argument and paths, and
 * SplitServerArgument with PositiveServerId turns a server argument into an id and a directory.
 * CommandLineText renders the arguments for the log.
 */
#include "core/queue/CommandLine.h"

#include <charconv>

namespace cobaltern {

ProgramRequest RequestOf(const std::vector<std::string>& args)
{
    // Every argument after the program is searched and the first match wins: "a --version --help"
    // asks for the version.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help") return ProgramRequest::Help;
        if (args[i] == "--version") return ProgramRequest::Version;
    }
    return ProgramRequest::Run;
}

std::string UsageText()
{
    return "Usage: Cobaltern [PATH...]\n"
           "       Cobaltern :ID:DIRECTORY: [PATH...]\n"
           "Queues the named files and directories for upload and opens the upload window.\n"
           "\n"
           "  :ID:DIRECTORY:  chooses the server with this number (servers are numbered 1, 2, ...\n"
           "                  in the order of config.xml) and the target directory, and starts\n"
           "                  the upload of the named paths at once. DIRECTORY may be empty (the\n"
           "                  server's default), \"?_ask\" (ask for it) or \"?_auto\" (sort the\n"
           "                  files by the server's auto-sort rules).\n"
           "  --help          shows this text and ends\n"
           "  --version       shows the version and ends\n"
           "\n"
           "A file whose name begins with \"-\" is named as ./NAME.\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    if (args.size() < 2) return result;
    size_t first = 1;
    // Only the first argument can be "-shortcut" or a server argument; a later ":x" is taken as a
    // path.
    if (args[1] == "-shortcut") {
        first = 2;
    } else if (!args[1].empty() && args[1][0] == ':') {
        result.ServerArgument = args[1];
        first = 2;
    }
    result.Paths.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    return result;
}

ServerArgumentParts SplitServerArgument(const std::string& argument)
{
    // The leading ":" is dropped if present, so "3:docs:" and ":3:docs:" split alike. For
    // ":3:docs:", rest is "3:docs:", colon is 1 and second is 6, giving id "3" and directory
    // "docs".
    const std::string rest = argument.empty() || argument[0] != ':' ? argument : argument.substr(1);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) return {rest, {}};
    // Without the closing ":" the directory is empty: a cut-off argument names no directory.
    const size_t second = rest.find(':', colon + 1);
    if (second == std::string::npos) return {rest.substr(0, colon), {}};
    return {rest.substr(0, colon), rest.substr(colon + 1, second - colon - 1)};
}

std::optional<int32_t> PositiveServerId(const std::string& idText)
{
    int32_t id = 0;
    const char* end = idText.data() + idText.size();
    auto [ptr, ec] = std::from_chars(idText.data(), end, id);
    // from_chars takes neither a "+" sign nor blanks, so "+3", " 3" and "3x" fail; "0", negative
    // ids and values beyond int32 fail too.
    if (idText.empty() || ec != std::errc() || ptr != end || id <= 0) return std::nullopt;
    return id;
}

std::string CommandLineText(const std::vector<std::string>& args)
{
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        const std::string& a = args[i];
        if (a.empty() || a.find_first_of(" \t\"") != std::string::npos)
            line += '"' + a + '"';
        else
            line += a;
    }
    return line;
}

}  // namespace cobaltern
