/*
 * Reads an export file into fresh server records and appends them to the live list. ReadImportFile
 * does all parsing before the list is touched. ImportServers then warns about logins a locked
 * store cannot keep, adds the records with new ids, and saves. It takes the added records out
 * again if the save fails or throws.
 */
#include "core/settings/ServerImport.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerExport.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <pugixml.hpp>

#include <cstring>

namespace cobaltern {

namespace {
// True when any record with login fields has a non-empty username or password; form servers fail
// the cast and are skipped.
bool CarriesLogins(const std::vector<std::unique_ptr<ServerRecord>>& records)
{
    for (const auto& record : records)
        if (auto* withLogin = dynamic_cast<const ServerWithLogin*>(record.get()))
            if (!withLogin->Username.empty() || !withLogin->Password.empty()) return true;
    return false;
}
}  // namespace

std::string ImportFailedMessage(const std::string& reason)
{
    std::string text = Tr(ImportFailedText);
    // Only the first %s is replaced; a translation without one comes back without the reason.
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, reason);
    return text;
}

std::vector<std::unique_ptr<ServerRecord>> ReadImportFile(const Settings& cfg, const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed)
        throw Error("XML error at byte " + std::to_string(parsed.offset) + ": " + parsed.description());
    // The root element, as config.xml's is found: a declaration or comment before it is looked past.
    const pugi::xml_node root = doc.document_element();
    if (!root || std::strcmp(root.name(), ExportRootName) != 0) throw Error(Tr(NotAServerFileText));
    for (pugi::xml_node server : root.child("Servers").children("Server")) {
        // Removed from the parsed tree, so ReadServerRecords never sees encrypted logins from the
        // file.
        server.remove_attribute("U");
        server.remove_attribute("P");
    }
    std::vector<std::unique_ptr<ServerRecord>> records = cfg.Xml().ReadServerRecords(root);
    // Deleted placeholders in the file are dropped here, so Added counts only live servers.
    std::erase_if(records, [](const auto& record) { return record->Deleted; });
    return records;
}

ImportResult ImportServers(Settings& cfg, const std::string& path)
{
    std::vector<std::unique_ptr<ServerRecord>> records = ReadImportFile(cfg, path);
    ImportResult result;
    if (cfg.Master().LoginsLocked && CarriesLogins(records) &&
        ShowMessageBox(Tr(ImportLoginsLockedText), mb::Warning, mb::Ok | mb::Cancel) != mb::IdOk)
        return result;

    std::vector<int32_t> added;
    // false makes the catalogue assign fresh ids, so ids stored in the file cannot clash with
    // existing ones.
    for (auto& record : records) added.push_back(cfg.Servers().Add(std::move(record), false));
    bool saved = false;
    try {
        saved = cfg.SaveConfig();
    } catch (...) {
        // Rolls back by marking each added record deleted and taking it out of the list; the
        // returned owner is discarded, then the exception goes on.
        for (int32_t id : added) cfg.Servers().Remove(id, true);
        throw;
    }
    // A save that reports false is rolled back the same way, but reported as NotSaved instead of
    // thrown.
    if (!saved) {
        for (int32_t id : added) cfg.Servers().Remove(id, true);
        result.Outcome = ImportOutcome::NotSaved;
        return result;
    }
    result.Outcome = ImportOutcome::Imported;
    result.Added = static_cast<int>(added.size());
    return result;
}

}  // namespace cobaltern
