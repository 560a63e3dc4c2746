#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/thumbnails/Thumbnail.h"

namespace cobaltern {

// Makes the thumbnail of each entry of the queue in turn, for the window and the command line
// alike. A picture that fails (or runs out of memory) costs only its own thumbnail and the run goes
// on; stopped is asked before each entry, progress told before each entry with its position (1 to
// count) and file name. Returns the text of the one error box that names every failure, or "".
std::string MakeThumbnails(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir,
                           const std::function<bool()>& stopped,
                           const std::function<void(uint32_t position, uint32_t count, const std::string& fileName)>&
                               progress);

}  // namespace cobaltern
