/*
 * Turns config.xml into the settings store and back: Load picks the file from ConfigDir or else
 * ProgramDir, empties the server list, then ReadDocument reads the settings, runs the
 * master-password check and reads the servers, and ChooseCurrentServer runs last even after an
 * error. Each server element becomes a record through ReadServerElement, with its logins decrypted
 * through one LoginCipher shared by every element of the file, or kept as stored values while the
 * logins are locked. Save rebuilds the whole document from a settings snapshot and the server
 * list, then writes it atomically. WriteServers and WriteDefaultServer both take their order from
 * ServersToWrite, so "DefaultServer" counts the same elements that are written.
 */
#include "core/settings/ConfigXml.h"

#include "core/i18n/Translation.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/settings/ConfigLocation.h"
#include "core/settings/LoginCipher.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "core/settings/ValueText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace cobaltern {

namespace {

// Written as "URLMask" only when a server's mask differs from this one.
constexpr const char* DefaultURLMask = "http://$host$dir$file";

// Only a non-directory counts, so a directory named config.xml makes Load look elsewhere.
bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Nanoseconds since the epoch, or 0 when stat fails; Load compares it with fileAge_ to skip a file
// it has already read.
int64_t ModificationTime(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Tells a missing attribute (nullopt) apart from one that is present but empty ("").
std::optional<std::string> Attribute(pugi::xml_node element, const char* name)
{
    pugi::xml_attribute a = element.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

// The text of an element as its direct text children hold it.
std::string ElementText(pugi::xml_node element)
{
    // Concatenates PCDATA and CDATA children only, skipping elements and comments; a folder name
    // falls back to this when it has no "Name" attribute.
    std::string text;
    for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// The value of a setting element: nothing for an empty element, the text of one text child,
// an error for anything else (nested elements).
std::optional<std::string> SettingText(pugi::xml_node element)
{
    // An empty element yields nullopt, and ReadSettings then leaves that setting as it was.
    pugi::xml_node first = element.first_child();
    if (!first) return std::nullopt;
    if (first.next_sibling() || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata))
        throw Error(std::string("The setting \"") + element.name() + "\" does not hold a single text.");
    return std::string(first.value());
}

// --- server elements ---

// The user name and password a server element holds in the clear, replaced by its encrypted
// ones where those decrypt.
struct Logins {
    // Start as the clear "Username"/"Password" attributes; ReadServerElement overwrites each with
    // its decrypted "U"/"P" value when that decrypts.
    std::optional<std::string> Username;
    std::optional<std::string> Password;
};

// Only the attributes that are present overwrite a field, so a missing one keeps the record's
// default.
void ReadLoginAttributes(pugi::xml_node child, ServerWithLogin& server, const Logins& logins)
{
    if (auto v = Attribute(child, "Hostname")) server.Hostname = *v;
    if (logins.Username) server.Username = *logins.Username;
    if (logins.Password) server.Password = *logins.Password;
    if (auto v = Attribute(child, "RootDir")) server.RootDir = *v;
    if (auto v = Attribute(child, "DefaultDir")) server.DefaultDir = *v;
    if (auto v = Attribute(child, "Port")) server.Port = TextToInt(*v);
    if (auto v = Attribute(child, "URLMask")) server.URLMask = *v;
}

void ReadFtpAttributes(pugi::xml_node child, FtpServer& ftp)
{
    // "UsePassiveMode" is read after the older "Passive", so it wins when an element carries both.
    if (auto v = Attribute(child, "Passive")) ftp.UsePassiveMode = TextToBool(*v);
    if (auto v = Attribute(child, "UsePassiveMode")) ftp.UsePassiveMode = TextToBool(*v);
    if (auto v = Attribute(child, "UseTLS")) ftp.UseTLS = TextToByte(*v);
    if (auto v = Attribute(child, "ProxyHost")) ftp.ProxyHost = *v;
    if (auto v = Attribute(child, "ProxyPort")) ftp.ProxyPort = TextToInt(*v);
    if (auto v = Attribute(child, "ProxyType")) ftp.ProxyType = TextToByte(*v);
    if (auto v = Attribute(child, "ProxyUsername")) ftp.ProxyUsername = *v;
    if (auto v = Attribute(child, "ProxyPassword")) ftp.ProxyPassword = *v;
}

void ReadFormAttributes(pugi::xml_node child, FormServer& http)
{
    if (auto v = Attribute(child, "ActionURL")) http.ActionURL = *v;
    if (auto v = Attribute(child, "FormFieldFile")) http.FormFieldFile = *v;
    if (auto v = Attribute(child, "AdditionalFormFields")) http.AdditionalFormFields = ParseCommaText(*v);
    if (auto v = Attribute(child, "FileURLRegex")) http.FileURLRegex = *v;
    if (auto v = Attribute(child, "FileURLMatchPos")) http.FileURLMatchPos = TextToInt(*v);
}

// The fields of a record that is not a deleted placeholder.
void ReadServerAttributes(pugi::xml_node child, ServerRecord& record, const Logins& logins)
{
    // Each dynamic_cast fills in only the fields of the classes the record actually belongs to, so
    // one element format serves every server kind.
    auto* withLogin = dynamic_cast<ServerWithLogin*>(&record);
    if (auto v = Attribute(child, "AutoSort")) record.AutoSort = ParseCommaText(*v);
    if (withLogin) ReadLoginAttributes(child, *withLogin, logins);
    if (auto* ftp = dynamic_cast<FtpServer*>(&record)) ReadFtpAttributes(child, *ftp);
    if (auto* sftp = dynamic_cast<SftpServer*>(&record)) {
        if (auto v = Attribute(child, "KeyFile")) sftp->KeyFile = *v;
    }
    if (auto* http = dynamic_cast<FormServer*>(&record)) ReadFormAttributes(child, *http);
    if (withLogin) {
        // Folders are read only for records with a login.
        if (pugi::xml_node folders = child.child("Folders")) ReadFolders(record, folders);
    }
    // "Description" takes precedence; "Name" is used only when it is missing.
    if (auto v = Attribute(child, "Description"))
        record.Description = *v;
    else if (auto n = Attribute(child, "Name"))
        record.Description = *n;
}

// Children are appended before the "Name" attribute. The record itself usually has no name, so its
// "Folders" element gets none. The recursion goes one call per level, and ReadFolders caps this at
// MaxFolderDepth.
void WriteFolders(const FolderNode& node, pugi::xml_node element)
{
    if (node.Children)
        for (const auto& child : *node.Children) WriteFolders(*child, element.append_child("Folder"));
    if (!node.Name.empty()) element.append_attribute("Name") = node.Name.c_str();
}

void WriteFormAttributes(pugi::xml_node el, const FormServer& http)
{
    el.append_attribute("ActionURL") = http.ActionURL.c_str();
    el.append_attribute("FormFieldFile") = http.FormFieldFile.c_str();
    el.append_attribute("AdditionalFormFields") = CommaText(http.AdditionalFormFields).c_str();
    el.append_attribute("FileURLRegex") = http.FileURLRegex.c_str();
    // The match position is written as a number, and ReadFormAttributes reads it back with
    // TextToInt.
    el.append_attribute("FileURLMatchPos") = http.FileURLMatchPos;
}

void WriteLoginAttributes(pugi::xml_node el, const ServerWithLogin& server)
{
    el.append_attribute("Hostname") = server.Hostname.c_str();
    el.append_attribute("Port") = server.Port;
    // Empty directories, an empty AutoSort and the default URL mask are left out, and the reader
    // keeps the record's defaults when they are missing.
    if (!server.RootDir.empty()) el.append_attribute("RootDir") = server.RootDir.c_str();
    if (!server.DefaultDir.empty()) el.append_attribute("DefaultDir") = server.DefaultDir.c_str();
    if (!server.AutoSort.empty()) el.append_attribute("AutoSort") = CommaText(server.AutoSort).c_str();
    if (server.URLMask != DefaultURLMask) el.append_attribute("URLMask") = server.URLMask.c_str();
    WriteFolders(server, el.append_child("Folders"));
}

void WriteFtpAttributes(pugi::xml_node el, const FtpServer& ftp)
{
    // Always written under the newer name "UsePassiveMode", never "Passive".
    el.append_attribute("UsePassiveMode") = BoolText(ftp.UsePassiveMode);
    el.append_attribute("UseTLS") = static_cast<int>(ftp.UseTLS);
    el.append_attribute("ProxyType") = static_cast<int>(ftp.ProxyType);
    if (!ftp.ProxyHost.empty()) el.append_attribute("ProxyHost") = ftp.ProxyHost.c_str();
    // A port of 0 or less is not written at all.
    if (ftp.ProxyPort > 0) el.append_attribute("ProxyPort") = ftp.ProxyPort;
    if (!ftp.ProxyUsername.empty()) el.append_attribute("ProxyUsername") = ftp.ProxyUsername.c_str();
    if (!ftp.ProxyPassword.empty()) el.append_attribute("ProxyPassword") = ftp.ProxyPassword.c_str();
}

// The attributes of a record that is not a deleted placeholder, logins left out.
void WriteServerAttributes(pugi::xml_node el, const ServerRecord& server)
{
    // The numeric kind, which ReadServerElement turns back into the same class through
    // ServerKindOf and CreateServer.
    el.append_attribute("Protocol") = static_cast<int>(server.Kind);
    el.append_attribute("Description") = server.Description.c_str();
    if (auto* http = dynamic_cast<const FormServer*>(&server)) WriteFormAttributes(el, *http);
    if (auto* withLogin = dynamic_cast<const ServerWithLogin*>(&server)) WriteLoginAttributes(el, *withLogin);
    if (auto* ftp = dynamic_cast<const FtpServer*>(&server)) WriteFtpAttributes(el, *ftp);
    if (auto* sftp = dynamic_cast<const SftpServer*>(&server)) {
        if (!sftp->KeyFile.empty()) el.append_attribute("KeyFile") = sftp->KeyFile.c_str();
    }
}

void WritePlaceholder(pugi::xml_node el, const ServerRecord& server)
{
    // The reference cast throws std::bad_cast for a record without a login. ServersToWrite passes
    // on a deleted record only when it is a ServerWithLogin, which keeps this cast from failing.
    auto& withLogin = dynamic_cast<const ServerWithLogin&>(server);
    // A placeholder holds only its kind, the deleted mark and the stored values copied as they
    // were read.
    el.append_attribute("Protocol") = static_cast<int>(server.Kind);
    el.append_attribute("Deleted") = "True";
    el.append_attribute("U") = withLogin.StoredU.c_str();
    el.append_attribute("P") = withLogin.StoredP.c_str();
}

// The records WriteServers writes, in the order it writes them.
std::vector<const ServerRecord*> ServersToWrite(const FolderNodeList& list, bool storedLogins)
{
    // Without stored logins, deleted records are dropped and the others stay in list order.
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
            // A deleted record with no stored values takes no part in the cipher stream, so it can
            // be dropped without harm.
            if (withLogin && (!withLogin->StoredU.empty() || !withLogin->StoredP.empty())) out.push_back(&server);
        }
    }
    // Ids follow the order of the file the records were read from, and records added since come
    // after them: writing in id order keeps the stored values in the order they were encrypted.
    if (storedLogins)
        std::stable_sort(out.begin(), out.end(), [](const ServerRecord* a, const ServerRecord* b) { return a->ID < b->ID; });
    // Example with stored logins: the list holds ids 3, 1 (deleted, with stored values) and 2.
    // Sorting gives 1, 2, 3, so the placeholder is written first, just where it was read.
    return out;
}

}  // namespace

