/*
 * Runs ThumbnailMaker over a queue, catching each entry's exception so the run continues and
 * collecting every message into one text.
 */
#include "core/thumbnails/ThumbnailRun.h"

#include <new>

namespace cobaltern {

std::string MakeThumbnails(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir,
                           const std::function<bool()>& stopped,
                           const std::function<void(uint32_t position, uint32_t count, const std::string& fileName)>&
                               progress)
{
    ThumbnailMaker maker(settings, tempDir);
    // The count is fixed at the start; entries added later are not visited.
    const auto count = static_cast<uint32_t>(queue.size());
    std::string error;
    for (uint32_t index = 0; index < count && !stopped(); ++index) {
        QueueEntry& entry = *queue[index];
        progress(index + 1, count, entry.FileName);
        std::string failure;
        try {
            // A false return is not a failure: skipped entries add no message.
            maker.Make(entry);
        } catch (const std::bad_alloc&) {
            failure = "Out of memory";
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Messages are separated by a blank line.
        if (!failure.empty()) error += (error.empty() ? "" : "\n\n") + ResizeErrorText(entry.LocalPath, failure);
    }
    return error;
}

}  // namespace cobaltern
