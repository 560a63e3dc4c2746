#pragma once
#include <cstdint>
#include <optional>
#include <string>

// How config.xml and the settings store turn texts into numbers and flags. The settings store,
// the server reader and the file-manager extension read the same file, so they share these.
namespace cobaltern {

// A decimal number with an optional "+"; nothing for anything else.
std::optional<int64_t> ParseDecimal(const std::string& text);
// Raise ConvertError with "'text' is not a valid ... value" when the text does not convert.
int32_t TextToInt(const std::string& text);
// "True"/"False" in any letter case, or a number (non-zero is true).
bool TextToBool(const std::string& text);
uint8_t TextToByte(const std::string& text);
// "True" or "False", as booleans are written.
const char* BoolText(bool value);

}  // namespace cobaltern
