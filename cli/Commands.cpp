#include "cli/Command.h"

namespace cobaltern::cli {

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
    };
    return commands;
}

}  // namespace cobaltern::cli
