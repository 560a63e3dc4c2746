// cobaltern-cli servers [--json]: every server record with its fields and folder paths.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "cli/Json.h"
#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace cobaltern::cli {

namespace {

// One field of a record: its name and its value.
using Value = std::variant<std::string, int64_t, bool, std::vector<std::string>>;
// One named field as shown by both printers; the variant's alternative decides how each printer
// writes it.
struct Field {
    std::string name;
    Value value;
};

// The fields of a record in the order both forms show them. Passwords appear only as whether
// one is set.
std::vector<Field> FieldsOf(const ServerRecord& s)
{
    // Common fields come first, then the fields of each derived type. Each type is checked on its
    // own with dynamic_cast, so a record that derives from several types gets all of their groups.
    std::vector<Field> f = {{"ID", int64_t {s.ID}},
                            {"Protocol", static_cast<int64_t>(s.Kind)},
                            {"Deleted", s.Deleted},
                            {"Description", s.Description},
                            {"AutoSort", s.AutoSort},
                            {"DefaultDir", s.DefaultDir},
                            {"RootDir", s.RootDir},
                            {"URLMask", s.URLMask}};
    if (auto* w = dynamic_cast<const ServerWithLogin*>(&s)) {
        f.push_back({"Hostname", Value(w->Hostname)});
        f.push_back({"Port", Value(int64_t {w->Port})});
        f.push_back({"Username", Value(w->Username)});
        // Only whether a password is stored is reported; its text is not put into the fields.
        f.push_back({"PasswordSet", Value(!w->Password.empty())});
    }
    if (auto* ftp = dynamic_cast<const FtpServer*>(&s)) {
        f.push_back({"UsePassiveMode", Value(ftp->UsePassiveMode)});
        f.push_back({"UseTLS", Value(int64_t {ftp->UseTLS})});
        f.push_back({"ProxyHost", Value(ftp->ProxyHost)});
        f.push_back({"ProxyPort", Value(int64_t {ftp->ProxyPort})});
        f.push_back({"ProxyType", Value(int64_t {ftp->ProxyType})});
        f.push_back({"ProxyUsername", Value(ftp->ProxyUsername)});
        f.push_back({"ProxyPasswordSet", Value(!ftp->ProxyPassword.empty())});
    }
    // SFTP records add only their key file path.
    if (auto* sftp = dynamic_cast<const SftpServer*>(&s)) f.push_back({"KeyFile", Value(sftp->KeyFile)});
    if (auto* http = dynamic_cast<const FormServer*>(&s)) {
        f.push_back({"ActionURL", Value(http->ActionURL)});
        f.push_back({"FormFieldFile", Value(http->FormFieldFile)});
        f.push_back({"AdditionalFormFields", Value(http->AdditionalFormFields)});
        f.push_back({"FileURLRegex", Value(http->FileURLRegex)});
        f.push_back({"FileURLMatchPos", Value(int64_t {http->FileURLMatchPos})});
    }
    // Folders come last, as a list that the JSON form writes as an array and the plain form as
    // continuation lines.
    std::vector<std::string> folders;
    CollectPaths(s, folders);
    f.push_back({"Folders", std::move(folders)});
    return f;
}

// The readable protocol name for the header line of the plain form.
const char* KindName(ServerKind kind)
{
    switch (kind) {
    case ServerKind::Ftp: return "FTP";
    case ServerKind::Sftp: return "SFTP";
    case ServerKind::Form: return "HTTP upload form";
    }
    // Reached for a kind value outside the three named ones.
    return "?";
}

// Writes the login state, the current server id, every setting as text and every record, deleted
// ones included, as one JSON object on stdout.
void PrintJson(const Settings& cfg)
{
    JsonWriter json;
    json.BeginObject();
    json.Field("LoginsEncrypted", cfg.Master().LoginsEncrypted);
    json.Field("LoginsLocked", cfg.Master().LoginsLocked);
    json.Field("CurrentServerId", cfg.Servers().CurrentId.load());
    json.Key("Settings");
    json.BeginObject();
    // Settings are listed in the order of SettingKeys, each value converted with ToText.
    for (const auto& key : Settings::SettingKeys()) json.Field(key, cfg.GetSetting(key).ToText());
    json.EndObject();
    json.Key("Servers");
    json.BeginArray();
    for (const auto& item : cfg.Servers()) {
        json.BeginObject();
        // Each item is treated as a ServerRecord. The key is written first, so BeforeValue keeps
        // the value on the same line.
        for (const Field& f : FieldsOf(static_cast<const ServerRecord&>(*item))) {
            json.Key(f.name);
            // Dispatches on the held alternative at compile time; a string list becomes a nested
            // array.
            std::visit(
                [&json](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) json.String(v);
                    else if constexpr (std::is_same_v<T, int64_t>) json.Int(v);
                    else if constexpr (std::is_same_v<T, bool>) json.Bool(v);
                    else {
                        json.BeginArray();
                        for (const auto& line : v) json.String(line);
                        json.EndArray();
                    }
                },
                f.value);
        }
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
}

// Converts a field into the lines of the plain form: one line for a scalar, booleans as yes or no,
// and a list line by line, possibly with no lines at all.
std::vector<std::string> TextLines(const Value& value)
{
    return std::visit(
        [](const auto& v) -> std::vector<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return {v};
            else if constexpr (std::is_same_v<T, int64_t>) return {std::to_string(v)};
            else if constexpr (std::is_same_v<T, bool>) return {v ? "yes" : "no"};
            else return v;
        },
        value);
}

