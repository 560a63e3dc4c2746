#pragma once
// What the fuzz targets share: a private scratch directory for readers that take a path, and a
// message-box answerer that stays silent (a box per input would drown libFuzzer's report).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cobaltern::fuzz {

// Made once per process under $TMPDIR (libFuzzer runs one input at a time); HOME,
// XDG_CONFIG_HOME and TMPDIR point into it so that no reader touches the user's files.
const std::string& ScratchDir();
// Writes the bytes to ScratchDir()/name and returns the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
// Answers every box with its cautious answer, without printing.
void SilenceMessageBoxes();
// The input cut at '\n' (a '\r' before it stays part of the line, as readers see it).
std::vector<std::string> Lines(std::string_view text);

}  // namespace cobaltern::fuzz
