#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace cobaltern {

class FolderNode;
class ServerRecord;

// A list that owns its items: clearing it frees every item. Serves as a node's children and as
// the settings store's server list.
class FolderNodeList {
public:
    FolderNodeList();
    ~FolderNodeList();
    FolderNodeList(const FolderNodeList&) = delete;
    FolderNodeList& operator=(const FolderNodeList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    FolderNode* At(int index) const { return items_[static_cast<size_t>(index)].get(); }
    FolderNode* Add(std::unique_ptr<FolderNode> item);
    // Takes the item out without freeing it; empty when it is not in the list.
    std::unique_ptr<FolderNode> Remove(const FolderNode* item);
    std::unique_ptr<FolderNode> RemoveAt(int index);
    void Clear();

    // On a server list: the first record in list order with that id, deleted placeholders too.
    ServerRecord* FindById(int32_t id) const;
    // On a server list: a stable sort by CompareServers.
    void SortServers();

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<FolderNode>> items_;
};

// The server list's order: descriptions compared with the user's locale, case-sensitively.
int CompareServers(const ServerRecord& a, const ServerRecord& b);

}  // namespace cobaltern
