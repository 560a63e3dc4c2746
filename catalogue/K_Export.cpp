/*
 * Prepares an export of servers. Servers not marked deleted are collected, the user is asked when
 * the logins are locked, the chosen servers are cloned into a separate list, and that list is
 * written as an XML document. ExportDocument clears proxy logins only in the clones, so the
 * configuration's own servers keep theirs.
 */
#include "catalogue/K_Export.h"

#include "catalogue/K_CFG.h"
#include "catalogue/K_Server.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"

#include <pugixml.hpp>

#include <algorithm>

namespace cobaltern {

std::vector<const TnkServer*> ExportableServers(const TCfg& cfg)
{
    std::vector<const TnkServer*> out;
    for (const auto& item : cfg.Servers()) {
        const auto& server = static_cast<const TnkServer&>(*item);
        if (!server.Deleted) out.push_back(&server);
    }
    return out;
}

std::optional<bool> ConfirmExportLogins(const TCfg& cfg, bool loginsRequested)
{
    // Logins not asked for, or not locked, pass through unchanged; when locked, OK gives false
    // (export without logins) and Cancel gives no value.
    if (!loginsRequested || !cfg.LoginsLocked) return loginsRequested;
    if (ShowMessageBox(Tr(ExportLoginsLockedText), mb::Warning, mb::Ok | mb::Cancel) != mb::IdOk) return std::nullopt;
    return false;
}

std::unique_ptr<TnkOrdnerList> ExportCopies(const TCfg& cfg, const std::vector<int32_t>& ids)
{
    auto copies = std::make_unique<TnkOrdnerList>();
    // Copies follow the order of the configuration, not of ids, and a duplicated id still gives
    // one copy.
    for (const TnkServer* server : ExportableServers(cfg))
        if (std::find(ids.begin(), ids.end(), server->ID) != ids.end())
            copies->Add(CloneServer(server->Protocol, *server));
    return copies;
}

std::string ExportDocument(TCfg& cfg, TnkOrdnerList& copies, bool includeLogins)
{
    // Here only the FTP proxy login is cleared; the other login fields depend on the includeLogins
    // flag passed to WriteServers.
    if (!includeLogins)
        for (const auto& item : copies)
            if (auto* ftp = dynamic_cast<TnkServerFTP*>(item.get())) {
                ftp->ProxyUsername.clear();
                ftp->ProxyPassword.clear();
            }
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(ExportRootName);
    root.append_attribute("Version") = TCfg::VersionText();
    cfg.WriteServers(root, copies, true, false, includeLogins);
    return DocumentText(doc);
}

void WriteExportFile(TCfg& cfg, TnkOrdnerList& copies, bool includeLogins, const std::string& path)
{
    // The file is created with mode 0600, readable by its owner only, because it may hold logins.
    WriteFileAtomic(path, ExportDocument(cfg, copies, includeLogins), 0600, false, false);
}

}  // namespace cobaltern
