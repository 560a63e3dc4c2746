#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cobaltern {

// The roles of the program's arguments. The file manager's extension starts the program with a
// server argument (":" id ":" dir ":") and the selected paths; the desktop entry and a terminal
// pass paths alone; an old shortcut passes "-shortcut" first.
struct CommandLine {
    std::optional<std::string> ServerArgument;  // the whole argument, leading ":" included
    std::vector<std::string> Paths;             // in command-line order
};

// What the arguments ask of the program before their roles are read: as every Linux program
// does, "--help" or "--version" anywhere shows the usage or the version and ends the program.
// A file of that name is named as "./--help".
enum class ProgramRequest { Run, Help, Version };
ProgramRequest RequestOf(const std::vector<std::string>& args);
// The text of "--help", ending in a line break.
std::string UsageText();

// args[0] is the program. Any number of paths is taken, a single one too; "-shortcut" (exact)
// in first place is dropped; a first argument beginning with ":" is the server argument.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The parts of a server argument: the id text before the first ":" behind the leading one, and
// the directory between that ":" and the next (empty when there is no next). Text behind the
// second ":" is ignored.
struct ServerArgumentParts {
    std::string IdText;
    std::string Dir;
};
ServerArgumentParts SplitServerArgument(const std::string& argument);

// The id when the text is a decimal integer above 0; nothing otherwise (the argument is then
// ignored without a message).
std::optional<int32_t> PositiveServerId(const std::string& idText);

// The arguments as one line for the program log: separated by spaces, an argument that is empty
// or holds a blank or a double quote written in double quotes.
std::string CommandLineText(const std::vector<std::string>& args);

}  // namespace cobaltern
