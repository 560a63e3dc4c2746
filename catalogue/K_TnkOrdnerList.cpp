/*
 * Keeps the children of a folder node, or the server list, as a vector of unique pointers, so
 * Remove and RemoveAt hand ownership back to the caller while Clear and destruction free the
 * items. FindById and SortServers work on server records by casting the items.
 */
#include "catalogue/K_TnkOrdnerList.h"

#include "catalogue/K_Server.h"
#include "platform/Text.h"

#include <algorithm>

namespace cobaltern {

TnkOrdnerList::TnkOrdnerList() = default;
TnkOrdnerList::~TnkOrdnerList() = default;

TnkOrdner* TnkOrdnerList::Add(std::unique_ptr<TnkOrdner> item)
{
    items_.push_back(std::move(item));
    return items_.back().get();
}

std::unique_ptr<TnkOrdner> TnkOrdnerList::Remove(const TnkOrdner* item)
{
    // Items are matched by address, not by name, so only the very object passed in is taken out.
    auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
    if (it == items_.end()) return nullptr;
    std::unique_ptr<TnkOrdner> out = std::move(*it);
    items_.erase(it);
    return out;
}

std::unique_ptr<TnkOrdner> TnkOrdnerList::RemoveAt(int index)
{
    // There is no bounds check here: the index must lie in 0..Count()-1.
    std::unique_ptr<TnkOrdner> out = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return out;
}

void TnkOrdnerList::Clear() { items_.clear(); }

TnkServer* TnkOrdnerList::FindById(int32_t id) const
{
    for (const auto& item : items_) {
        // dynamic_cast gives null for items that are plain folders, so those are skipped rather
        // than compared.
        auto* server = dynamic_cast<TnkServer*>(item.get());
        if (server && server->ID == id) return server;
    }
    return nullptr;
}

void TnkOrdnerList::SortServers()
{
    // The static casts require every item to be a server record; stable_sort keeps records with
    // equal descriptions in their previous order.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return CompareServers(static_cast<const TnkServer&>(*a), static_cast<const TnkServer&>(*b)) < 0;
    });
}

int CompareServers(const TnkServer& a, const TnkServer& b)
{
    // Both descriptions pass through WideToAnsi before CompareLocale, so the order is that of the
    // converted text.
    return CompareLocale(WideToAnsi(a.Description), WideToAnsi(b.Description));
}

}  // namespace cobaltern
