/*
 * Maps file extensions to MIME types through a table read once from /etc/mime.types on first use,
 * keyed by the lower-cased extension.
 */
#include "core/platform/MimeTypes.h"

#include "core/platform/Text.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace cobaltern {

namespace {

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
        while (words >> ext) table.emplace(AsciiLower(ext), type);
    }
    return table;
}

}  // namespace

std::string MimeTypeForExtension(std::string_view extension)
{
    // A missing or unreadable file yields an empty table, and every extension then gets the
    // default type.
    static const auto table = LoadTable("/etc/mime.types");
    // Only one leading dot is removed: ".TXT" looks up "txt", while "..txt" looks up ".txt".
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    auto it = table.find(AsciiLower(extension));
    return it == table.end() ? "application/octet-stream" : it->second;
}

}  // namespace cobaltern
