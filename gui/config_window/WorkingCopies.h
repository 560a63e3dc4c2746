#pragma once
#include "core/settings/FolderNodeList.h"
#include "core/settings/ServerRecord.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace cobaltern {

class ServerRecord;
class Settings;

// The servers as the window edits them: a copy of a record is made on its first edit, and the
// commit puts the copies in their records' places. Until then the live catalogue is untouched,
// so "Cancel" only has to forget the copies.
class WorkingCopies {
public:
    // No kind: the copy keeps the kind it has.
    static constexpr std::optional<ServerKind> AnyKind{};

    explicit WorkingCopies(const Settings& cfg) : cfg_(cfg) {}

    // The copy of the server with the id, in the kind, made from the live record or created when
    // there is none. A copy of another kind is converted, and its old object freed.
    ServerRecord& Get(int32_t id, std::optional<ServerKind> kind);
    // Takes a new server's record, which has no live record yet.
    ServerRecord& Add(std::unique_ptr<ServerRecord> server);
    const FolderNodeList& List() const { return copies_; }
    void Clear() { copies_.Clear(); }

private:
    const Settings& cfg_;
    FolderNodeList copies_;
};

}  // namespace cobaltern