// Collects pugixml's output in a string instead of a stream, so callers can write it atomically or
// compare it.
std::string DocumentText(const pugi::xml_document& doc)
{
    struct StringWriter : pugi::xml_writer {
        std::string data;
        void write(const void* bytes, size_t size) override { data.append(static_cast<const char*>(bytes), size); }
    } writer;
    doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.data;
}

// Uses an explicit stack of levels instead of recursion, so a deep tree costs heap rather than
// call depth.
void ReadFolders(FolderNode& record, pugi::xml_node folders)
{
    struct Level {
        pugi::xml_node next;  // the next child to read at this level
        FolderNode* parent;    // the folder it goes into
        int depth;            // the parent's depth below the record
    };
    // The record sits at depth 0; each "Folder" taken in adds one level, and other elements keep
    // their parent's depth.
    std::vector<Level> levels {{folders.first_child(), &record, 0}};
    while (!levels.empty()) {
        const pugi::xml_node node = levels.back().next;
        // This level has no more siblings, so reading goes back to the enclosing level.
        if (!node) {
            levels.pop_back();
            continue;
        }
        // The level moves to the next sibling before the node's children are pushed, so the node
        // is not visited twice when the walk returns to it.
        levels.back().next = node.next_sibling();
        // Text, comment and other non-element nodes are skipped, together with anything below
        // them.
        if (node.type() != pugi::node_element) continue;
        FolderNode* parent = levels.back().parent;
        int depth = levels.back().depth;
        if (std::strcmp(node.name(), "Folder") == 0) {
            std::string name = Attribute(node, "Name").value_or(ElementText(node));
            // A name with "/" could not be told apart from a path: the folder and its subtree go.
            if (name.find('/') != std::string::npos) continue;
            // Checked before adding a folder: with MaxFolderDepth 256, a folder at depth 256 would
            // be level 257.
            if (depth == MaxFolderDepth)
                throw Error("The folders of a server are nested deeper than " + std::to_string(MaxFolderDepth) +
                            " levels.");
            auto folder = std::make_unique<FolderNode>();
            folder->Name = std::move(name);
            // Later folders at this level and below go into the node that AddChild returns.
            parent = parent->AddChild(std::move(folder));
            ++depth;
        }
        // A non-"Folder" element pushes its children with the unchanged parent and depth, so the
        // folders inside it are read as if it were not there.
        if (node.first_child()) levels.push_back({node.first_child(), parent, depth});
    }
}

