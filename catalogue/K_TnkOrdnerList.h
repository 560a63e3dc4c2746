#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace cobaltern {

class TnkOrdner;
class TnkServer;

// A list that owns its items: clearing it frees every item. Serves as a node's children and as
// the settings store's server list.
class TnkOrdnerList {
public:
    TnkOrdnerList();
    ~TnkOrdnerList();
    TnkOrdnerList(const TnkOrdnerList&) = delete;
    TnkOrdnerList& operator=(const TnkOrdnerList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TnkOrdner* At(int index) const { return items_[static_cast<size_t>(index)].get(); }
    TnkOrdner* Add(std::unique_ptr<TnkOrdner> item);
    // Takes the item out without freeing it; empty when it is not in the list.
    std::unique_ptr<TnkOrdner> Remove(const TnkOrdner* item);
    std::unique_ptr<TnkOrdner> RemoveAt(int index);
    void Clear();

    // On a server list: the first record in list order with that id, deleted placeholders too.
    TnkServer* FindById(int32_t id) const;
    // On a server list: a stable sort by CompareServers.
    void SortServers();

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TnkOrdner>> items_;
};

// The server list's order: descriptions compared with the user's locale, case-sensitively.
int CompareServers(const TnkServer& a, const TnkServer& b);

}  // namespace cobaltern
