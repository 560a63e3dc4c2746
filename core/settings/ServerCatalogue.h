#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/settings/FolderNodeList.h"

namespace cobaltern {

class ServerRecord;

// The server list of the settings store: the records sorted by description (deleted
// placeholders included), their ids and the current server.
//
// Threads: worker threads take the current server while the main thread may change an entry,
// so the operations below take a lock. Records handed out stay the main thread's: it leaves a
// record alone (and does not reload) while a worker uses it.
class ServerCatalogue {
public:
    ServerCatalogue() = default;
    ServerCatalogue(const ServerCatalogue&) = delete;
    ServerCatalogue& operator=(const ServerCatalogue&) = delete;

    // The records themselves. Main thread only.
    FolderNodeList& List() { return list_; }
    const FolderNodeList& List() const { return list_; }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    int Count() const { return list_.Count(); }

    int32_t NextId();
    // Appends the record (giving it the next id unless keepId), sorts the list, returns the id.
    int32_t Add(std::unique_ptr<ServerRecord> record, bool keepId);
    // Turns the record into a deleted placeholder; with takeOut also takes it out of the list and
    // returns it. Raises "The server you are trying to remove is invalid! ..." for an unknown id.
    std::unique_ptr<ServerRecord> Remove(int32_t id, bool takeOut);
    // Empties the list before a load: the records of a file are numbered from 1.
    void ClearForLoad();
    ServerRecord* FindById(int32_t id) const;
    // Whether the id (-1: CurrentId) names a listed record that is not deleted.
    bool Valid(int32_t id = -1) const;
    // The record of CurrentId; raises "Could not load server with ID = %u!" when none.
    ServerRecord& Current() const;
    std::atomic<int32_t> CurrentId{0};

private:
    mutable std::mutex mutex_;
    FolderNodeList list_;
    int32_t nextId_ = 0;
};

}  // namespace cobaltern
