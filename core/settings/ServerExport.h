#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/Translation.h"
#include "core/settings/FolderNodeList.h"

// Writing a chosen set of servers to an export file, for the export window and the CLI.
namespace cobaltern {

class Settings;
class ServerRecord;

// The root element of an export file.
inline constexpr const char* ExportRootName = "CobalternExport";

inline constexpr const char* NoServersSelectedText = TrNoop("No servers selected.");
inline constexpr const char* ExportLoginsLockedText =
    TrNoop("You have not entered your master password.\r\n\r\nUsernames and Passwords can not be exported!");

// The records offered for export: every one that is not a deleted placeholder, in the order of
// the server list.
std::vector<const ServerRecord*> ExportableServers(const Settings& cfg);

// Whether the export goes on, and whether with the logins: logins asked for while they are locked
// show the warning (OK goes on without them, Cancel stops: nothing).
std::optional<bool> ConfirmExportLogins(const Settings& cfg, bool loginsRequested);

// Copies (CloneServer) of the listed records whose ids are given, in the order of the server list;
// deleted placeholders and unknown ids are left out.
std::unique_ptr<FolderNodeList> ExportCopies(const Settings& cfg, const std::vector<int32_t>& ids);

// The export document: "CobalternExport" with "Version" and the copies' "Servers", logins in the
// clear when included. Without logins the copies' proxy logins are cleared too, so that a file
// written without usernames and passwords holds none at all.
std::string ExportDocument(Settings& cfg, FolderNodeList& copies, bool includeLogins);

// Writes the copies to the file, replacing it atomically; the file is made readable by its owner
// only, whatever mode an earlier file had. Raises Error with the system's reason.
void WriteExportFile(Settings& cfg, FolderNodeList& copies, bool includeLogins, const std::string& path);

}  // namespace cobaltern
