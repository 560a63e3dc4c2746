#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/platform/Registry.h"
#include "core/settings/FolderNodeList.h"
#include "core/settings/LoginCipher.h"

namespace pugi {
class xml_document;
class xml_node;
}

namespace cobaltern {

class IniFile;
class LogLines;
class FolderNode;
class ServerRecord;

// The value of a setting with its type code: 3 integer, 8 wide text, 11 boolean, 256 text.
class SettingValue {
public:
    enum Type : int { Integer = 3, WideText = 8, Boolean = 11, Text = 256 };

    SettingValue(int32_t value) : type_(Integer), value_(value) {}
    SettingValue(bool value) : type_(Boolean), value_(value) {}
    SettingValue(std::string value) : type_(Text), value_(std::move(value)) {}
    SettingValue(const char* value) : SettingValue(std::string(value)) {}
    // A text stored as wide text (the language menu does so); it reads back like any text.
    static SettingValue Wide(std::string value);

    Type GetType() const { return type_; }
    // Decimal for an integer, "True" or "False" for a boolean, a text as it is.
    std::string ToText() const;
    // Conversions as readers of settings need them; a text that does not convert raises
    // ConvertError. Booleans accept "True"/"False" in any letter case or a number (non-zero true).
    int32_t AsInt() const;
    bool AsBool() const;
    std::string AsText() const { return ToText(); }

    // Converts a text form into a value of the given type; raises ConvertError.
    static SettingValue FromText(const std::string& text, Type type);

    bool operator==(const SettingValue& other) const = default;

private:
    Type type_;
    std::variant<int32_t, bool, std::string> value_;
};

// Folder trees nested deeper than this are refused as a configuration error: every walk over a
// tree (freeing and writing it included) goes down one call per level, so an unbounded depth
// would overflow the stack.
inline constexpr int MaxFolderDepth = 256;
// Reads the folder tree below a server's "Folders" element into the record, in document order:
// "Folder" elements become folders (one whose name holds "/" is dropped with everything inside
// it), other elements are looked through. Visits every node once, nesting costs no call depth;
// raises Error for a tree deeper than MaxFolderDepth. config.xml, export files and the extension
// read folders this way.
void ReadFolders(FolderNode& record, pugi::xml_node folders);

// The text of a document as config.xml and export files are written: UTF-8, no XML declaration
// (the root element is the first node), indented by two spaces.
std::string DocumentText(const pugi::xml_document& doc);

// The settings store: the 25 settings, the server list, the program's directories, the
// master-password state, the program log file and the window-position store.
//
// Threads: the main thread owns the store. Worker threads read settings and take the current
// server while the main thread may change a setting or a server list entry, so GetSetting,
// SetSetting and the server-list operations below take a lock. Records handed out stay the main
// thread's: it leaves a record alone (and does not reload) while a worker uses it.
class Settings {
public:
    // Whose log file the store writes: the window program's (_log.txt, whose previous run is moved
    // to _log_old.txt when the store is created), or the command line's own (_cli_log.txt, never
    // rotated), so that command-line calls leave the program's log alone.
    enum class LogOwner { Program, CommandLine };

    // configDirForThisRun: when not empty, the configuration directory for this run, used as a
    // custom configuration directory would be, without touching the registry (the CLI's
    // --config-dir). Raises Error when the temporary directory cannot be made.
    explicit Settings(std::string configDirForThisRun = {}, LogOwner logOwner = LogOwner::Program);
    // Writes the window positions (when remembered) and frees every server record.
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The 25 keys in the order they are registered and written.
    static const std::vector<std::string>& SettingKeys();

