/*
 * Keeps the window's editable copies of server records in one list, found by id: Get returns a
 * copy, converting it to another kind when asked or making it from the live record or from
 * scratch.
 */
#include "gui/config_window/WorkingCopies.h"

#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

namespace cobaltern {

ServerRecord& WorkingCopies::Get(int32_t id, std::optional<ServerKind> kind)
{
    for (int i = 0; i < copies_.Count(); ++i) {
        auto& copy = static_cast<ServerRecord&>(*copies_.At(i));
        if (copy.ID != id) continue;
        if (!kind || *kind == copy.Kind) return copy;
        // The converted copy is made from the old one before the old one is removed; result stays
        // valid after the move because moving the unique_ptr leaves the object where it is.
        std::unique_ptr<ServerRecord> converted = CloneServer(*kind, copy);
        ServerRecord& result = *converted;
        copies_.RemoveAt(i);  // the old copy is freed here
        copies_.Add(std::move(converted));
        return result;
    }
    std::unique_ptr<ServerRecord> copy;
    if (const ServerRecord* live = cfg_.Servers().FindById(id))
        copy = CloneServer(kind.value_or(live->Kind), *live);
    else {
        // No live record and no kind asked for gives a new FTP server.
        copy = CreateServer(kind.value_or(ServerKind::Ftp));
        copy->ID = id;
    }
    return Add(std::move(copy));
}

ServerRecord& WorkingCopies::Add(std::unique_ptr<ServerRecord> server)
{
    return static_cast<ServerRecord&>(*copies_.Add(std::move(server)));
}

}  // namespace cobaltern
