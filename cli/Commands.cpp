#include "cli/Command.h"

namespace cobaltern::cli {

int RunUpload(const GlobalOptions&, const std::vector<std::string>&);

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"upload", "upload --server ID|DESCRIPTION [OPTIONS] PATH...   upload files and print their addresses",
         RunUpload},
    };
    return commands;
}

}  // namespace cobaltern::cli
