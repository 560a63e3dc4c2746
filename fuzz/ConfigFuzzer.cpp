// config.xml and export files: the whole load (settings, master password, server tree), a save of
// what was read, and the server reader on its own as importing an export file calls it.
#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "fuzz/FuzzSupport.h"

#include <pugixml.hpp>
#include <sys/stat.h>
#include <utility>

using namespace cobaltern;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mkdir((fuzz::ScratchDir() + "cfg").c_str(), 0700);
    fuzz::SilenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dir = fuzz::ScratchDir() + "cfg/";
    fuzz::WriteScratchFile("cfg/config.xml", data, size);
    {
        Settings cfg(dir, ProgramLog::Owner::CommandLine);
        // The user enters a master password once (the seeds' hash is that of "abc"), so that stored
        // logins are decrypted too, then gives up.
        bool asked = false;
        cfg.Master().OnAsk = [&asked](const std::string&) {
            return std::exchange(asked, true) ? std::nullopt : std::optional<std::string>("abc");
        };
        try {
            cfg.LoadConfig(true);
            cfg.SaveConfig();
        } catch (const Error&) {
        }
    }
    pugi::xml_document doc;
    if (doc.load_buffer(data, size)) {
        Settings cfg(dir, ProgramLog::Owner::CommandLine);
        try {
            cfg.Xml().ReadServers(doc.document_element());
        } catch (const Error&) {
        }
    }
    return 0;
}
