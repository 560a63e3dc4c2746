#pragma once
#include <cstdint>
#include <string>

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

}  // namespace cobaltern