// --- reading ---

bool ConfigXml::Load(bool force)
{
    // The user's directory comes first; the ProgramDir copy is read only when ConfigDir has none.
    std::string dir = settings_.ConfigDir();
    if (!FileExists(dir + "config.xml")) {
        dir = WithSlash(settings_.ProgramDir);
        if (!FileExists(dir + "config.xml")) return false;
    }
    const std::string path = dir + "config.xml";
    const int64_t age = ModificationTime(path);
    // A time that has not moved forward means the file has already been read. The first load
    // always reads, because fileAge_ starts empty.
    if (!force && fileAge_ && age <= *fileAge_) return false;
    // Raises when the file cannot be read at all, before anything changes.
    const std::string text = ReadWholeFile(path);

    // Everything from here on changes the store; the list is emptied before reading, so a
    // half-read file leaves only what was read before the error.
    settings_.Servers().ClearForLoad();
    try {
        ReadDocument(text);
    } catch (const std::exception& e) {
        // A parse or conversion error becomes a message, not an exception. Load still counts the
        // file as read, and the age recorded below keeps a broken file from being reread until it
        // changes.
        ReportBrokenFile(dir, text, e.what());
    }
    // Runs even after an error, so the current id is always reset against the list that was
    // loaded.
    ChooseCurrentServer();
    fileAge_ = age;
    return true;
}

