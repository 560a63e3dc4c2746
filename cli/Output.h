#pragma once
#include <functional>
#include <string>

namespace cobaltern::cli {

// Paragraphs and line breaks of a box become spaces: one message, one line.
std::string OneLine(const std::string& text);

// Control characters other than line feeds (C0, DEL, C1) replaced by "?": texts from servers and
// files must not reach the terminal as commands (colours, a cleared screen, a clipboard write).
std::string NeutraliseControls(const std::string& text);

// Writes "cobaltern-cli: " and the text on one line of stderr, controls neutralised.
void Say(const std::string& text);

// Says the message and returns the exit code for a failure.
int Fail(const std::string& message);

// Prints "cobaltern-cli COMMAND: message" and the command's usage on stderr; returns the exit
// code of a usage error.
int UsageError(const char* command, const std::string& message, const char* usage);

// Runs a command's work once its arguments are read: an error that escapes it ends the run as
// the window ends an upload, with "A fatal error occurred" and its message, and exit code 4.
int RunToEnd(const std::function<int()>& work);

}  // namespace cobaltern::cli
