/*
 * Keeps every setting as a text and a type code in two ordered key lists under one mutex, seeded
 * from a fixed table of defaults whose types come from the key constants. Typed getters convert
 * the stored text and fall back to the table's default when it does not convert. ReadSetting
 * converts texts from config.xml to the registered type. The constructor fills in the defaults
 * first, then reads the registry so that ConfigDir can resolve the directory where the
 * window-position file is opened; the directory setters write the user's choice back through a
 * registry file.
 */
#include "core/settings/Settings.h"

#include "core/platform/Error.h"
#include "core/platform/Paths.h"
#include "core/settings/ConfigLocation.h"
#include "core/settings/ContextMenuPlace.h"

#include <algorithm>
#include <stdexcept>

namespace cobaltern {

namespace {

constexpr const char* RegistryKey = "Software\\Cobaltern";

struct SettingDefault {
    const char* key;
    SettingValue value;
};

// A default of the key's type: the table below cannot give a setting another type than its key.
SettingDefault Default(IntKey key, int32_t value) { return {key.Name, value}; }
SettingDefault Default(BoolKey key, bool value) { return {key.Name, value}; }
SettingDefault Default(TextKey key, const char* value) { return {key.Name, value}; }
// Any other pairing of key and value is an exact match for this deleted template and so fails to
// compile: Default(setting::Log, 1) picks it over converting 1 to bool.
template <typename T, typename V>
SettingDefault Default(SettingKey<T> key, V value) = delete;

// The settings in the order they are registered and written, with their types and defaults.
const std::vector<SettingDefault>& Defaults()
{
    // Built once on first use. SettingKeys and the constructor both walk this list, so its order
    // is the order of registration and writing.
    static const std::vector<SettingDefault> defaults = {
        Default(setting::Language, ""),
        Default(setting::DefaultServer, 0),
        Default(setting::DefaultTag, 0),
        Default(setting::AutoUpdate, true),
        Default(setting::LastAnnouncementRead, 0),
        Default(setting::Overwrite, 0),
        Default(setting::DirectoryCreation, 0),
        Default(setting::TransferType, 0),
        Default(setting::TransferTypeAsciiExtensions, "\".cgi\",\".pl\",\".sh\""),
        Default(setting::ThumbName, "$file_thumb$ext"),
        Default(setting::ThumbQuality, 90),
        Default(setting::ThumbDefaultAction, 0),
        Default(setting::ThumbWidth, 300),
        Default(setting::ThumbHeight, 200),
        Default(setting::ThumbInfo, true),
        Default(setting::ThumbFrame, true),
        Default(setting::Log, false),
        Default(setting::Minimize, false),
        Default(setting::AutoClose, false),
        Default(setting::AutoCloseCopy, false),
        Default(setting::KeepOpen, false),
        Default(setting::RememberWindowPositions, true),
        Default(setting::PassHash, ""),
        Default(setting::SimpleMenu, false),
        Default(setting::History, true),
        Default(setting::ParallelTransfers, 2),
    };
    return defaults;
}

// A key that is not in the table has no registered type, so ReadSetting falls back to the type
// recorded at run time.
std::optional<SettingValue::Type> RegisteredType(const std::string& key)
{
    for (const auto& d : Defaults())
        if (key == d.key) return d.value.GetType();
    return std::nullopt;
}

const SettingValue& RegisteredDefault(const std::string& key)
{
    for (const auto& d : Defaults())
        if (key == d.key) return d.value;
    // An unregistered key here is the caller's fault rather than bad stored data, so it raises
    // logic_error instead of Error.
    throw std::logic_error("not a registered setting: " + key);
}

// The setting converted by the getter, or its default converted when the stored text does not
// convert.
template <typename T>
T SettingOrDefault(const Settings& cfg, const std::string& key, T (SettingValue::*as)() const)
{
    // Looked up before the try block so that an unregistered key's logic_error escapes instead of
    // being caught by the Error handler below.
    const SettingValue& fallback = RegisteredDefault(key);
    try {
        return (cfg.GetSetting(key).*as)();
    } catch (const Error&) {
        // The defaults were built with their key's type, so converting one with the key's own
        // getter gives the default value.
        return (fallback.*as)();
    }
}

template <typename Pairs>
auto FindKey(Pairs& pairs, const std::string& key)
{
    // Linear search by key over a vector of pairs, which keeps insertion order. The callers below
    // hold settingsMutex_ when they pass values_ or types_.
    return std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
}

}  // namespace

Settings::Settings(std::string configDirForThisRun, ProgramLog::Owner logOwner)
    : configDirForThisRun_(std::move(configDirForThisRun)), log_(*this, logOwner)
{
    // Every key is registered with its default and type before anything reads a setting, which
    // also puts values_ in table order.
    for (const auto& d : Defaults()) SetSetting(d.key, d.value);
    TempDir = PrivateTempDir();
    // Must run before positions_ is made, because ConfigDir depends on the program, AppData and
    // custom directories read here.
    ReadRegistry();
    // Only the program's own store rotates the log.
    if (logOwner == ProgramLog::Owner::Program) log_.Rotate();
    // Replaces the empty store made during member initialisation. If the file cannot be read,
    // positions_ is left without a store.
    positions_ = WindowPositionStore(ConfigDir() + "positions.ini");
}

Settings::~Settings()
{
    // If nothing was set since reading, there is no write, even when positions are remembered.
    if (!positions_.Changed()) return;
    try {
        if (GetSetting(setting::RememberWindowPositions).AsBool()) positions_.Save();
    } catch (const Error&) {
        // Window positions are a convenience: losing them must not disturb the exit.
    }
}

// --- settings ---

const std::vector<std::string>& Settings::SettingKeys()
{
    // Computed once from the table on the first call; later calls return the same vector.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& d : Defaults()) k.emplace_back(d.key);
        return k;
    }();
    return keys;
}

