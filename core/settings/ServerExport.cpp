/*
 * Builds export files from the settings store's server list. It skips deleted placeholders and
 * clones the chosen records, so later changes such as stripping logins touch only the copies.
 * ConfirmExportLogins settles first whether logins go in; ExportCopies then makes the copies, and
 * ExportDocument or WriteExportFile serialises them.
 */
#include "core/settings/ServerExport.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <pugixml.hpp>

#include <algorithm>

namespace cobaltern {

std::vector<const ServerRecord*> ExportableServers(const Settings& cfg)
{
    std::vector<const ServerRecord*> out;
    for (const auto& item : cfg.Servers()) {
        // The cast treats each top-level entry of the server list as a ServerRecord.
        const auto& server = static_cast<const ServerRecord&>(*item);
        if (!server.Deleted) out.push_back(&server);
    }
    return out;
}

std::optional<bool> ConfirmExportLogins(const Settings& cfg, bool loginsRequested)
{
    // Returns the request unchanged when logins were not asked for or the store is unlocked; false
    // stays false with no box shown.
    if (!loginsRequested || !cfg.Master().LoginsLocked) return loginsRequested;
    if (ShowMessageBox(Tr(ExportLoginsLockedText), mb::Warning, mb::Ok | mb::Cancel) != mb::IdOk) return std::nullopt;
    return false;
}

std::unique_ptr<FolderNodeList> ExportCopies(const Settings& cfg, const std::vector<int32_t>& ids)
{
    auto copies = std::make_unique<FolderNodeList>();
    // Iterating the list rather than the ids keeps list order, drops ids with no exportable
    // record, and gives one copy even for a duplicated id.
    for (const ServerRecord* server : ExportableServers(cfg))
        if (std::find(ids.begin(), ids.end(), server->ID) != ids.end())
            copies->Add(CloneServer(server->Kind, *server));
    return copies;
}

std::string ExportDocument(Settings& cfg, FolderNodeList& copies, bool includeLogins)
{
    // Only the copies lose their proxy logins; the live records keep them.
    if (!includeLogins)
        for (const auto& item : copies)
            if (auto* ftp = dynamic_cast<FtpServer*>(item.get())) {
                ftp->ProxyUsername.clear();
                ftp->ProxyPassword.clear();
            }
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(ExportRootName);
    root.append_attribute("Version") = Settings::VersionText();
    cfg.Xml().WriteServers(root, copies, true, false, includeLogins);
    return DocumentText(doc);
}

void WriteExportFile(Settings& cfg, FolderNodeList& copies, bool includeLogins, const std::string& path)
{
    WriteFileAtomic(path, ExportDocument(cfg, copies, includeLogins), 0600, false, false);
}

}  // namespace cobaltern
