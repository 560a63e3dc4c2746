#include "core/settings/Settings.h"

#include "core/i18n/Translation.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/IniFile.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/platform/Text.h"
#include "core/settings/ConfigLocation.h"
#include "core/settings/ContextMenuPlace.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/ValueText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

namespace {

constexpr const char* RegistryKey = "Software\\Cobaltern";
constexpr const char* DefaultURLMask = "http://$host$dir$file";

struct SettingDefault {
    const char* key;
    SettingValue value;
};

// The settings in the order they are registered and written, with their types and defaults.
const std::vector<SettingDefault>& Defaults()
{
    static const std::vector<SettingDefault> defaults = {
        {"Language", ""},
        {"DefaultServer", 0},
        {"DefaultTag", 0},
        {"AutoUpdate", true},
        {"LastAnnouncementRead", 0},
        {"Overwrite", 0},
        {"DirectoryCreation", 0},
        {"TransferType", 0},
        {"TransferTypeAsciiExtensions", "\".cgi\",\".pl\",\".sh\""},
        {"ThumbName", "$file_thumb$ext"},
        {"ThumbQuality", 90},
        {"ThumbDefaultAction", 0},
        {"ThumbWidth", 300},
        {"ThumbHeight", 200},
        {"ThumbInfo", true},
        {"ThumbFrame", true},
        {"Log", false},
        {"Minimize", false},
        {"AutoClose", false},
        {"AutoCloseCopy", false},
        {"KeepOpen", false},
        {"RememberWindowPositions", true},
        {"PassHash", ""},
        {"SimpleMenu", false},
        {"History", true},
        {"ParallelTransfers", 2},
    };
    return defaults;
}

std::optional<SettingValue::Type> RegisteredType(const std::string& key)
{
    for (const auto& d : Defaults())
        if (key == d.key) return d.value.GetType();
    return std::nullopt;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t ModificationTime(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<std::string> Attribute(pugi::xml_node element, const char* name)
{
    pugi::xml_attribute a = element.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

// The text of an element as its direct text children hold it.
std::string ElementText(pugi::xml_node element)
{
    std::string text;
    for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// The value of a setting element: nothing for an empty element, the text of one text child,
// an error for anything else (nested elements).
std::optional<std::string> SettingText(pugi::xml_node element)
{
    pugi::xml_node first = element.first_child();
    if (!first) return std::nullopt;
    if (first.next_sibling() || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata))
        throw Error(std::string("The setting \"") + element.name() + "\" does not hold a single text.");
    return std::string(first.value());
}

void WriteFolders(const FolderNode& node, pugi::xml_node element)
{
    if (node.Children)
        for (const auto& child : *node.Children) WriteFolders(*child, element.append_child("Folder"));
    if (!node.Name.empty()) element.append_attribute("Name") = node.Name.c_str();
}

// Makes a missing configuration directory: the user's configuration folder with its parents, as
// the base-directory rules ask; any other directory one level only (its parent must be there).
// Raises Error.
void MakeConfigDir(const std::string& dir)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return;
    std::vector<std::string> missing {dir};
    if (dir == XdgConfigHome() + "Cobaltern/")
        for (std::string up = WithoutSlash(dir); up.find('/') != std::string::npos && up.find('/') != up.rfind('/');) {
            up = up.substr(0, up.rfind('/'));
            if (stat(up.c_str(), &st) == 0) break;
            missing.push_back(up);
        }
    for (auto d = missing.rbegin(); d != missing.rend(); ++d)
        if (::mkdir(d->c_str(), 0700) != 0 && errno != EEXIST)
            throw Error("Cannot create the configuration directory \"" + *d + "\": " + std::strerror(errno));
}

}  // namespace

std::string DocumentText(const pugi::xml_document& doc)
{
    struct StringWriter : pugi::xml_writer {
        std::string data;
        void write(const void* bytes, size_t size) override { data.append(static_cast<const char*>(bytes), size); }
    } writer;
    doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.data;
}

// --- config.xml: folder trees ---

void ReadFolders(FolderNode& record, pugi::xml_node folders)
{
    struct Level {
        pugi::xml_node next;  // the next child to read at this level
        FolderNode* parent;    // the folder it goes into
        int depth;            // the parent's depth below the record
    };
    std::vector<Level> levels {{folders.first_child(), &record, 0}};
    while (!levels.empty()) {
        const pugi::xml_node node = levels.back().next;
        if (!node) {
            levels.pop_back();
            continue;
        }
        levels.back().next = node.next_sibling();
        if (node.type() != pugi::node_element) continue;
        FolderNode* parent = levels.back().parent;
        int depth = levels.back().depth;
        if (std::strcmp(node.name(), "Folder") == 0) {
            std::string name = Attribute(node, "Name").value_or(ElementText(node));
            // A name with "/" could not be told apart from a path: the folder and its subtree go.
            if (name.find('/') != std::string::npos) continue;
            if (depth == MaxFolderDepth)
                throw Error("The folders of a server are nested deeper than " + std::to_string(MaxFolderDepth) +
                            " levels.");
            auto folder = std::make_unique<FolderNode>();
            folder->Name = std::move(name);
            parent = parent->AddChild(std::move(folder));
            ++depth;
        }
        if (node.first_child()) levels.push_back({node.first_child(), parent, depth});
    }
}

// --- SettingValue ---

SettingValue SettingValue::Wide(std::string value)
{
    SettingValue v(std::move(value));
    v.type_ = WideText;
    return v;
}

std::string SettingValue::ToText() const
{
    if (auto* i = std::get_if<int32_t>(&value_)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&value_)) return BoolText(*b);
    return std::get<std::string>(value_);
}

int32_t SettingValue::AsInt() const
{
    if (auto* i = std::get_if<int32_t>(&value_)) return *i;
    if (auto* b = std::get_if<bool>(&value_)) return *b ? 1 : 0;
    return TextToInt(std::get<std::string>(value_));
}

bool SettingValue::AsBool() const
{
    if (auto* i = std::get_if<int32_t>(&value_)) return *i != 0;
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    return TextToBool(std::get<std::string>(value_));
}

SettingValue SettingValue::FromText(const std::string& text, Type type)
{
    switch (type) {
    case Integer: return TextToInt(text);
    case Boolean: return TextToBool(text);
    case WideText: return Wide(text);
    case Text: break;
    }
    return text;
}

// --- Settings ---

Settings::Settings(std::string configDirForThisRun, LogOwner logOwner)
    : configDirForThisRun_(std::move(configDirForThisRun)), logOwner_(logOwner)
{
    for (const auto& d : Defaults()) SetSetting(d.key, d.value);
    TempDir = PrivateTempDir();
    ReadRegistry();
    if (logOwner_ == LogOwner::Program) RotateLog();
    try {
        positions_ = std::make_unique<IniFile>(ConfigDir() + "positions.ini");
    } catch (const Error&) {
        positions_.reset();
    }
}

Settings::~Settings()
{
    if (!positions_ || !positionsChanged_) return;
    try {
        if (GetSetting("RememberWindowPositions").AsBool()) {
            const std::string& path = positions_->Path();
            MakeConfigDir(path.substr(0, path.rfind('/') + 1));
            positions_->Save(false);
        }
    } catch (const Error&) {
        // Window positions are a convenience: losing them must not disturb the exit.
    }
}

const std::vector<std::string>& Settings::SettingKeys()
{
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
        std::lock_guard lock(settingsMutex_);
        auto v = std::find_if(values_.begin(), values_.end(), [&](const auto& p) { return p.first == key; });
        if (v != values_.end()) text = v->second;
        auto t = std::find_if(types_.begin(), types_.end(), [&](const auto& p) { return p.first == key; });
        if (t == types_.end()) throw Error("Unknown config value. Please contact the author. [Code: " + key + "]");
        type = t->second;
    }
    // Wide text reads back as text.
    if (type == SettingValue::WideText) type = SettingValue::Text;
    return SettingValue::FromText(text, static_cast<SettingValue::Type>(type));
}