    // Raises "Unknown config value. Please contact the author. [Code: key]" for a key that is
    // not a setting, ConvertError when its text does not convert to its recorded type.
    SettingValue GetSetting(const std::string& key) const;
    // Stores the value as text and records its type; an empty text removes the key's value
    // line, so that it reads as empty text and is not written to config.xml.
    void SetSetting(const std::string& key, const SettingValue& value);
    // Every setting's text and type as they stand, to put back when a commit cannot be written.
    struct SettingsSnapshot {
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::pair<std::string, int>> types;
    };
    SettingsSnapshot SnapshotSettings() const;
    void RestoreSettings(SettingsSnapshot snapshot);
    // A registered setting as its type: the stored value, or the key's default when the stored
    // text does not convert. They never fail for the keys of SettingKeys; another key is a fault
    // of the caller and raises std::logic_error.
    int32_t IntSetting(const std::string& key) const;
    bool BoolSetting(const std::string& key) const;
    std::string TextSetting(const std::string& key) const;

    // --- config.xml ---
    // Reads config.xml from ConfigDir, else ProgramDir, unless it is unchanged since the last
    // read and force is off. Returns whether it read a file. A file that does not parse or
    // convert shows the "contains errors" box and keeps what was read (a copy of a broken
    // ConfigDir file is kept as config.xml.broken first). Raises Error when the file exists
    // but cannot be read at all; nothing changes then.
    bool LoadConfig(bool force);
    // Writes settings and servers to ConfigDir/config.xml atomically (WriteFileAtomic: a new file
    // gets mode 0600, an existing one keeps its mode, a link is written through). "DefaultServer"
    // is written as the id its server gets when the file is read again. Where writing the file is
    // refused (read-only, unreadable, unwritable directory) shows the "can not be saved" box with
    // the system's reason, leaves the old file intact and returns false. Raises Error when a
    // missing ConfigDir cannot be created (the user's configuration folder with its parents, any
    // other one level).
    bool SaveConfig();
    // Appends the servers of the element's "Servers" child with new ids (list not emptied).
    void ReadServers(pugi::xml_node element);
    // The records ReadServers would append, read as it reads them, without touching the list (ids
    // not yet given). Raises Error at the first element that cannot be read.
    std::vector<std::unique_ptr<ServerRecord>> ReadServerRecords(pugi::xml_node element) const;
    // Adds a "Servers" child to the element and writes the records that are not deleted. When it
    // copies the stored values of locked logins, it writes in id order (the order they were read)
    // and keeps deleted placeholders that carry stored values, so that every value still decrypts.
    void WriteServers(pugi::xml_node element, const FolderNodeList& list, bool clearLogins, bool encryptLogins,
                      bool includeLogins);
    // The program's version text, written as "Version" of the root element.
    static const char* VersionText();

    // --- places ---
    // The configuration directory, ending in "/": this run's directory when one was given, else
    // as ConfigLocation chooses it (with no registry entry: $XDG_CONFIG_HOME/Cobaltern/).
    // Computed at every call.
    std::string ConfigDir() const;
    bool UseAppData() const { return useAppData_; }
    const std::string& CustomConfigDir() const { return customConfigDir_; }
    // Store the choice and write it to the registry file where the product key was found; when it
    // was found nowhere, the key is made in the user's registry file, so that the next start and
    // the file-manager extension find config.xml where it was written. Raise Error when the
    // registry file cannot be written; the in-memory choice is already made then.
    void SetUseAppData(bool flag);
    void SetConfigDir(const std::string& dir);
    // Where the product key was found, if anywhere.
    std::optional<RegistryRoot> RegistryRootFound() const { return registryRoot_; }

    std::string ProgramDir;              // install directory, ending in "/"
    std::string TempDir;                 // the program's private temporary directory, ending in "/"
    bool ContextMenuRegistered = false;  // the file-manager extension module is installed