void ConfigXml::ReadDocument(const std::string& text)
{
    pugi::xml_document doc;
    // pugixml copies the buffer, so text may go away after the call.
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed)
        throw Error(std::string("XML error at byte ") + std::to_string(parsed.offset) + ": " + parsed.description());
    // The root element: an XML declaration or a comment before it is looked past.
    pugi::xml_node root = doc.document_element();
    if (!root) throw Error("The file holds no XML element.");

    ReadSettings(root.child("Settings"));
    // Runs after the settings and before the servers, because ReadServerElement reads
    // Master().LoginsLocked and the cipher is built from Master().Password.
    settings_.Master().Check();
    ReadServers(root);
}

void ConfigXml::ReadSettings(pugi::xml_node settings)
{
    for (pugi::xml_node child : settings.children()) {
        // Comments and other non-element children get an empty name and are skipped.
        std::string name = child.type() == pugi::node_element ? child.name() : "";
        if (name.empty()) continue;
        // Throws for a setting with nested elements, which makes the whole file count as broken.
        std::optional<std::string> value = SettingText(child);
        if (!value) continue;
        // Older setting names are mapped to the ones ReadSetting knows.
        if (name == "ThumbRahmen") name = "ThumbFrame";
        if (name == "PH") name = "PassHash";
        settings_.ReadSetting(name, *value);
    }
}

void ConfigXml::ReportBrokenFile(const std::string& dir, const std::string& text, const char* reason) const
{
    // The message names the exact file read, whether it came from ConfigDir or ProgramDir.
    const std::string path = dir + "config.xml";
    std::string message = Format(Tr("The configuration file contains errors. Reverting back to defaults.\r\n\r\n"
                                    "If you did not edit this file manually, please contact %s"),
                                 {SupportAddress}) +
                          "\r\n\r\n" + path + ": " + reason;
    // Whatever is saved next replaces the file; keep the user's text so that nothing is lost.
    if (dir == settings_.ConfigDir()) {
        // Only a ConfigDir file is copied, since Save writes only there and a ProgramDir file is
        // never overwritten. A failure to write the copy is swallowed, and the message then simply
        // lacks the line about the copy.
        try {
            WriteFileAtomic(path + ".broken", text, 0600);
            message += Format(Tr("\r\n\r\nA copy of the file was kept as %s"), {path + ".broken"});
        } catch (const Error&) {
        }
    }
    ShowMessageBox(message, mb::ErrorBox, mb::Ok);
}