namespace {

const SettingValue& RegisteredDefault(const std::string& key)
{
    for (const auto& d : Defaults())
        if (key == d.key) return d.value;
    throw std::logic_error("not a registered setting: " + key);
}

// The setting converted by the getter, or its default converted when the stored text does not
// convert.
template <typename T>
T SettingOrDefault(const Settings& cfg, const std::string& key, T (SettingValue::*as)() const)
{
    const SettingValue& fallback = RegisteredDefault(key);
    try {
        return (cfg.GetSetting(key).*as)();
    } catch (const Error&) {
        return (fallback.*as)();
    }
}

}  // namespace

int32_t Settings::IntSetting(const std::string& key) const { return SettingOrDefault(*this, key, &SettingValue::AsInt); }

bool Settings::BoolSetting(const std::string& key) const { return SettingOrDefault(*this, key, &SettingValue::AsBool); }

std::string Settings::TextSetting(const std::string& key) const
{
    return SettingOrDefault(*this, key, &SettingValue::AsText);
}

void Settings::SetSetting(const std::string& key, const SettingValue& value)
{
    const std::string text = value.ToText();
    std::lock_guard lock(settingsMutex_);
    auto v = std::find_if(values_.begin(), values_.end(), [&](const auto& p) { return p.first == key; });
    if (v == values_.end())
        values_.emplace_back(key, text);
    else if (text.empty())
        values_.erase(v);
    else
        v->second = text;
    auto t = std::find_if(types_.begin(), types_.end(), [&](const auto& p) { return p.first == key; });
    if (t == types_.end())
        types_.emplace_back(key, value.GetType());
    else
        t->second = value.GetType();
}