    // --- server list ---
    // The records sorted by description, deleted placeholders included. Main thread only.
    FolderNodeList& Servers() { return servers_; }
    const FolderNodeList& Servers() const { return servers_; }
    int32_t NextServerId();
    // Appends the record (giving it the next id unless keepId), sorts the list, returns the id.
    int32_t AddServer(std::unique_ptr<ServerRecord> record, bool keepId);
    // Turns the record into a deleted placeholder; with takeOut also takes it out of the list and
    // returns it. Raises "The server you are trying to remove is invalid! ..." for an unknown id.
    std::unique_ptr<ServerRecord> RemoveServer(int32_t id, bool takeOut);
    ServerRecord* FindById(int32_t id) const;
    // Whether the id (-1: CurrentServerId) names a listed record that is not deleted.
    bool ServerValid(int32_t id = -1) const;
    // The record of CurrentServerId; raises "Could not load server with ID = %u!" when none.
    ServerRecord& CurrentServer() const;
    std::atomic<int32_t> CurrentServerId{0};

    // --- master password ---
    std::string MasterPassword;  // of this run, in memory only; empty when none or not entered
    bool LoginsEncrypted = false;
    bool LoginsLocked = false;
    // Asks the user for the master password (the GUI shows MasterPasswordDialog in mode Enter with the given
    // text in the box); returns the entered text, or nothing when the user declined. Without it
    // nobody is asked and the logins stay locked.
    std::function<std::optional<std::string>(const std::string& shownText)> OnAskMasterPassword;
    // Checks MasterPassword against "PassHash", asking through OnAskMasterPassword when needed,
    // and sets LoginsEncrypted and LoginsLocked.
    void MasterPasswordStep();
    void SetMasterPassword(const std::string& password);
    void DropMasterPassword();

    // --- program log ---
    // When "Log" is on, writes the lines to LogFilePath() (CRLF line ends); never fails.
    // Safe to call from the upload worker and the main thread at once.
    void SaveLog(const LogLines& lines) const;
    // Deletes _log_old.txt and renames _log.txt to it; failures are ignored. Run at the creation
    // of the program's store.
    void RotateLog() const;
    // TempDir/_log.txt for the program, TempDir/_cli_log.txt for the command line.
    std::string LogFilePath() const;

    // --- window positions (positions.ini beside config.xml) ---
    bool HasWindowPositionStore() const { return positions_ != nullptr; }
    // A stored value of a section, if there is one.
    std::optional<int> WindowPositionValue(const std::string& section, const std::string& key) const;
    void SetWindowPositionValue(const std::string& section, const std::string& key, int value);

private:
    void ReadRegistry();
    void WriteRegistry(const std::function<void(RegistryFile&)>& write);
    // One child of "Servers" as a record; nothing for a child that is not a "Server" element.
    // position counts the children of "Servers" from 0 (the decryption message names it).
    std::unique_ptr<ServerRecord> ReadServerElement(pugi::xml_node child, LoginCipher& cipher, int position) const;
    ServerRecord* FindByIdLocked(int32_t id) const;
    // Whether WriteServers copies the stored values of locked logins.
    bool WritesStoredLogins(bool clearLogins, bool encryptLogins, bool includeLogins) const;
    // The records WriteServers writes, in the order it writes them.
    static std::vector<const ServerRecord*> ServersToWrite(const FolderNodeList& list, bool storedLogins);

    mutable std::mutex settingsMutex_;
    std::vector<std::pair<std::string, std::string>> values_;  // key, text form; in order
    std::vector<std::pair<std::string, int>> types_;           // key, type code
    mutable std::mutex serversMutex_;
    FolderNodeList servers_;
    int32_t nextId_ = 0;
    // Modification time (ns) of the config.xml last read; none before the first read, so that
    // the first load reads even a file dated at the epoch.
    std::optional<int64_t> configFileAge_;
    std::optional<RegistryRoot> registryRoot_;
    bool useAppData_ = false;
    std::string customConfigDir_;
    std::string configDirForThisRun_;
    LogOwner logOwner_;
    mutable std::mutex logMutex_;
    std::unique_ptr<IniFile> positions_;
    bool positionsChanged_ = false;
};

}  // namespace cobaltern
