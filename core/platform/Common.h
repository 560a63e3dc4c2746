#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cobaltern {

// The last n directory names of a local path, each followed by "/". The root "/" counts as the
// first separator, so "/a/b/c/f.txt" with n = 3 gives "a/b/c/" and n = 4 is an error ("Invalid
// file level. Please contact ..."); n below 1 gives the empty text.
std::string LastDirLevels(const std::string& path, int n);

// Size of a local file; raises "File not found!" when there is none.
int64_t FileSize64(const std::string& path);

// Date-times are days since 1899-12-30 as a double, local time.
double NowDateTime();
double AddSeconds(double dateTime, int64_t seconds);

// Comma text: the lines joined by ",", a line in double quotes (inner quotes doubled) when it
// holds a comma, a quote, a space or a control character; one empty line is written as "".
std::string CommaText(const std::vector<std::string>& lines);
// Reads comma text: blanks and control characters separate lines like commas and are skipped
// around them; a comma at the very end adds an empty line.
std::vector<std::string> ParseCommaText(const std::string& text);

}  // namespace cobaltern
