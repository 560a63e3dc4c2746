#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cobaltern::cli {

// Writes indented JSON. Strings are UTF-8; bytes that are not valid UTF-8 (a login decrypted
// with a wrong key) become U+FFFD, so the output is always valid JSON.
class JsonWriter {
public:
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The key of the next value inside an object.
    void Key(const std::string& key);
    void String(const std::string& value);
    void Bool(bool value);
    void Int(int64_t value);
    // key + value in one step
    void Field(const std::string& key, const std::string& value) { Key(key), String(value); }
    void Field(const std::string& key, const char* value) { Key(key), String(value); }
    void Field(const std::string& key, bool value) { Key(key), Bool(value); }
    void Field(const std::string& key, int64_t value) { Key(key), Int(value); }
    void Field(const std::string& key, int32_t value) { Key(key), Int(value); }
    void Field(const std::string& key, const std::vector<std::string>& values);

    // The document, ending in a line break.
    std::string Text() const { return out_ + "\n"; }

private:
    void Open(char bracket);
    void Close(char bracket);
    void BeforeValue();
    void Indent();

    std::string out_;
    std::vector<bool> empty_;  // per open bracket: nothing written into it yet
    bool afterKey_ = false;
};

// The text as a JSON string literal, quotes included.
std::string JsonQuote(const std::string& text);

}  // namespace cobaltern::cli
