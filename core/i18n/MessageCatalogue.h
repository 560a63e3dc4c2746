#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cobaltern {

// One GNU gettext message catalogue (".mo" file), read whole into memory. Only what the program
// asks of it: singular look-ups by the English text, and the header's charset and translator.
class MessageCatalogue {
public:
    // Reads and checks the file; raises Error naming the file when it cannot be read or is not a
    // well-formed catalogue (wrong magic number, tables or strings outside the file).
    explicit MessageCatalogue(const std::string& path);

    MessageCatalogue(const MessageCatalogue&) = delete;
    MessageCatalogue& operator=(const MessageCatalogue&) = delete;

    // The translation of msgid, or nullptr when the catalogue has none (or an empty one).
    const std::string* Find(std::string_view msgid) const;

    // The header's charset, as written ("UTF-8"); empty when the header names none.
    const std::string& Charset() const { return charset_; }
    // The header's Last-Translator field; empty when there is none.
    const std::string& LastTranslator() const { return lastTranslator_; }
    std::size_t Size() const { return messages_.size(); }

private:
    void ReadHeader(std::string_view header);

    // Looked up by string_view without building a string per look-up.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> messages_;
    std::string charset_;
    std::string lastTranslator_;
};

}  // namespace cobaltern