void ConfigXml::ChooseCurrentServer()
{
    ServerCatalogue& servers = settings_.Servers();
    // Stays -1 when the setting cannot be read as a number, which then counts as unset.
    int32_t defaultServer = -1;
    try {
        defaultServer = settings_.GetSetting(setting::DefaultServer).AsInt();
    } catch (const Error&) {
    }
    if (defaultServer == -1 || !servers.Valid(defaultServer)) {
        // Falls back to id 1 without checking it, and stores that choice so the setting and
        // CurrentId agree.
        defaultServer = 1;
        settings_.Set(setting::DefaultServer, defaultServer);
    }
    servers.CurrentId = defaultServer;
}

void ConfigXml::ReadServers(pugi::xml_node element)
{
    pugi::xml_node servers = element.child("Servers");
    // An empty or missing "Servers" element returns before a cipher is built.
    if (!servers || !servers.first_child()) return;
    // One cipher for all elements, in document order: each stored value decrypts only after the
    // ones before it.
    LoginCipher cipher(settings_.Master().Password);
    int position = -1;
    for (pugi::xml_node child : servers.children()) {
        // position counts every child of "Servers", including ones that are not "Server" elements,
        // so it is an index among all the children.
        ++position;
        if (std::unique_ptr<ServerRecord> record = ReadServerElement(child, cipher, position))
            settings_.Servers().Add(std::move(record), false);
    }
}

std::vector<std::unique_ptr<ServerRecord>> ConfigXml::ReadServerRecords(pugi::xml_node element) const
{
    std::vector<std::unique_ptr<ServerRecord>> records;
    pugi::xml_node servers = element.child("Servers");
    // A fresh cipher from the same password, so this walk decrypts the same way ReadServers does.
    LoginCipher cipher(settings_.Master().Password);
    int position = -1;
    for (pugi::xml_node child : servers.children()) {
        ++position;
        if (std::unique_ptr<ServerRecord> record = ReadServerElement(child, cipher, position))
            records.push_back(std::move(record));
    }
    return records;
}

std::unique_ptr<ServerRecord> ConfigXml::ReadServerElement(pugi::xml_node child, LoginCipher& cipher,
                                                           int position) const
{
    // Other nodes give nullptr and take no position of their own in the result.
    if (child.type() != pugi::node_element || std::strcmp(child.name(), "Server") != 0) return nullptr;

    // "Type" is an older name of "Protocol"; it chooses the kind only when "Protocol" is
    // missing, so that a record's class and number always agree.
    std::string protocolText = Attribute(child, "Protocol").value_or(Attribute(child, "Type").value_or("0"));
    std::unique_ptr<ServerRecord> record = CreateServer(ServerKindOf(TextToInt(protocolText)));

    Logins logins {Attribute(child, "Username"), Attribute(child, "Password")};
    if (auto* withLogin = dynamic_cast<ServerWithLogin*>(record.get())) {
        // While locked, U and P are copied without decrypting, so WriteServers can write them back
        // unchanged.
        if (settings_.Master().LoginsLocked) {
            withLogin->StoredU = Attribute(child, "U").value_or("");
            withLogin->StoredP = Attribute(child, "P").value_or("");
        } else {
            try {
                // An empty "U" or "P" is skipped and leaves the clear value. It never reaches
                // DecryptLogin, so it does not advance the cipher.
                if (auto u = Attribute(child, "U"); u && !u->empty()) logins.Username = DecryptLogin(cipher, *u);
                if (auto p = Attribute(child, "P"); p && !p->empty()) logins.Password = DecryptLogin(cipher, *p);
            } catch (const Error& e) {
                // On failure the record is still read, with its clear logins and any username
                // decrypted before the failure.
                ShowMessageBox(Format(Tr("Unexpected error while decrypting login information for server #%d, "
                                         "%s:\r\n%s\r\n\r\nUsernames and passwords not loaded.\r\n\r\nPlease "
                                         "contact %s"),
                                      {std::to_string(position), Attribute(child, "Description").value_or(""),
                                       e.what(), SupportAddress}),
                               mb::ErrorBox, mb::Ok);
            }
        }
    }

    // The mere presence of "Deleted" marks the placeholder, whatever its value; its other
    // attributes are not read.
    if (child.attribute("Deleted"))
        MarkDeleted(*record);
    else
        ReadServerAttributes(child, *record, logins);
    return record;
}

