// Comma text, as settings such as the ASCII extensions and the form fields store lists: reading
// any text must give lines that write and read back to themselves.
#include "core/platform/Common.h"

#include <cstdlib>
#include <string>

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = ParseCommaText(text);
    if (ParseCommaText(CommaText(lines)) != lines) std::abort();
    return 0;
}
