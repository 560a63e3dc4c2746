// A form server's answer page searched with the server's URL pattern. The first line is the
// pattern, the second the group number, the rest the page; the search has a step budget, so no
// input may make it run away.
#include "core/platform/Error.h"
#include "core/transfer/form/FormProtocol.h"
#include "fuzz/FuzzSupport.h"

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t first = input.find('\n');
    if (first == std::string_view::npos) return 0;
    size_t second = input.find('\n', first + 1);
    if (second == std::string_view::npos) return 0;
    const std::string expression(input.substr(0, first));
    const std::string group(input.substr(first + 1, second - first - 1));
    const int matchPos = group.empty() ? 0 : (static_cast<unsigned char>(group[0]) % 12) - 1;
    try {
        (void)FindFileURL(std::string(input.substr(second + 1)), expression, matchPos);
    } catch (const Error&) {
    }
    return 0;
}
