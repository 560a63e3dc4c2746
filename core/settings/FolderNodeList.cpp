/*
 * An owning vector of FolderNode pointers that serves as folder children and as the server list,
 * with lookup by pointer, index or server id, and a locale sort.
 */
#include "core/settings/FolderNodeList.h"

#include "core/platform/Text.h"
#include "core/settings/ServerRecord.h"

#include <algorithm>

namespace cobaltern {

FolderNodeList::FolderNodeList() = default;
FolderNodeList::~FolderNodeList() = default;

FolderNode* FolderNodeList::Add(std::unique_ptr<FolderNode> item)
{
    items_.push_back(std::move(item));
    return items_.back().get();
}

std::unique_ptr<FolderNode> FolderNodeList::Remove(const FolderNode* item)
{
    // Linear search by pointer identity; the item is moved out, not freed.
    auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
    if (it == items_.end()) return nullptr;
    std::unique_ptr<FolderNode> out = std::move(*it);
    items_.erase(it);
    return out;
}

std::unique_ptr<FolderNode> FolderNodeList::RemoveAt(int index)
{
    std::unique_ptr<FolderNode> out = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return out;
}

void FolderNodeList::Clear() { items_.clear(); }

ServerRecord* FolderNodeList::FindById(int32_t id) const
{
    for (const auto& item : items_) {
        // Items that are not ServerRecord are skipped, so folder lists simply find nothing.
        auto* server = dynamic_cast<ServerRecord*>(item.get());
        if (server && server->ID == id) return server;
    }
    return nullptr;
}

void FolderNodeList::SortServers()
{
    // Every item must be a ServerRecord, since the cast is unchecked; the stable sort keeps equal
    // descriptions in their earlier order.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return CompareServers(static_cast<const ServerRecord&>(*a), static_cast<const ServerRecord&>(*b)) < 0;
    });
}

int CompareServers(const ServerRecord& a, const ServerRecord& b)
{
    // Both descriptions go through WideToAnsi before CompareLocale, so the result is the sign
    // CompareLocale gives.
    return CompareLocale(WideToAnsi(a.Description), WideToAnsi(b.Description));
}

}  // namespace cobaltern
