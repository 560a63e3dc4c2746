#pragma once
// Queue entries for the upload tests: a local file written with the given content.
#include "core/queue/QueueEntry.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cobaltern::test {

// The file relPath under local, sent in binary mode; level is its depth below the queued folder.
inline std::unique_ptr<QueueEntry> BinaryEntry(const TempDir& local, const std::string& relPath, uint32_t level,
                                            const std::string& content)
{
    WriteFile(local / relPath, content);
    auto entry = std::make_unique<QueueEntry>();
    entry->InitFromPath(local / relPath, level);
    entry->TransferType = TransferMode::Binary;
    return entry;
}

}  // namespace cobaltern::test
