/*
 * Parses the decimal, boolean and byte texts of the configuration. ParseDecimal does the strict
 * number parsing, and the other functions narrow or reinterpret its result, raising ConvertError
 * when the text does not fit.
 */
#include "core/settings/ValueText.h"

#include "core/platform/Error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace cobaltern {

std::optional<int64_t> ParseDecimal(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a leading minus but not a plus, so one plus is skipped here; "+" alone
    // then becomes empty and fails.
    if (begin != end && *begin == '+') ++begin;
    int64_t value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    // Rejects empty text, numbers outside int64 and trailing characters: "12 " stops before the
    // space.
    if (begin == end || ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

int32_t TextToInt(const std::string& text)
{
    auto value = ParseDecimal(text);
    // "2147483648" parses as int64 but lies outside int32, so it raises here.
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        throw ConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int32_t>(*value);
}

bool TextToBool(const std::string& text)
{
    std::string lower = text;
    // The cast to unsigned char keeps tolower's argument valid for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "true") return true;
    if (lower == "false") return false;
    // Parses the original text: "2" reads as true, "0" as false, and " true" with a space fails
    // both tests.
    if (auto number = ParseDecimal(text)) return *number != 0;
    throw ConvertError("'" + text + "' is not a valid boolean value");
}

uint8_t TextToByte(const std::string& text)
{
    int32_t value = TextToInt(text);
    if (value < 0 || value > 255) throw ConvertError("'" + text + "' is not a valid byte value");
    return static_cast<uint8_t>(value);
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace cobaltern
