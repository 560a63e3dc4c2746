/*
 * Keeps a registry-like tree of INI sections in memory, read once at construction and written back
 * whole by Save. Sections and value names live in maps ordered by CaseLess, so lookups and writes
 * ignore letter case and "[A]" and "[a]" share one section. Reads give nullopt for a missing key
 * or value; writes change only memory until Save replaces the file atomically.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cobaltern {

bool RegistryFile::CaseLess::operator()(const std::string& a, const std::string& b) const
{
    // Compares byte by byte after tolower, so "Software" and "SOFTWARE" are one key; the unsigned
    // char parameters keep bytes above 127 from reaching tolower as negative values.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

RegistryFile::RegistryFile(RegistryRoot root) : RegistryFile(PathOf(root)) {}

RegistryFile::RegistryFile(std::string path) : path_(std::move(path)) { Load(); }

std::string RegistryFile::PathOf(RegistryRoot root)
{
    if (root == RegistryRoot::CurrentUser) return XdgConfigHome() + "Cobaltern/registry.ini";
    const char* dir = std::getenv("COBALTERN_SYSTEM_REGISTRY_DIR");
    // An empty variable counts as unset; a missing trailing slash is added, so "/opt/reg" gives
    // "/opt/reg/registry.ini".
    std::string base = dir && *dir ? dir : "/etc/xdg/Cobaltern";
    if (base.back() != '/') base += '/';
    return base + "registry.ini";
}

void RegistryFile::Load()
{
    // A file that cannot be opened leaves the stream failed, so the loop reads nothing and the
    // registry stays empty.
    std::ifstream in(path_);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        // Dropping a final carriage return lets files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // A repeated header reopens the same section; a later value of the same name
            // overwrites the earlier one.
            current = &keys_[line.substr(1, line.size() - 2)];
            continue;
        }
        auto eq = line.find('=');
        // Lines before the first header and lines without "=" are skipped; "a=b=c" gives name "a"
        // with value "b=c".
        if (!current || eq == std::string::npos) continue;
        (*current)[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

bool RegistryFile::HasKey(const std::string& key) const { return keys_.count(key) != 0; }

std::optional<std::string> RegistryFile::ReadString(const std::string& key, const std::string& name) const
{
    auto k = keys_.find(key);
    if (k == keys_.end()) return std::nullopt;
    auto v = k->second.find(name);
    if (v == k->second.end()) return std::nullopt;
    return v->second;
}

std::optional<int64_t> RegistryFile::ReadInt(const std::string& key, const std::string& name) const
{
    auto text = ReadString(key, name);
    if (!text) return std::nullopt;
    int64_t value = 0;
    // from_chars must take the whole text: "12" gives 12, while "12x", "", " 12", "+12" or a
    // number beyond int64 give nullopt.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

void RegistryFile::WriteString(const std::string& key, const std::string& name, const std::string& value)
{
    // operator[] creates the section and the value when missing.
    keys_[key][name] = value;
}

void RegistryFile::WriteInt(const std::string& key, const std::string& name, int64_t value)
{
    keys_[key][name] = std::to_string(value);
}

void RegistryFile::Save() const
{
    std::ostringstream out;
    // Sections and names come out in case-insensitive sorted order, not file order, and comment
    // lines are lost; each section ends with a blank line.
    for (const auto& [key, values] : keys_) {
        out << '[' << key << "]\n";
        for (const auto& [name, value] : values) out << name << '=' << value << '\n';
        out << '\n';
    }
    // createDirs lets the first save create the missing configuration directory.
    WriteFileAtomic(path_, out.str(), 0600, true);
}

}  // namespace cobaltern
