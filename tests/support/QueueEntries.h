#pragma once
// Queue entries for the upload tests: a local file written with the given content.
#include "tests/support/TestSupport.h"
#include "upload/K_File.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cobaltern::test {

// The file relPath under local, sent in binary mode; level is its depth below the queued folder.
inline std::unique_ptr<TnkFile> BinaryEntry(const TempDir& local, const std::string& relPath, uint32_t level,
                                            const std::string& content)
{
    WriteFile(local / relPath, content);
    auto entry = std::make_unique<TnkFile>();
    entry->InitFromPath(local / relPath, level);
    entry->TransferType = 1;
    return entry;
}

}  // namespace cobaltern::test
