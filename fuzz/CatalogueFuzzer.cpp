// GNU .mo message catalogues: a damaged or hostile file must be refused with an error, never read
// outside the file.
#include "core/i18n/MessageCatalogue.h"
#include "core/platform/Error.h"
#include "fuzz/FuzzSupport.h"

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteScratchFile("default.mo", data, size);
    try {
        MessageCatalogue catalogue(path);
        (void)catalogue.Find("&File");
        (void)catalogue.Find("");
        (void)catalogue.Charset();
        (void)catalogue.LastTranslator();
    } catch (const Error&) {
    }
    return 0;
}
