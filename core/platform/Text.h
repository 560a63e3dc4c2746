#pragma once
#include <string>
#include <string_view>

// Names, paths and record fields are UTF-8 text throughout the program ("wide" text). A few
// things work on the locale's own encoding instead (settings, the log, the login cipher); they
// convert through this one pair of functions.
namespace cobaltern {

// UTF-8 → the locale's encoding. Characters the encoding cannot hold become '?'.
std::string WideToAnsi(std::string_view wide);
// The locale's encoding → UTF-8. Bytes that are not valid in it become U+FFFD.
std::string AnsiToWide(std::string_view ansi);

// Text in the named character set (an HTTP charset such as "iso-8859-1") → UTF-8. Bytes the set
// does not have become U+FFFD; a set the system does not know leaves the text as it is.
std::string CharsetToWide(std::string_view text, const std::string& charset);

// The user's locale-aware, case-sensitive order of two texts: negative, 0 or positive.
int CompareLocale(std::string_view a, std::string_view b);
// A key whose byte order (std::string's <) is CompareLocale's order: sorting many texts by their
// keys costs one conversion per text instead of one locale comparison per pair.
std::string CollationKey(std::string_view text);

// The text with A-Z turned into a-z and every other byte kept: a locale's lower-casing would alter
// single bytes of UTF-8 sequences. For extensions, rule keys and typed words.
std::string AsciiLower(std::string_view text);
char AsciiLower(char c);

}  // namespace cobaltern
