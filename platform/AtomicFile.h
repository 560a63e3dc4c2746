#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

namespace cobaltern {

// Replaces a file as a whole: the data goes to a temporary file in the same directory, is
// flushed to disk and renamed over the old one, so a crash or a full disk never leaves a
// truncated file. On failure the old file is untouched and Error says why.
// createDirs: create missing parent directories (mode 0700) first.
void WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600, bool createDirs = false);

// Reads a whole file; raises Error with the reason when it cannot.
std::string ReadWholeFile(const std::string& path);

}  // namespace cobaltern
