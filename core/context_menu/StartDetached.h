#pragma once
#include <string>
#include <vector>

namespace cobaltern {

// Starts a program with an argument vector (argv[0] included) in a working directory, detached:
// it is not the caller's child, so the host never has to reap it, and it inherits no descriptor
// but the standard three. No shell is involved. Raises Error with the reason when the program
// cannot be run.
void StartDetached(const std::string& program, const std::vector<std::string>& argv, const std::string& dir);

}  // namespace cobaltern
