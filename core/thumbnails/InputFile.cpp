#include "core/thumbnails/InputFile.h"

#include "core/platform/Error.h"

#include <cerrno>
#include <cstring>

namespace cobaltern {

namespace {
// Large reads: the decoders ask for a few kilobytes at a time, pictures run to megabytes.
constexpr size_t BufferSize = 1 << 16;
}  // namespace

InputFile::InputFile(const std::string& path) : file_(std::fopen(path.c_str(), "rbe"))
{
    if (!file_) throw Error("Cannot read \"" + path + "\": " + std::strerror(errno));
    std::setvbuf(file_.get(), nullptr, _IOFBF, BufferSize);
}

}  // namespace cobaltern
