/*
 * Builds indented JSON text in one string. JsonWriter keeps a stack of open brackets, each marked
 * empty until a value goes in, and a flag set by Key so that the next value follows on the same
 * line. BeforeValue places the comma and the line break, Open and Close push and pop the stack,
 * and every string goes through JsonQuote, which checks UTF-8 one sequence at a time and escapes
 * quotes, backslashes and control bytes.
 */
#include "cli/Json.h"

#include <cstdio>

namespace cobaltern::cli {

namespace {

// Length of the valid UTF-8 sequence at p, or 0 when the bytes there are not one.
size_t Utf8Length(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    size_t n = 0;
    uint32_t min = 0, cp = 0;
    if (c < 0x80) return 1;
    // For example, with 0xC3 0xA9: n = 2 and cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is
    // at least 0x80, so the length is 2.
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (values below the minimum for their length), values past U+10FFFF and
    // UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonQuote(const std::string& text)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        const unsigned char c = *p;
        size_t n = Utf8Length(p, left);
        // An invalid byte is replaced and skipped on its own, so the next byte is tried as a fresh
        // start.
        if (n == 0) {
            out += "\\ufffd";
            n = 1;
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
        left -= n;
    }
    return out + "\"";
}

void JsonWriter::Indent()
{
    out_ += '\n';
    out_.append(empty_.size() * 2, ' ');
}

void JsonWriter::BeforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    Indent();
}

void JsonWriter::Open(char bracket)
{
    BeforeValue();
    out_ += bracket;
    empty_.push_back(true);
}

void JsonWriter::Close(char bracket)
{
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) Indent();
    out_ += bracket;
}

void JsonWriter::Key(const std::string& key)
{
    BeforeValue();
    out_ += JsonQuote(key) + ": ";
    afterKey_ = true;
}

void JsonWriter::String(const std::string& value)
{
    BeforeValue();
    out_ += JsonQuote(value);
}

void JsonWriter::Bool(bool value)
{
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Int(int64_t value)
{
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Field(const std::string& key, const std::vector<std::string>& values)
{
    Key(key);
    BeginArray();
    for (const auto& v : values) String(v);
    EndArray();
}

}  // namespace cobaltern::cli
