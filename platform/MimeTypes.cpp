#include "platform/MimeTypes.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace cobaltern {

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    // ASCII only: a locale's tolower would alter single bytes of UTF-8 sequences.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Lines of "type ext ext ..."; "#" starts a comment. The first type named for an extension wins.
std::unordered_map<std::string, std::string> LoadTable(const char* path)
{
    std::unordered_map<std::string, std::string> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type, ext;
        if (!(words >> type)) continue;
        while (words >> ext) table.emplace(Lower(ext), type);
    }
    return table;
}

}  // namespace

std::string MimeTypeForExtension(std::string_view extension)
{
    static const auto table = LoadTable("/etc/mime.types");
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    auto it = table.find(Lower(extension));
    return it == table.end() ? "application/octet-stream" : it->second;
}

}  // namespace cobaltern
