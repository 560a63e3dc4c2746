#pragma once
#include <string>
#include <string_view>

namespace cobaltern {

// The MIME type the system's table (/etc/mime.types) gives a file extension, with or without its
// leading dot and in any letter case; "application/octet-stream" when the extension is unknown.
std::string MimeTypeForExtension(std::string_view extension);

}  // namespace cobaltern
