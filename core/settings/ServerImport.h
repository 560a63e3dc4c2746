#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/Translation.h"

// Appending the servers of an export file to the server list, for the import window and the CLI.
namespace cobaltern {

class Settings;
class ServerRecord;

inline constexpr const char* NotAServerFileText = TrNoop("This does not seem to be a valid Cobaltern server file.");
inline constexpr const char* ImportFailedText = TrNoop("Cannot import this file: %s");
inline constexpr const char* ImportSuccessfulText = TrNoop("Import successful!");
inline constexpr const char* ImportLoginsLockedText =
    TrNoop("You have not entered your master password.\r\n\r\nThe usernames and passwords of the imported servers "
           "can be used until Cobaltern is closed, but they can not be saved. To keep them, cancel, use \"Load "
           "encrypted settings\" from the \"Tools\" menu and import the file again.");

// "Cannot import this file: %s" with the reason, translated.
std::string ImportFailedMessage(const std::string& reason);

// The servers of an export file, read as config.xml's servers are read, without touching the
// server list: the file must be XML whose root element is "CobalternExport" ("Version" is not
// checked). Only clear logins are taken: "U" and "P" were encrypted for another file and would
// decrypt to garbage here. Raises Error with the reason at the first fault, so that a bad file
// adds nothing at all.
std::vector<std::unique_ptr<ServerRecord>> ReadImportFile(const Settings& cfg, const std::string& path);

enum class ImportOutcome {
    Imported,  // appended and saved
    Declined,  // the user stopped at the locked-logins warning; nothing changed
    NotSaved,  // config.xml could not be written (its box was shown); nothing changed
};

struct ImportResult {
    ImportOutcome Outcome = ImportOutcome::Declined;
    int Added = 0;  // servers appended (deleted placeholders of the file are not)
};

// The import: reads the file, warns when it carries logins that a locked store cannot save (OK goes
// on, Cancel stops), appends its servers with new ids after the existing ones, and saves
// config.xml. Existing servers are never changed. All or nothing: a file that cannot be read, or a
// save that fails, leaves the server list as it was. Raises Error with the reason for a file that
// cannot be read (the caller shows ImportFailedMessage).
ImportResult ImportServers(Settings& cfg, const std::string& path);

}  // namespace cobaltern