// --- writing ---

bool ConfigXml::WritesStoredLogins(bool clearLogins, bool encryptLogins, bool includeLogins) const
{
    // Save passes encryptLogins as !LoginsLocked, so a locked store copies stored values and an
    // unlocked one encrypts anew.
    return includeLogins && !encryptLogins && !clearLogins && settings_.Master().LoginsLocked;
}

void ConfigXml::WriteServers(pugi::xml_node element, const FolderNodeList& list, bool clearLogins, bool encryptLogins,
                             bool includeLogins) const
{
    const MasterPassword& master = settings_.Master();
    pugi::xml_node servers = element.append_child("Servers");
    LoginCipher cipher(master.Password);
    // The order comes from ServersToWrite. WriteDefaultServer repeats that call with the same
    // flags as Save, so its count matches what is written here.
    for (const ServerRecord* record : ServersToWrite(list, WritesStoredLogins(clearLogins, encryptLogins, includeLogins))) {
        const ServerRecord& server = *record;
        pugi::xml_node el = servers.append_child("Server");
        // Placeholders are written as copies of their stored values, and only in the stored-values
        // mode.
        if (server.Deleted) {
            WritePlaceholder(el, server);
            continue;
        }
        WriteServerAttributes(el, server);
        auto* withLogin = dynamic_cast<const ServerWithLogin*>(&server);
        // Records without a login, and writes that leave logins out, end here with no login
        // attributes.
        if (!withLogin || !includeLogins) continue;
        // Encryption wins over clear text, which wins over stored values. When none applies, for
        // example unlocked with neither flag, no login attributes are written.
        if (encryptLogins) {
            // Every encrypted value advances the one cipher in write order, which is the order a
            // later load decrypts them in.
            el.append_attribute("U") = EncryptLogin(cipher, withLogin->Username).c_str();
            el.append_attribute("P") = EncryptLogin(cipher, withLogin->Password).c_str();
        } else if (clearLogins) {
            el.append_attribute("Username") = withLogin->Username.c_str();
            el.append_attribute("Password") = withLogin->Password.c_str();
        } else if (master.LoginsLocked) {
            el.append_attribute("U") = withLogin->StoredU.c_str();
            el.append_attribute("P") = withLogin->StoredP.c_str();
        }
    }
}

void ConfigXml::WriteDefaultServer(pugi::xml_node settings) const
{
    // Ids are not stored: the next load numbers the elements as written, which need not be the
    // numbering of this run. "DefaultServer" names the same server after the next load.
    int32_t chosen = 0;
    try {
        chosen = settings_.GetSetting(setting::DefaultServer).AsInt();
    } catch (const Error&) {
    }
    int32_t written = 0;
    const bool locked = settings_.Master().LoginsLocked;
    // The same flags Save passes to WriteServers (clear off, encrypt when unlocked, logins
    // included), so the order equals the written one.
    const auto order = ServersToWrite(settings_.Servers().List(), WritesStoredLogins(false, !locked, true));
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i]->ID == chosen && !order[i]->Deleted) written = static_cast<int32_t>(i + 1);
    // Only an element that is already there is changed; Save runs this after the snapshot has
    // written its settings.
    if (pugi::xml_node element = settings.child("DefaultServer")) element.text().set(written);
}

bool ConfigXml::Save()
{
    const std::string dir = settings_.ConfigDir();
    // Raises before anything is built when the directory cannot be made; this is the only Error
    // that leaves Save.
    MakeConfigDir(dir);

    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Cobaltern");
    root.append_attribute("Version") = Settings::VersionText();
    pugi::xml_node settings = root.append_child("Settings");
    for (const auto& [key, text] : settings_.SnapshotSettings().values) {
        pugi::xml_node setting = settings.append_child(key.c_str());
        // An empty value gives an empty element, which ReadSettings skips when the file is read
        // again.
        if (!text.empty()) setting.text().set(text.c_str());
    }
    WriteServers(root, settings_.Servers().List(), false, !settings_.Master().LoginsLocked, true);
    // Must come after the settings loop, because it only rewrites an existing "DefaultServer"
    // element.
    WriteDefaultServer(settings);

    try {
        // The whole text is built before writing, so a failure leaves the old file as it was.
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
