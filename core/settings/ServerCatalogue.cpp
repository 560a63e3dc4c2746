/*
 * Guards the server list and the id counter with one mutex, so worker threads can look up records
 * while the main thread adds or removes them. New ids come from nextId_, which ClearForLoad resets
 * to 1 before a file is read.
 */
#include "core/settings/ServerCatalogue.h"

#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"

#include <string>

namespace cobaltern {

int32_t ServerCatalogue::NextId()
{
    std::lock_guard lock(mutex_);
    return nextId_++;
}

int32_t ServerCatalogue::Add(std::unique_ptr<ServerRecord> record, bool keepId)
{
    std::lock_guard lock(mutex_);
    // With keepId the record's own id stays and nextId_ does not advance.
    if (!keepId) record->ID = nextId_++;
    const int32_t id = record->ID;
    list_.Add(std::move(record));
    // Re-sorted after every add, so the new record is not necessarily at the end.
    list_.SortServers();
    return id;
}

std::unique_ptr<ServerRecord> ServerCatalogue::Remove(int32_t id, bool takeOut)
{
    std::lock_guard lock(mutex_);
    ServerRecord* record = list_.FindById(id);
    if (!record)
        throw Error(std::string("The server you are trying to remove is invalid! Please contact ") + SupportAddress);
    MarkDeleted(*record);
    if (!takeOut) return nullptr;
    // The list hands back its base node type; the cast restores the ServerRecord the node was
    // found as.
    return std::unique_ptr<ServerRecord>(static_cast<ServerRecord*>(list_.Remove(record).release()));
}

void ServerCatalogue::ClearForLoad()
{
    std::lock_guard lock(mutex_);
    list_.Clear();
    nextId_ = 1;
}

ServerRecord* ServerCatalogue::FindById(int32_t id) const
{
    std::lock_guard lock(mutex_);
    return list_.FindById(id);
}

bool ServerCatalogue::Valid(int32_t id) const
{
    // CurrentId is read atomically before locking; if it is also -1, the answer is false without
    // taking the lock.
    if (id == -1) id = CurrentId;
    if (id == -1) return false;
    std::lock_guard lock(mutex_);
    const ServerRecord* record = list_.FindById(id);
    return record && !record->Deleted;
}

ServerRecord& ServerCatalogue::Current() const
{
    const int32_t id = CurrentId;
    std::lock_guard lock(mutex_);
    if (ServerRecord* record = list_.FindById(id)) return *record;
    // The id is printed unsigned, so a CurrentId of -1 shows as 4294967295.
    throw Error("Could not load server with ID = " + std::to_string(static_cast<uint32_t>(id)) + "!");
}

}  // namespace cobaltern
