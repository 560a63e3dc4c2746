#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace cobaltern {

// The value of a setting with its type code: 3 integer, 8 wide text, 11 boolean, 256 text.
class SettingValue {
public:
    enum Type : int { Integer = 3, WideText = 8, Boolean = 11, Text = 256 };

    SettingValue(int32_t value) : type_(Integer), value_(value) {}
    SettingValue(bool value) : type_(Boolean), value_(value) {}
    SettingValue(std::string value) : type_(Text), value_(std::move(value)) {}
    SettingValue(const char* value) : SettingValue(std::string(value)) {}
    // A text stored as wide text (the language menu does so); it reads back like any text.
    static SettingValue Wide(std::string value);

    Type GetType() const { return type_; }
    // Decimal for an integer, "True" or "False" for a boolean, a text as it is.
    std::string ToText() const;
    // Conversions as readers of settings need them; a text that does not convert raises
    // ConvertError. Booleans accept "True"/"False" in any letter case or a number (non-zero true).
    int32_t AsInt() const;
    bool AsBool() const;
    std::string AsText() const { return ToText(); }

    // Converts a text form into a value of the given type; raises ConvertError.
    static SettingValue FromText(const std::string& text, Type type);

    bool operator==(const SettingValue& other) const = default;

private:
    Type type_;
    std::variant<int32_t, bool, std::string> value_;
};

}  // namespace cobaltern
