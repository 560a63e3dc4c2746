#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/Registry.h"
#include "core/settings/ConfigXml.h"
#include "core/settings/MasterPassword.h"
#include "core/settings/ProgramLog.h"
#include "core/settings/ServerCatalogue.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingValue.h"
#include "core/settings/WindowPositionStore.h"

namespace cobaltern {

// The settings store: the settings and the program's directories, with the parts that hang
// on them: the server list, the master password, config.xml, the program log file and the
// window-position store.
//
// Threads: the main thread owns the store. Worker threads read settings while the main thread
// may change one, so GetSetting, SetSetting and the snapshots take a lock (the server list has
// a lock of its own).
class Settings {
public:
    // configDirForThisRun: when not empty, the configuration directory for this run, used as a
    // custom configuration directory would be, without touching the registry (the CLI's
    // --config-dir). Raises Error when the temporary directory cannot be made.
    explicit Settings(std::string configDirForThisRun = {}, ProgramLog::Owner logOwner = ProgramLog::Owner::Program);
    // Writes the window positions (when remembered) and frees every server record.
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The names of the settings in the order they are registered and written.
    static const std::vector<std::string>& SettingKeys();

    // A setting as its key's type: the stored value, or the key's default when the stored text
    // does not convert. They never fail for the keys of setting::; a key that is not registered
    // is a fault of the caller and raises std::logic_error.
    int32_t Get(IntKey key) const;
    bool Get(BoolKey key) const;
    std::string Get(TextKey key) const;
    // Stores a value of the key's type; a value of another type does not compile.
    void Set(IntKey key, int32_t value) { SetSetting(key.Name, value); }
    void Set(BoolKey key, bool value) { SetSetting(key.Name, value); }
    void Set(TextKey key, std::string value) { SetSetting(key.Name, std::move(value)); }
    void Set(TextKey key, const char* value) { SetSetting(key.Name, value); }
    template <typename T, typename V>
    void Set(SettingKey<T> key, V value) = delete;

    // A setting as it is stored, with its recorded type, for code that walks every setting by name
    // and where the stored form matters. Raises "Unknown config value. Please contact the author.
    // [Code: key]" for a name that is not a setting, ConvertError when its text does not convert
    // to its recorded type.
    SettingValue GetSetting(const std::string& key) const;
    template <typename T>
    SettingValue GetSetting(SettingKey<T> key) const { return GetSetting(std::string(key.Name)); }
    // Stores the value as text and records its type, whatever type the key has (a wide text);
    // an empty text removes the key's value line, so that it reads as empty text and is not
    // written to config.xml.
    void SetSetting(const std::string& key, const SettingValue& value);
    template <typename T>
    void SetSetting(SettingKey<T> key, const SettingValue& value) { SetSetting(std::string(key.Name), value); }
    // Stores a text read from config.xml as the key's type: its registered one, else the one
    // recorded for it; a key of neither is left alone. Raises ConvertError.
    void ReadSetting(const std::string& key, const std::string& text);
    // Every setting's text and type as they stand, to put back when a commit cannot be written.
    struct SettingsSnapshot {
        std::vector<std::pair<std::string, std::string>> values;  // key, text form; in order
        std::vector<std::pair<std::string, int>> types;           // key, type code
    };
    SettingsSnapshot SnapshotSettings() const;
    void RestoreSettings(SettingsSnapshot snapshot);

    // config.xml: see ConfigXml::Load and ConfigXml::Save.
    bool LoadConfig(bool force) { return xml_.Load(force); }
    bool SaveConfig() { return xml_.Save(); }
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

    // --- parts ---
    ServerCatalogue& Servers() { return servers_; }
    const ServerCatalogue& Servers() const { return servers_; }
    MasterPassword& Master() { return master_; }
    const MasterPassword& Master() const { return master_; }
    ConfigXml& Xml() { return xml_; }
    const ConfigXml& Xml() const { return xml_; }
    const ProgramLog& Log() const { return log_; }
    WindowPositionStore& Positions() { return positions_; }
    const WindowPositionStore& Positions() const { return positions_; }

private:
    void ReadRegistry();
    void WriteRegistry(const std::function<void(RegistryFile&)>& write);

    mutable std::mutex settingsMutex_;
    std::vector<std::pair<std::string, std::string>> values_;  // key, text form; in order
    std::vector<std::pair<std::string, int>> types_;           // key, type code
    std::optional<RegistryRoot> registryRoot_;
    bool useAppData_ = false;
    std::string customConfigDir_;
    std::string configDirForThisRun_;
    ServerCatalogue servers_;
    MasterPassword master_ {*this};
    ConfigXml xml_ {*this};
    ProgramLog log_;
    WindowPositionStore positions_;
};

}  // namespace cobaltern
