#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cobaltern {

// One entry of a LIST or MLSD reply.
struct FtpListItem {
    std::string Name;
    bool IsDirectory = false;
    bool IsLink = false;
    bool IsFile = false;  // a plain file (not a directory, link, device or pipe)
    int64_t Size = -1;
};

// Parses one line of a Unix ("drwxr-xr-x 2 u g 4096 Jan 1 12:00 name") or DOS/IIS
// ("01-02-21  10:15AM  <DIR>  name") listing; nothing for "total N" and lines of no known form.
std::optional<FtpListItem> ParseListLine(std::string_view line);

// Parses one line of an MLSD reply: "type=dir;modify=20210101120000; name", facts in any order and
// letter case, the name after the one blank that ends them (blanks and ";" in it kept). Nothing for
// the entries of the directory itself and its parent (cdir, pdir) and for lines of no known form.
// A symbolic link ("OS.unix=slink:...") is a link, never a directory.
std::optional<FtpListItem> ParseMlsdLine(std::string_view line);

}  // namespace cobaltern
