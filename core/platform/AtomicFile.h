#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

namespace cobaltern {

// Replaces a file as a whole: the data goes to a temporary file in the same directory, is
// flushed to disk and renamed over the old one, so a crash or a full disk never leaves a
// truncated file. On failure the old file is untouched and Error says why.
// - A symbolic link is followed: its target is replaced (atomically, in the target's directory)
//   and the link stays.
// - An existing file keeps its permissions (and, where the system allows, its owner); a new file
//   gets the given mode.
// - Where writing into the existing file would be refused (a read-only or unreadable file, not a
//   regular file), so is the replacement, with the system's reason: a file the user has locked is
//   never swapped for a fresh one.
// createDirs: create missing parent directories (mode 0700) first.
// keepMode false: the file gets the given mode even where one existed (files holding passwords
// in the clear must not inherit a mode that lets others read them).
void WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600, bool createDirs = false,
                     bool keepMode = true);

// Test seam: when set, called at each step of WriteFileAtomic (the temporary file made, each piece
// of at most 64 KiB written, the data flushed, the file renamed, the directory flushed), so that
// a crash test can kill the process exactly there. Never set by the programs.
enum class AtomicWriteStep { Created, Wrote, Flushed, Renamed, Done };
void SetAtomicWriteStepHook(void (*hook)(AtomicWriteStep step));

// Reads a whole file; raises Error with the reason when it cannot.
std::string ReadWholeFile(const std::string& path);

}  // namespace cobaltern