SettingValue Settings::GetSetting(const std::string& key) const
{
    std::string text;
    int type = 0;
    {
        // Text and type are copied under the lock and converted after it is released, so a
        // ConvertError is raised without holding the mutex.
        std::lock_guard lock(settingsMutex_);
        auto v = FindKey(values_, key);
        // A key with a type but no value line reads as empty text. That gives "" for a text
        // setting, and a ConvertError for an integer or boolean setting, since "" is not a number.
        if (v != values_.end()) text = v->second;
        auto t = FindKey(types_, key);
        if (t == types_.end()) throw Error("Unknown config value. Please contact the author. [Code: " + key + "]");
        type = t->second;
    }
    // Wide text reads back as text.
    if (type == SettingValue::WideText) type = SettingValue::Text;
    return SettingValue::FromText(text, static_cast<SettingValue::Type>(type));
}

int32_t Settings::Get(IntKey key) const { return SettingOrDefault(*this, key.Name, &SettingValue::AsInt); }

bool Settings::Get(BoolKey key) const { return SettingOrDefault(*this, key.Name, &SettingValue::AsBool); }

std::string Settings::Get(TextKey key) const { return SettingOrDefault(*this, key.Name, &SettingValue::AsText); }

void Settings::SetSetting(const std::string& key, const SettingValue& value)
{
    // Converted before the lock is taken, so the lock covers only the list updates.
    const std::string text = value.ToText();
    std::lock_guard lock(settingsMutex_);
    auto v = FindKey(values_, key);
    // A new key is appended even with empty text. An existing key given empty text loses its line,
    // and if it is set again later it is appended after the others.
    if (v == values_.end())
        values_.emplace_back(key, text);
    else if (text.empty())
        values_.erase(v);
    else
        v->second = text;
    // The type is recorded or overwritten on every call, so the last value's type wins; for
    // example, Wide turns a text key into WideText.
    auto t = FindKey(types_, key);
    if (t == types_.end())
        types_.emplace_back(key, value.GetType());
    else
        t->second = value.GetType();
}

void Settings::ReadSetting(const std::string& key, const std::string& text)
{
    // A registered key always converts to its table type, so config.xml cannot change its type.
    std::optional<SettingValue::Type> type = RegisteredType(key);
    if (!type) {
        // The lock is held only for the lookup and released before SetSetting, which takes the
        // same non-recursive mutex again.
        std::lock_guard lock(settingsMutex_);
        auto t = FindKey(types_, key);
        if (t != types_.end()) type = static_cast<SettingValue::Type>(t->second);
    }
    // A key that is neither registered nor recorded is dropped. A conversion failure raises before
    // anything is stored.
    if (type) SetSetting(key, SettingValue::FromText(text, *type));
}

Settings::SettingsSnapshot Settings::SnapshotSettings() const
{
    // Both lists are copied under one lock, so a snapshot never pairs values and types from
    // different moments.
    std::lock_guard lock(settingsMutex_);
    return {values_, types_};
}

void Settings::RestoreSettings(SettingsSnapshot snapshot)
{
    // Both lists are replaced wholesale, undoing every SetSetting since the snapshot, including
    // keys added after it.
    std::lock_guard lock(settingsMutex_);
    values_ = std::move(snapshot.values);
    types_ = std::move(snapshot.types);
}

const char* Settings::VersionText() { return COBALTERN_VERSION; }

// --- places ---

void Settings::ReadRegistry()
{
    const ConfigLocation location = ReadConfigLocation(ExecutableDir());
    ProgramDir = location.ProgramDir;
    useAppData_ = location.UseAppData;
    customConfigDir_ = location.CustomConfigDir;
    registryRoot_ = location.Root;
    ContextMenuRegistered = contextmenu::ContextMenuInstalled();
}

void Settings::WriteRegistry(const std::function<void(RegistryFile&)>& write)
{
    // Nothing installed or chosen yet: a choice the user makes must hold at the next start.
    if (!registryRoot_) registryRoot_ = RegistryRoot::CurrentUser;
    // From here on, RegistryRootFound reports CurrentUser for the rest of the run.
    RegistryFile registry(*registryRoot_);
    write(registry);
    // If Save raises, the setters' in-memory choice stays in place.
    registry.Save();
}

std::string Settings::ConfigDir() const
{
    // A directory given for this run overrides everything the registry said.
    if (!configDirForThisRun_.empty()) return WithSlash(configDirForThisRun_);
    // Rebuilt from the current fields at every call, so a setter's change shows at once.
    return ConfigLocation{ProgramDir, useAppData_, customConfigDir_, registryRoot_}.ConfigDir();
}

void Settings::SetUseAppData(bool flag)
{
    useAppData_ = flag;
    WriteRegistry([&](RegistryFile& r) { r.WriteInt(RegistryKey, "UseAppData", flag ? 1 : 0); });
}

void Settings::SetConfigDir(const std::string& dir)
{
    // Stored without a trailing slash, both in memory and in the registry file.
    customConfigDir_ = WithoutSlash(dir);
    WriteRegistry([&](RegistryFile& r) { r.WriteString(RegistryKey, "ConfigDir", customConfigDir_); });
}

}  // namespace cobaltern
