/*
 * Converts a setting's value between its stored form and the types readers ask for. Each accessor
 * checks which alternative the variant holds and converts from there, and texts go through the
 * shared TextToInt and TextToBool.
 */
#include "core/settings/SettingValue.h"

#include "core/settings/ValueText.h"

namespace cobaltern {

SettingValue SettingValue::Wide(std::string value)
{
    // The value is built as plain text and then retyped. A wide text therefore holds the same
    // string and differs from a Text value only in its type code, which operator== compares.
    SettingValue v(std::move(value));
    v.type_ = WideText;
    return v;
}

std::string SettingValue::ToText() const
{
    if (auto* i = std::get_if<int32_t>(&value_)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&value_)) return BoolText(*b);
    return std::get<std::string>(value_);
}

int32_t SettingValue::AsInt() const
{
    if (auto* i = std::get_if<int32_t>(&value_)) return *i;
    if (auto* b = std::get_if<bool>(&value_)) return *b ? 1 : 0;
    return TextToInt(std::get<std::string>(value_));
}

bool SettingValue::AsBool() const
{
    if (auto* i = std::get_if<int32_t>(&value_)) return *i != 0;
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    return TextToBool(std::get<std::string>(value_));
}

SettingValue SettingValue::FromText(const std::string& text, Type type)
{
    switch (type) {
    // Each return picks the constructor of the converted type, so the result's type code follows
    // the requested type.
    case Integer: return TextToInt(text);
    case Boolean: return TextToBool(text);
    case WideText: return Wide(text);
    case Text: break;
    }
    return text;
}

}  // namespace cobaltern
