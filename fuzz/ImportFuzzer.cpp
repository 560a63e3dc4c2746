// Importing an export file: a file that cannot be read adds nothing at all to the server list.
#include "core/platform/Error.h"
#include "core/settings/ServerImport.h"
#include "core/settings/Settings.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace cobaltern;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mkdir((fuzz::ScratchDir() + "import").c_str(), 0700);
    fuzz::SilenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::WriteScratchFile("servers.xml", data, size);
    Settings cfg(fuzz::ScratchDir() + "import/", ProgramLog::Owner::CommandLine);
    try {
        ImportServers(cfg, file);
    } catch (const Error&) {
        if (cfg.Servers().Count() != 0) std::abort();
    }
    return 0;
}
