/*
 * Splits the argument vector into an optional server argument and file paths. It also breaks a
 * server argument into its id and directory, checks that an id is a positive number, and joins
 * arguments back into one command line with quoting.
 */
#include "app/CommandLine.h"

#include <charconv>

namespace cobaltern {

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    if (args.size() < 2) return result;
    size_t first = 1;
    // Only the first argument after the program name is checked. "-shortcut" is dropped and a
    // ":"-prefixed argument becomes the server argument; either way paths start at index 2.
    // Example: {"prog", ":5:pics:", "a.jpg"} gives ServerArgument ":5:pics:" and Paths {"a.jpg"}.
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
    // Example: ":5:pics:" leaves rest "5:pics:", with colon at 1 and second at 6, giving {"5",
    // "pics"}; ":5" gives {"5", ""}.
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
    // Empty text, non-digits, trailing characters such as "5x", values beyond int32_t, zero and
    // negatives all give nullopt.
    if (idText.empty() || ec != std::errc() || ptr != end || id <= 0) return std::nullopt;
    return id;
}

std::string CommandLineText(const std::vector<std::string>& args)
{
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        const std::string& a = args[i];
        // Empty arguments and those holding a space, tab or double quote are wrapped in double
        // quotes.
        if (a.empty() || a.find_first_of(" \t\"") != std::string::npos)
            line += '"' + a + '"';
        else
            line += a;
    }
    return line;
}

}  // namespace cobaltern
