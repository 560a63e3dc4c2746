// The program's arguments as the file manager, the desktop entry or a terminal passes them:
// NUL-separated arguments, the first being the program.
#include "core/queue/CommandLine.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"Cobaltern"};
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= input.size();) {
        size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    (void)RequestOf(args);
    const CommandLine line = ParseCommandLine(args);
    if (line.ServerArgument) {
        const ServerArgumentParts parts = SplitServerArgument(*line.ServerArgument);
        if (auto id = PositiveServerId(parts.IdText); id && *id <= 0) std::abort();
    }
    // Every argument but the program is either the server argument or a path, or "-shortcut".
    if (line.Paths.size() + (line.ServerArgument ? 1 : 0) > args.size() - 1) std::abort();
    (void)CommandLineText(args);
    return 0;
}
