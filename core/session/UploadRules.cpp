/*
 * Free functions that apply an upload's rules to the queue entries or build values from a server
 * record; they share no state, so the order they run in is set by their caller. Transfer types and
 * auto-sort rewrite fields of every entry, the thumbnail functions decide whether thumbnails are
 * offered and wanted and later remove them, and the last two derive the directory to change into
 * and the context that addresses are built from.
 */
#include "core/session/UploadRules.h"

#include "core/platform/Common.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Text.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace cobaltern {

ThumbSettings ThumbSettingsOf(const Settings& cfg)
{
    ThumbSettings settings;
    settings.ThumbName = cfg.Get(setting::ThumbName);
    settings.ThumbQuality = cfg.Get(setting::ThumbQuality);
    settings.ThumbWidth = cfg.Get(setting::ThumbWidth);
    settings.ThumbHeight = cfg.Get(setting::ThumbHeight);
    settings.ThumbInfo = cfg.Get(setting::ThumbInfo);
    settings.ThumbFrame = cfg.Get(setting::ThumbFrame);
    return settings;
}

bool OffersThumbnails(const QueueEntryList& queue)
{
    // Extension is compared exactly, dot and case included, so an entry whose Extension is ".JPG"
    // does not make the offer.
    return std::any_of(queue.begin(), queue.end(), [](const auto& entry) {
        return entry->ThumbState == ThumbStates::None &&
               (entry->Extension == ".jpg" || entry->Extension == ".jpeg" || entry->Extension == ".png");
    });
}

bool ThumbnailsWanted(int action)
{
    // Only 1 and 2 skip the question; 0 or any other value shows it, and any answer other than Yes
    // means no thumbnails.
    if (action == 1) return true;
    if (action == 2) return false;
    return ShowMessageBox(ThumbnailQuestion, mb::Confirmation, mb::Yes | mb::No) == mb::IdYes;
}

void DeleteThumbnails(QueueEntryList& queue)
{
    for (auto& entry : queue) {
        // Entries without a thumbnail path are skipped, so a second call deletes nothing and
        // leaves their ThumbState as it is.
        if (entry->ThumbPath.empty()) continue;
        DeleteThumbnail(entry->ThumbPath);
        entry->ThumbPath.clear();
        entry->ThumbState = ThumbStates::None;
    }
}

void SetTransferTypes(QueueEntryList& queue, int setting, const std::string& asciiExtensions)
{
    // An int that is not 1 or 2 matches neither branch below and falls to the per-extension rule,
    // as Auto does.
    const auto chosen = static_cast<TransferTypeSetting>(setting);
    std::unordered_set<std::string> ascii;
    // The setting's items are lowered before they go into the set, so ".TXT" in the setting
    // matches an entry whose Extension is ".txt".
    for (const auto& item : ParseCommaText(asciiExtensions)) ascii.insert(AsciiLower(item));
    for (auto& entry : queue) {
        if (chosen == TransferTypeSetting::Binary) entry->TransferType = TransferMode::Binary;
        else if (chosen == TransferTypeSetting::Ascii) entry->TransferType = TransferMode::Ascii;
        else entry->TransferType = ascii.count(entry->Extension) != 0 ? TransferMode::Ascii : TransferMode::Binary;
    }
}

bool ApplyAutoSort(QueueEntryList& queue, const std::vector<std::string>& rules)
{
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const std::string& rule : rules) {
        const size_t eq = rule.find('=');
        // Rules without '=' are dropped; the split is at the first '=', and only the extension is
        // lowered: "PNG=img/a=b" sends png files to "img/a=b".
        if (eq != std::string::npos) parsed.emplace_back(AsciiLower(rule.substr(0, eq)), rule.substr(eq + 1));
    }
    // Also reached when every rule lacked '=', so the caller shows its no-rules warning then too.
    if (parsed.empty()) return false;
    for (auto& entry : queue) {
        const std::string extension = AsciiLower(entry->ExtensionNoDot);
        // With duplicate extensions the first rule in the list wins.
        const auto rule = std::find_if(parsed.begin(), parsed.end(),
                                       [&](const auto& item) { return item.first == extension; });
        if (rule != parsed.end()) entry->RemoteDir = rule->second;
    }
    return true;
}

std::string TargetInsideRoot(const std::string& rootDir, const std::string& targetDir)
{
    // Root "/home", target "/pics" gives "./pics"; an empty root or a relative target is returned
    // unchanged.
    if (!rootDir.empty() && !targetDir.empty() && targetDir[0] == '/') return "." + targetDir;
    return targetDir;
}

UrlContext AddressContext(const ServerRecord& server, const std::string& targetDir)
{
    UrlContext context;
    // Records that are not a ServerWithLogin leave mask, host and user default-constructed.
    if (const auto* login = dynamic_cast<const ServerWithLogin*>(&server)) {
        context.Mask = login->URLMask;
        context.Host = login->Hostname;
        context.User = login->Username;
    }
    context.TargetDir = targetDir;
    return context;
}

}  // namespace cobaltern
