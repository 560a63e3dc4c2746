#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}

namespace cobaltern {

class FolderNode;
class FolderNodeList;
class LoginCipher;
class ServerRecord;
class Settings;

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

// config.xml of a settings store: its settings and servers, read and written with the logins as
// the store's master password allows.
class ConfigXml {
public:
    explicit ConfigXml(Settings& settings) : settings_(settings) {}
    ConfigXml(const ConfigXml&) = delete;
    ConfigXml& operator=(const ConfigXml&) = delete;

    // Reads config.xml from ConfigDir, else ProgramDir, unless it is unchanged since the last
    // read and force is off. Returns whether it read a file. A file that does not parse or
    // convert shows the "contains errors" box and keeps what was read (a copy of a broken
    // ConfigDir file is kept as config.xml.broken first). Raises Error when the file exists
    // but cannot be read at all; nothing changes then.
    bool Load(bool force);
    // Writes settings and servers to ConfigDir/config.xml atomically (WriteFileAtomic: a new file
    // gets mode 0600, an existing one keeps its mode, a link is written through). "DefaultServer"
    // is written as the id its server gets when the file is read again. Where writing the file is
    // refused (read-only, unreadable, unwritable directory) shows the "can not be saved" box with
    // the system's reason, leaves the old file intact and returns false. Raises Error when a
    // missing ConfigDir cannot be created (the user's configuration folder with its parents, any
    // other one level).
    bool Save();

    // Appends the servers of the element's "Servers" child with new ids (list not emptied).
    void ReadServers(pugi::xml_node element);
    // The records the "Servers" child of the element holds, read as config.xml is read, without
    // touching the server list (ids not yet given). Raises Error at the first element that cannot
    // be read.
    std::vector<std::unique_ptr<ServerRecord>> ReadServerRecords(pugi::xml_node element) const;
    // Adds a "Servers" child to the element and writes the records that are not deleted. When it
    // copies the stored values of locked logins, it writes in id order (the order they were read)
    // and keeps deleted placeholders that carry stored values, so that every value still decrypts.
    void WriteServers(pugi::xml_node element, const FolderNodeList& list, bool clearLogins, bool encryptLogins,
                      bool includeLogins) const;

private:
    // The settings, the master-password check and the servers of a document; raises on a text
    // that does not parse or convert.
    void ReadDocument(const std::string& text);
    void ReadSettings(pugi::xml_node settings);
    // One child of "Servers" as a record; nothing for a child that is not a "Server" element.
    // position counts the children of "Servers" from 0 (the decryption message names it).
    std::unique_ptr<ServerRecord> ReadServerElement(pugi::xml_node child, LoginCipher& cipher, int position) const;
    // Shows the "contains errors" box for the file at dir, keeping a copy of a ConfigDir file.
    void ReportBrokenFile(const std::string& dir, const std::string& text, const char* reason) const;
    // Makes the current server the "DefaultServer" when it names a usable one, else the first.
    void ChooseCurrentServer();
    // Whether WriteServers copies the stored values of locked logins.
    bool WritesStoredLogins(bool clearLogins, bool encryptLogins, bool includeLogins) const;
    // Writes "DefaultServer" as the position its server is written at (0: none).
    void WriteDefaultServer(pugi::xml_node settings) const;

    Settings& settings_;
    // Modification time (ns) of the config.xml last read; none before the first read, so that
    // the first load reads even a file dated at the epoch.
    std::optional<int64_t> fileAge_;
};

}  // namespace cobaltern