// A name column and a value column; continuation lines of a list stay in the value column.
void PrintRow(const std::string& indent, const std::string& name, const std::vector<std::string>& values)
{
    // An empty list still prints its padded name, so the field stays visible.
    if (values.empty()) {
        std::printf("%s%-28s\n", indent.c_str(), name.c_str());
        return;
    }
    // For example, Folders with two paths: the first line carries the name padded to 28 columns,
    // and the second has an empty name column.
    for (size_t i = 0; i < values.size(); ++i)
        std::printf("%s%-28s %s\n", indent.c_str(), i == 0 ? name.c_str() : "", values[i].c_str());
}

void PrintPlain(const Settings& cfg)
{
    // Picks one of three texts from the encrypted and locked flags, which are checked in that
    // order.
    std::printf("Logins: %s\n", !cfg.Master().LoginsEncrypted ? "encrypted without a master password"
                                : cfg.Master().LoginsLocked   ? "locked (master password not entered)"
                                                     : "unlocked with the master password");
    std::printf("Current server: %d\n\nSettings:\n", cfg.Servers().CurrentId.load());
    for (const auto& key : Settings::SettingKeys()) PrintRow("  ", key, {cfg.GetSetting(key).ToText()});
    // Every record follows, deleted placeholders included, each with a header line that gives its
    // id and kind.
    std::printf("\nServers: %d\n", cfg.Servers().Count());
    for (const auto& item : cfg.Servers()) {
        const auto& server = static_cast<const ServerRecord&>(*item);
        std::printf("\n  #%d %s%s\n", server.ID, KindName(server.Kind),
                    server.Deleted ? " (deleted placeholder)" : "");
        for (const Field& f : FieldsOf(server)) {
            // These three are already shown in the record's header line.
            if (f.name == "ID" || f.name == "Protocol" || f.name == "Deleted") continue;
            PrintRow("    ", f.name, TextLines(f.value));
        }
    }
}

}  // namespace

// Only --json is accepted; any other argument is a usage error, reported before the store is read.
int RunServers(const GlobalOptions& options, const std::vector<std::string>& args)
{
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json") {
            json = true;
        } else {
            std::fprintf(stderr, "cobaltern-cli servers: unknown argument \"%s\" (usage: servers [--json])\n",
                         a.c_str());
            return ExitUsage;
        }
    }
    try {
        auto cfg = LoadStore(options);
        json ? PrintJson(*cfg) : PrintPlain(*cfg);
    } catch (const Error& e) {
        return Fail(e.what());
    }
    return ExitOk;
}

}  // namespace cobaltern::cli
