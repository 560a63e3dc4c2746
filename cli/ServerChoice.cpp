/*
 * Resolves a server from a command-line name. ChooseServer tries the name as a numeric id, then as
 * an exact description among records not marked deleted, and otherwise says why nothing was
 * chosen. When nothing matches, ClosestDescriptions ranks descriptions by case-insensitive
 * equality, containment and edit distance, and offers up to three suggestions.
 */
#include "cli/ServerChoice.h"

#include "cli/UploadQuestions.h"
#include "core/platform/Text.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace cobaltern::cli {

namespace {

// Descriptions close to a name that matched none: the same text in another letter case, texts
// that hold it or that it holds, and texts a few typing errors away, closest first.
std::vector<std::string> ClosestDescriptions(const Settings& cfg, const std::string& name)
{
    const std::string wanted = AsciiLower(name);
    // Levenshtein distance kept in one row; diagonal holds the previous row's value at j - 1
    // before that value is overwritten.
    const auto distance = [](const std::string& a, const std::string& b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const auto& node : cfg.Servers()) {
        const auto* server = dynamic_cast<const ServerRecord*>(node.get());
        if (!server || server->Deleted) continue;
        const std::string text = AsciiLower(server->Description);
        // Ranks are 0 for equal ignoring case, 1 for containment, and otherwise the distance plus
        // 2. For example, "main" against "mian" has distance 2, so rank 4, which is within the
        // limit 2 + max(2, 4 / 3) = 4.
        size_t rank = distance(wanted, text) + 2;
        if (text == wanted) rank = 0;
        else if (!wanted.empty() && (text.find(wanted) != std::string::npos || wanted.find(text) != std::string::npos))
            rank = 1;
        if (rank <= 2 + std::max<size_t>(2, wanted.size() / 3)) ranked.emplace_back(rank, server->Description);
    }
    // stable_sort keeps equal ranks in server order; a duplicate description is shown once, and at
    // most three are kept.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& item : ranked)
        if (names.size() < 3 && std::find(names.begin(), names.end(), item.second) == names.end())
            names.push_back(item.second);
    return names;
}

}  // namespace

ServerRecord* ChooseServer(Settings& cfg, const std::string& name)
{
    // At most nine digits keeps the value within int32_t for the cast.
    const bool numeric = name.find_first_not_of("0123456789") == std::string::npos && name.size() <= 9;
    if (numeric) {
        const auto id = static_cast<int32_t>(std::stol(name));
        // A valid id is returned before descriptions are checked, so an id wins over a description
        // made of the same digits.
        if (cfg.Servers().Valid(id)) return cfg.Servers().FindById(id);
    }
    std::vector<ServerRecord*> matches;
    for (const auto& node : cfg.Servers()) {
        auto* server = dynamic_cast<ServerRecord*>(node.get());
        if (server && !server->Deleted && server->Description == name) matches.push_back(server);
    }
    if (matches.size() == 1) return matches[0];
    if (matches.size() > 1) {
        std::string ids;
        for (auto* s : matches) ids += (ids.empty() ? "" : ", ") + std::to_string(s->ID);
        Say("the description \"" + name + "\" is not unique (servers " + ids + "): name the server by its id");
        return nullptr;
    }
    // An id that exists but failed the validity check above is reported as deleted rather than as
    // not found.
    if (numeric && cfg.Servers().FindById(static_cast<int32_t>(std::stol(name)))) {
        Say("server " + name + " has been deleted");
        return nullptr;
    }
    std::string text = "server \"" + name + "\" not found";
    const std::vector<std::string> close = ClosestDescriptions(cfg, name);
    for (size_t i = 0; i < close.size(); ++i)
        text += (i == 0 ? "; did you mean \"" : i + 1 == close.size() ? " or \"" : ", \"") + close[i] + "\"";
    Say(text + (close.empty() ? "" : "?") + " (\"cobaltern-cli servers\" lists them)");
    return nullptr;
}

}  // namespace cobaltern::cli
