/*
 * Keeps an INI file as case-blind ordered maps of sections and of names to text values. The
 * constructor fills them once through Parse, the Read and Write calls touch only the maps, and
 * Save rewrites the whole file in sorted order, so comments, blank lines and the file's own order
 * are not kept.
 */
#include "core/platform/IniFile.h"

#include "core/platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <sys/stat.h>

namespace cobaltern {

// Casting to unsigned char keeps bytes above 127 in the range that tolower accepts.
bool IniFile::CaseLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

IniFile::IniFile(std::string path) : path_(std::move(path))
{
    struct stat st {};
    // A path that stat cannot reach is treated as an empty file.
    if (stat(path_.c_str(), &st) != 0) return;
    Parse(ReadWholeFile(path_));
}

void IniFile::Parse(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // A repeated header reopens the same section.
            current = &sections_[line.substr(1, line.size() - 2)];
            continue;
        }
        auto eq = line.find('=');
        // Lines before the first header or without "=" are dropped; spaces are kept, so "a = 1"
        // stores name "a " with value " 1", and a later line with the same name replaces an
        // earlier one.
        if (!current || eq == std::string::npos) continue;
        (*current)[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

bool IniFile::HasSection(const std::string& section) const { return sections_.count(section) != 0; }

std::optional<std::string> IniFile::ReadString(const std::string& section, const std::string& name) const
{
    auto s = sections_.find(section);
    if (s == sections_.end()) return std::nullopt;
    auto v = s->second.find(name);
    if (v == s->second.end()) return std::nullopt;
    return v->second;
}

std::optional<int64_t> IniFile::ReadInt(const std::string& section, const std::string& name) const
{
    auto text = ReadString(section, name);
    if (!text) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be the number: " 5", "+5", "5x" and values outside int64 give nothing.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

void IniFile::WriteString(const std::string& section, const std::string& name, const std::string& value)
{
    sections_[section][name] = value;
}

void IniFile::WriteInt(const std::string& section, const std::string& name, int64_t value)
{
    sections_[section][name] = std::to_string(value);
}

void IniFile::Save(bool createDirs) const
{
    std::ostringstream out;
    for (const auto& [section, values] : sections_) {
        out << '[' << section << "]\n";
        for (const auto& [name, value] : values) out << name << '=' << value << '\n';
        out << '\n';
    }
    WriteFileAtomic(path_, out.str(), 0600, createDirs);
}

}  // namespace cobaltern
