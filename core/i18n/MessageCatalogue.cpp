/*
 * Reads a gettext catalogue whole, checks its header words and tables against the file's size, and
 * keeps the non-empty singular translations in a map keyed by the English text. Reader reads
 * 32-bit words in the file's byte order, chosen from the magic word, and returns false instead of
 * reading past the end. The entry with an empty original is the header, from which ReadHeader
 * takes the translator and charset through HeaderField.
 */
#include "core/i18n/MessageCatalogue.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "core/platform/Error.h"

namespace cobaltern {

namespace {

constexpr uint32_t Magic = 0x950412de;

class Reader {
public:
    Reader(const std::string& data, bool swapped) : data_(data), swapped_(swapped) {}

    bool Word(std::size_t offset, uint32_t& value) const
    {
        // The offset is compared first so that size minus offset cannot wrap below zero for an
        // offset beyond the end.
        if (offset > data_.size() || data_.size() - offset < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + offset);
        value = swapped_ ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                         : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        return true;
    }

    // The string described by the (length, offset) pair at table entry 'index'.
    bool String(uint32_t table, uint32_t index, std::string_view& text) const
    {
        uint32_t length = 0, offset = 0;
        // The sum is formed in size_t so that a large table offset plus index times 8 cannot wrap
        // in 32 bits; each entry is two words, length then offset.
        const std::size_t entry = std::size_t(table) + std::size_t(index) * 8;
        if (!Word(entry, length) || !Word(entry + 4, offset)) return false;
        // The string is followed by a NUL that its length does not count.
        if (offset > data_.size() || data_.size() - offset <= length) return false;
        text = std::string_view(data_).substr(offset, length);
        return true;
    }

private:
    const std::string& data_;
    bool swapped_;
};

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot read the message catalogue " + path);
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // End of file only sets failbit, so badbit alone marks a read that failed part way.
    if (in.bad()) throw Error("Cannot read the message catalogue " + path);
    return data;
}

// A header field's value ("Name: value" on a line of its own), or empty.
std::string HeaderField(std::string_view header, std::string_view name)
{
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(start, end - start);
        // The line must be longer than the name and have a colon right after it, so
        // "Last-Translator-X:" and a bare "Last-Translator" do not match; the first matching line
        // wins.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
            return std::string(value);
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

MessageCatalogue::MessageCatalogue(const std::string& path)
{
    const std::string data = ReadWholeFile(path);
    const auto malformed = [&path] { return Error("The message catalogue " + path + " is damaged."); };

    uint32_t magic = 0;
    if (!Reader(data, false).Word(0, magic)) throw malformed();
    // A file in the other byte order reads as a different value unswapped; the swapped reader must
    // then yield Magic, or the file is rejected.
    const bool swapped = magic != Magic;
    const Reader reader(data, swapped);
    reader.Word(0, magic);
    if (magic != Magic) throw malformed();

    uint32_t revision = 0, count = 0, originals = 0, translations = 0;
    if (!reader.Word(4, revision) || !reader.Word(8, count) || !reader.Word(12, originals) ||
        !reader.Word(16, translations))
        throw malformed();
    // Major revisions other than 0 and 1 may change the layout.
    if ((revision >> 16) > 1) throw malformed();
    // Each message needs two 8-byte table entries, so a count above size/16 cannot fit: a 160-byte
    // file allows at most 10. This also bounds the reserve below.
    if (count > data.size() / 16) throw malformed();

    messages_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view original, translation;
        if (!reader.String(originals, i, original) || !reader.String(translations, i, translation)) throw malformed();
        if (original.empty()) {
            ReadHeader(translation);
            continue;
        }
        // A plural entry holds "singular\0plural" and its forms likewise: the program asks
        // only for singular texts, which are the parts before the first NUL.
        original = original.substr(0, original.find('\0'));
        translation = translation.substr(0, translation.find('\0'));
        // Empty translations are left out, so Find gives nullptr for them; emplace keeps the first
        // of two equal originals.
        if (!translation.empty()) messages_.emplace(original, translation);
    }
}

void MessageCatalogue::ReadHeader(std::string_view header)
{
    lastTranslator_ = HeaderField(header, "Last-Translator");
    const std::string contentType = HeaderField(header, "Content-Type");
    const std::size_t at = contentType.find("charset=");
    if (at != std::string::npos) {
        // 8 is the length of "charset="; "text/plain; charset=UTF-8" yields "UTF-8", and anything
        // from a ';' or space on is cut.
        charset_ = contentType.substr(at + 8);
        const std::size_t end = charset_.find_first_of("; ");
        if (end != std::string::npos) charset_.erase(end);
    }
}

const std::string* MessageCatalogue::Find(std::string_view msgid) const
{
    const auto it = messages_.find(msgid);
    return it == messages_.end() ? nullptr : &it->second;
}

}  // namespace cobaltern