Settings::SettingsSnapshot Settings::SnapshotSettings() const
{
    std::lock_guard lock(settingsMutex_);
    return {values_, types_};
}

void Settings::RestoreSettings(SettingsSnapshot snapshot)
{
    std::lock_guard lock(settingsMutex_);
    values_ = std::move(snapshot.values);
    types_ = std::move(snapshot.types);
}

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
    RegistryFile registry(*registryRoot_);
    write(registry);
    registry.Save();
}

std::string Settings::ConfigDir() const
{
    if (!configDirForThisRun_.empty()) return WithSlash(configDirForThisRun_);
    return ConfigLocation{ProgramDir, useAppData_, customConfigDir_, registryRoot_}.ConfigDir();
}

void Settings::SetUseAppData(bool flag)
{
    useAppData_ = flag;
    WriteRegistry([&](RegistryFile& r) { r.WriteInt(RegistryKey, "UseAppData", flag ? 1 : 0); });
}

void Settings::SetConfigDir(const std::string& dir)
{
    customConfigDir_ = WithoutSlash(dir);
    WriteRegistry([&](RegistryFile& r) { r.WriteString(RegistryKey, "ConfigDir", customConfigDir_); });
}

const char* Settings::VersionText() { return COBALTERN_VERSION; }

// --- server list ---

int32_t Settings::NextServerId()
{
    std::lock_guard lock(serversMutex_);
    return nextId_++;
}

int32_t Settings::AddServer(std::unique_ptr<ServerRecord> record, bool keepId)
{
    std::lock_guard lock(serversMutex_);
    if (!keepId) record->ID = nextId_++;
    const int32_t id = record->ID;
    servers_.Add(std::move(record));
    servers_.SortServers();
    return id;
}

std::unique_ptr<ServerRecord> Settings::RemoveServer(int32_t id, bool takeOut)
{
    std::lock_guard lock(serversMutex_);
    ServerRecord* record = FindByIdLocked(id);
    if (!record)
        throw Error(std::string("The server you are trying to remove is invalid! Please contact ") + SupportAddress);
    MarkDeleted(*record);
    if (!takeOut) return nullptr;
    return std::unique_ptr<ServerRecord>(static_cast<ServerRecord*>(servers_.Remove(record).release()));
}

ServerRecord* Settings::FindByIdLocked(int32_t id) const { return servers_.FindById(id); }

ServerRecord* Settings::FindById(int32_t id) const
{
    std::lock_guard lock(serversMutex_);
    return FindByIdLocked(id);
}

bool Settings::ServerValid(int32_t id) const
{
    if (id == -1) id = CurrentServerId;
    if (id == -1) return false;
    std::lock_guard lock(serversMutex_);
    const ServerRecord* record = FindByIdLocked(id);
    return record && !record->Deleted;
}

ServerRecord& Settings::CurrentServer() const
{
    const int32_t id = CurrentServerId;
    std::lock_guard lock(serversMutex_);
    if (ServerRecord* record = FindByIdLocked(id)) return *record;
    throw Error("Could not load server with ID = " + std::to_string(static_cast<uint32_t>(id)) + "!");
}

// --- master password ---

void Settings::MasterPasswordStep()
{
    const std::string hash = GetSetting("PassHash").AsText();
    if (hash.empty()) {
        LoginsEncrypted = false;
        LoginsLocked = false;
        return;
    }
    LoginsEncrypted = true;
    if (PasswordHash(MasterPassword) == hash) {
        LoginsLocked = false;
        return;
    }
    bool entered = false;
    if (MasterPassword.empty() && OnAskMasterPassword) {
        std::string shown;
        while (std::optional<std::string> answer = OnAskMasterPassword(shown)) {
            if (PasswordHash(*answer) == hash) {
                MasterPassword = *answer;
                entered = true;
                break;
            }
            ShowMessageBox(Tr("Wrong password, please try again."), mb::ErrorBox, mb::Ok);
            shown = *answer;
        }
    }
    LoginsLocked = !entered;
}

void Settings::SetMasterPassword(const std::string& password)
{
    MasterPassword = password;
    SetSetting("PassHash", PasswordHash(password));
    LoginsEncrypted = true;
    LoginsLocked = false;
}

void Settings::DropMasterPassword()
{
    MasterPassword.clear();
    SetSetting("PassHash", std::string());
    LoginsEncrypted = false;
    LoginsLocked = false;
}

// --- program log ---

void Settings::SaveLog(const LogLines& lines) const
{
    try {
        if (!GetSetting("Log").AsBool()) return;
    } catch (const Error&) {
        return;
    }
    // One writer at a time, each writing what the list holds when its turn comes, so that the
    // last write is never an older snapshot.
    std::lock_guard lock(logMutex_);
    std::string data;
    for (const std::string& line : lines.Snapshot()) data += WideToAnsi(line) + "\r\n";
    const std::string path = LogFilePath();
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return;
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd.Get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string Settings::LogFilePath() const
{
    return TempDir + (logOwner_ == LogOwner::Program ? "_log.txt" : "_cli_log.txt");
}

void Settings::RotateLog() const
{
    ::unlink((TempDir + "_log_old.txt").c_str());
    ::rename((TempDir + "_log.txt").c_str(), (TempDir + "_log_old.txt").c_str());
}

// --- window positions ---

std::optional<int> Settings::WindowPositionValue(const std::string& section, const std::string& key) const
{
    if (!positions_) return std::nullopt;
    auto value = positions_->ReadInt(section, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

void Settings::SetWindowPositionValue(const std::string& section, const std::string& key, int value)
{
    if (!positions_) return;
    positions_->WriteInt(section, key, value);
    positionsChanged_ = true;
}

// --- config.xml ---

bool Settings::LoadConfig(bool force)
{
    std::string dir = ConfigDir();
    if (!FileExists(dir + "config.xml")) {
        dir = WithSlash(ProgramDir);
        if (!FileExists(dir + "config.xml")) return false;
    }
    const std::string path = dir + "config.xml";
    const int64_t age = ModificationTime(path);
    if (!force && configFileAge_ && age <= *configFileAge_) return false;
    // Raises when the file cannot be read at all, before anything changes.
    const std::string text = ReadWholeFile(path);

    {
        std::lock_guard lock(serversMutex_);
        servers_.Clear();
        nextId_ = 1;
    }
    try {
        pugi::xml_document doc;
        pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
        if (!parsed)
            throw Error(std::string("XML error at byte ") + std::to_string(parsed.offset) + ": " + parsed.description());
        // The root element: an XML declaration or a comment before it is looked past.
        pugi::xml_node root = doc.document_element();
        if (!root) throw Error("The file holds no XML element.");

        for (pugi::xml_node child : root.child("Settings").children()) {
            std::string name = child.type() == pugi::node_element ? child.name() : "";
            if (name.empty()) continue;
            std::optional<std::string> value = SettingText(child);
            if (!value) continue;
            if (name == "ThumbRahmen") name = "ThumbFrame";
            if (name == "PH") name = "PassHash";
            std::optional<SettingValue::Type> type = RegisteredType(name);
            if (!type) {
                std::lock_guard lock(settingsMutex_);
                auto t = std::find_if(types_.begin(), types_.end(), [&](const auto& p) { return p.first == name; });
                if (t != types_.end()) type = static_cast<SettingValue::Type>(t->second);
            }
            if (type) SetSetting(name, SettingValue::FromText(*value, *type));
        }
        MasterPasswordStep();
        ReadServers(root);
    } catch (const std::exception& e) {
        std::string message = Format(Tr("The configuration file contains errors. Reverting back to defaults.\r\n\r\n"
                                        "If you did not edit this file manually, please contact %s"),
                                     {SupportAddress}) +
                              "\r\n\r\n" + path + ": " + e.what();
        // Whatever is saved next replaces the file; keep the user's text so that nothing is lost.
        if (dir == ConfigDir()) {
            try {
                WriteFileAtomic(path + ".broken", text, 0600);
                message += Format(Tr("\r\n\r\nA copy of the file was kept as %s"), {path + ".broken"});
            } catch (const Error&) {
            }
        }
        ShowMessageBox(message, mb::ErrorBox, mb::Ok);
    }

    int32_t defaultServer = -1;
    try {
        defaultServer = GetSetting("DefaultServer").AsInt();
    } catch (const Error&) {
    }
    if (defaultServer == -1 || !ServerValid(defaultServer)) {
        defaultServer = 1;
        SetSetting("DefaultServer", defaultServer);
    }
    CurrentServerId = defaultServer;
    configFileAge_ = age;
    return true;
}

void Settings::ReadServers(pugi::xml_node element)
{
    pugi::xml_node servers = element.child("Servers");
    if (!servers || !servers.first_child()) return;
    LoginCipher cipher(MasterPassword);
    int position = -1;
    for (pugi::xml_node child : servers.children()) {
        ++position;
        if (std::unique_ptr<ServerRecord> record = ReadServerElement(child, cipher, position))
            AddServer(std::move(record), false);
    }
}

std::vector<std::unique_ptr<ServerRecord>> Settings::ReadServerRecords(pugi::xml_node element) const
{
    std::vector<std::unique_ptr<ServerRecord>> records;
    pugi::xml_node servers = element.child("Servers");
    LoginCipher cipher(MasterPassword);
    int position = -1;
    for (pugi::xml_node child : servers.children()) {
        ++position;
        if (std::unique_ptr<ServerRecord> record = ReadServerElement(child, cipher, position))
            records.push_back(std::move(record));
    }
    return records;
}

std::unique_ptr<ServerRecord> Settings::ReadServerElement(pugi::xml_node child, LoginCipher& cipher, int position) const
{
    if (child.type() != pugi::node_element || std::strcmp(child.name(), "Server") != 0) return nullptr;

    // "Type" is an older name of "Protocol"; it chooses the kind only when "Protocol" is
    // missing, so that a record's class and number always agree.
    std::string protocolText = Attribute(child, "Protocol").value_or(Attribute(child, "Type").value_or("0"));
    std::unique_ptr<ServerRecord> record = CreateServer(ServerKindOf(TextToInt(protocolText)));
    auto* withLogin = dynamic_cast<ServerWithLogin*>(record.get());

    std::optional<std::string> username = Attribute(child, "Username");
    std::optional<std::string> password = Attribute(child, "Password");
    if (withLogin) {
        if (LoginsLocked) {
            withLogin->StoredU = Attribute(child, "U").value_or("");
            withLogin->StoredP = Attribute(child, "P").value_or("");
        } else {
            try {
                if (auto u = Attribute(child, "U"); u && !u->empty()) username = DecryptLogin(cipher, *u);
                if (auto p = Attribute(child, "P"); p && !p->empty()) password = DecryptLogin(cipher, *p);
            } catch (const Error& e) {
                ShowMessageBox(Format(Tr("Unexpected error while decrypting login information for server #%d, "
                                         "%s:\r\n%s\r\n\r\nUsernames and passwords not loaded.\r\n\r\nPlease "
                                         "contact %s"),
                                      {std::to_string(position), Attribute(child, "Description").value_or(""),
                                       e.what(), SupportAddress}),
                               mb::ErrorBox, mb::Ok);
            }
        }
    }

    if (child.attribute("Deleted")) {
        MarkDeleted(*record);
    } else {
        if (auto v = Attribute(child, "AutoSort")) record->AutoSort = ParseCommaText(*v);
        if (withLogin) {
            if (auto v = Attribute(child, "Hostname")) withLogin->Hostname = *v;
            if (username) withLogin->Username = *username;
            if (password) withLogin->Password = *password;
            if (auto v = Attribute(child, "RootDir")) record->RootDir = *v;
            if (auto v = Attribute(child, "DefaultDir")) record->DefaultDir = *v;
            if (auto v = Attribute(child, "Port")) withLogin->Port = TextToInt(*v);
            if (auto v = Attribute(child, "URLMask")) record->URLMask = *v;
        }
        if (auto* ftp = dynamic_cast<FtpServer*>(record.get())) {
            if (auto v = Attribute(child, "Passive")) ftp->UsePassiveMode = TextToBool(*v);
            if (auto v = Attribute(child, "UsePassiveMode")) ftp->UsePassiveMode = TextToBool(*v);
            if (auto v = Attribute(child, "UseTLS")) ftp->UseTLS = TextToByte(*v);
            if (auto v = Attribute(child, "ProxyHost")) ftp->ProxyHost = *v;
            if (auto v = Attribute(child, "ProxyPort")) ftp->ProxyPort = TextToInt(*v);
            if (auto v = Attribute(child, "ProxyType")) ftp->ProxyType = TextToByte(*v);
            if (auto v = Attribute(child, "ProxyUsername")) ftp->ProxyUsername = *v;
            if (auto v = Attribute(child, "ProxyPassword")) ftp->ProxyPassword = *v;
        }
        if (auto* sftp = dynamic_cast<SftpServer*>(record.get())) {
            if (auto v = Attribute(child, "KeyFile")) sftp->KeyFile = *v;
        }
        if (auto* http = dynamic_cast<FormServer*>(record.get())) {
            if (auto v = Attribute(child, "ActionURL")) http->ActionURL = *v;
            if (auto v = Attribute(child, "FormFieldFile")) http->FormFieldFile = *v;
            if (auto v = Attribute(child, "AdditionalFormFields")) http->AdditionalFormFields = ParseCommaText(*v);
            if (auto v = Attribute(child, "FileURLRegex")) http->FileURLRegex = *v;
            if (auto v = Attribute(child, "FileURLMatchPos")) http->FileURLMatchPos = TextToInt(*v);
        }
        if (withLogin) {
            if (pugi::xml_node folders = child.child("Folders")) ReadFolders(*record, folders);
        }
        if (auto v = Attribute(child, "Description"))
            record->Description = *v;
        else if (auto n = Attribute(child, "Name"))
            record->Description = *n;
    }
    return record;
}

bool Settings::WritesStoredLogins(bool clearLogins, bool encryptLogins, bool includeLogins) const
{
    return includeLogins && !encryptLogins && !clearLogins && LoginsLocked;
}

std::vector<const ServerRecord*> Settings::ServersToWrite(const FolderNodeList& list, bool storedLogins)
{
    std::vector<const ServerRecord*> out;
    for (const auto& item : list) {
        const auto& server = static_cast<const ServerRecord&>(*item);
        if (!server.Deleted) {
            out.push_back(&server);
        } else if (storedLogins) {
            // The stored values can only be copied, not encrypted anew, and each one decrypts only
            // behind the cipher bytes that preceded it in the file: a placeholder that carried
            // values keeps its place.
            auto* withLogin = dynamic_cast<const ServerWithLogin*>(&server);
            if (withLogin && (!withLogin->StoredU.empty() || !withLogin->StoredP.empty())) out.push_back(&server);
        }
    }
    // Ids follow the order of the file the records were read from, and records added since come
    // after them: writing in id order keeps the stored values in the order they were encrypted.
    if (storedLogins)
        std::stable_sort(out.begin(), out.end(), [](const ServerRecord* a, const ServerRecord* b) { return a->ID < b->ID; });
    return out;
}

void Settings::WriteServers(pugi::xml_node element, const FolderNodeList& list, bool clearLogins, bool encryptLogins,
                        bool includeLogins)
{
    pugi::xml_node servers = element.append_child("Servers");
    LoginCipher cipher(MasterPassword);
    for (const ServerRecord* record : ServersToWrite(list, WritesStoredLogins(clearLogins, encryptLogins, includeLogins))) {
        const ServerRecord& server = *record;
        pugi::xml_node el = servers.append_child("Server");
        if (server.Deleted) {
            auto& withLogin = dynamic_cast<const ServerWithLogin&>(server);
            el.append_attribute("Protocol") = static_cast<int>(server.Kind);
            el.append_attribute("Deleted") = "True";
            el.append_attribute("U") = withLogin.StoredU.c_str();
            el.append_attribute("P") = withLogin.StoredP.c_str();
            continue;
        }
        el.append_attribute("Protocol") = static_cast<int>(server.Kind);
        el.append_attribute("Description") = server.Description.c_str();
        if (auto* http = dynamic_cast<const FormServer*>(&server)) {
            el.append_attribute("ActionURL") = http->ActionURL.c_str();
            el.append_attribute("FormFieldFile") = http->FormFieldFile.c_str();
            el.append_attribute("AdditionalFormFields") = CommaText(http->AdditionalFormFields).c_str();
            el.append_attribute("FileURLRegex") = http->FileURLRegex.c_str();
            el.append_attribute("FileURLMatchPos") = http->FileURLMatchPos;
        }
        auto* withLogin = dynamic_cast<const ServerWithLogin*>(&server);
        if (withLogin) {
            el.append_attribute("Hostname") = withLogin->Hostname.c_str();
            el.append_attribute("Port") = withLogin->Port;
            if (!server.RootDir.empty()) el.append_attribute("RootDir") = server.RootDir.c_str();
            if (!server.DefaultDir.empty()) el.append_attribute("DefaultDir") = server.DefaultDir.c_str();
            if (!server.AutoSort.empty()) el.append_attribute("AutoSort") = CommaText(server.AutoSort).c_str();
            if (server.URLMask != DefaultURLMask) el.append_attribute("URLMask") = server.URLMask.c_str();
            WriteFolders(server, el.append_child("Folders"));
        }
        if (auto* ftp = dynamic_cast<const FtpServer*>(&server)) {
            el.append_attribute("UsePassiveMode") = BoolText(ftp->UsePassiveMode);
            el.append_attribute("UseTLS") = static_cast<int>(ftp->UseTLS);
            el.append_attribute("ProxyType") = static_cast<int>(ftp->ProxyType);
            if (!ftp->ProxyHost.empty()) el.append_attribute("ProxyHost") = ftp->ProxyHost.c_str();
            if (ftp->ProxyPort > 0) el.append_attribute("ProxyPort") = ftp->ProxyPort;
            if (!ftp->ProxyUsername.empty()) el.append_attribute("ProxyUsername") = ftp->ProxyUsername.c_str();
            if (!ftp->ProxyPassword.empty()) el.append_attribute("ProxyPassword") = ftp->ProxyPassword.c_str();
        }
        if (auto* sftp = dynamic_cast<const SftpServer*>(&server)) {
            if (!sftp->KeyFile.empty()) el.append_attribute("KeyFile") = sftp->KeyFile.c_str();
        }
        if (withLogin && includeLogins) {
            if (encryptLogins) {
                el.append_attribute("U") = EncryptLogin(cipher, withLogin->Username).c_str();
                el.append_attribute("P") = EncryptLogin(cipher, withLogin->Password).c_str();
            } else if (clearLogins) {
                el.append_attribute("Username") = withLogin->Username.c_str();
                el.append_attribute("Password") = withLogin->Password.c_str();
            } else if (LoginsLocked) {
                el.append_attribute("U") = withLogin->StoredU.c_str();
                el.append_attribute("P") = withLogin->StoredP.c_str();
            }
        }
    }
}

bool Settings::SaveConfig()
{
    const std::string dir = ConfigDir();
    MakeConfigDir(dir);

    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Cobaltern");
    root.append_attribute("Version") = VersionText();
    pugi::xml_node settings = root.append_child("Settings");
    {
        std::lock_guard lock(settingsMutex_);
        for (const auto& [key, text] : values_) {
            pugi::xml_node setting = settings.append_child(key.c_str());
            if (!text.empty()) setting.text().set(text.c_str());
        }
    }
    WriteServers(root, servers_, false, !LoginsLocked, true);
    // Ids are not stored: the next load numbers the elements as written, which need not be the
    // numbering of this run. "DefaultServer" names the same server after the next load.
    {
        int32_t chosen = 0;
        try {
            chosen = GetSetting("DefaultServer").AsInt();
        } catch (const Error&) {
        }
        int32_t written = 0;
        const auto order = ServersToWrite(servers_, WritesStoredLogins(false, !LoginsLocked, true));
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i]->ID == chosen && !order[i]->Deleted) written = static_cast<int32_t>(i + 1);
        if (pugi::xml_node element = settings.child("DefaultServer")) element.text().set(written);
    }

    try {
        WriteFileAtomic(dir + "config.xml", DocumentText(doc), 0600);
    } catch (const Error& e) {
        ShowMessageBox(Format(Tr("Configuration can not be saved. Your configuration file or your configuration "
                                 "directory (%s) may not be writable."),
                              {dir}) +
                           "\r\n\r\n" + e.what(),
                       mb::ErrorBox, mb::Ok);
        return false;
    }
    return true;
}

}  // namespace cobaltern
