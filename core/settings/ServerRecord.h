#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/FolderNodeList.h"

namespace cobaltern {

class ServerRecord;

// A node of a folder tree: a folder, or the folder part of a server record.
class FolderNode {
public:
    FolderNode();
    virtual ~FolderNode();
    FolderNode(const FolderNode&) = delete;
    FolderNode& operator=(const FolderNode&) = delete;

    std::string Name;                        // one path segment; empty for a server record
    std::unique_ptr<FolderNodeList> Children; // owned; absent after DropSubtree
    FolderNode* Parent = nullptr;             // not owned

    // Takes ownership; sets the child's parent.
    FolderNode* AddChild(std::unique_ptr<FolderNode> child);
    // A new folder that is a deep copy of the source, added as a child.
    FolderNode* AddCopyOf(const FolderNode& source);
    // Copies the name and parent reference, then replaces the children by deep copies of the source's.
    void AssignFolders(const FolderNode& source);
    int ChildCount() const;
    FolderNode* ChildAt(int index) const;
    FolderNode* FindChild(const std::string& name) const;
    FolderNode* FindPath(const std::string& path) const;
    std::string Path() const;
    // Takes the child out of the children without freeing it; the caller owns what is returned.
    std::unique_ptr<FolderNode> RemoveChild(FolderNode* child);
    // Raises "Invalid folder index!" for an index past the end.
    std::unique_ptr<FolderNode> RemoveChildAt(int index);
    // Frees every descendant and the children list. With detach, first takes this node out of
    // its parent's children and hands the ownership of this node to the caller.
    std::unique_ptr<FolderNode> DropSubtree(bool detach);
};

// Appends the internal path of every descendant of the node, depth first, pre-order.
void CollectPaths(const FolderNode& node, std::vector<std::string>& paths);

// The kinds of server, numbered as config.xml's "Protocol" attribute stores them.
enum class ServerKind : uint8_t { Ftp = 0, Sftp = 1, Form = 2 };
// The kind a stored number names; any other number raises "Unknown server protocol!".
ServerKind ServerKindOf(int code);

// Server record: the common part of every server kind.
class ServerRecord : public FolderNode {
public:
    int32_t ID = -1;
    bool Deleted = false;
    ServerKind Kind = ServerKind::Ftp;
    std::string Description;
    std::vector<std::string> AutoSort;  // "ext=target directory"
    std::string DefaultDir;
    std::string RootDir;
    std::string URLMask = "http://$host$dir$file";

    virtual void Assign(const ServerRecord& source);
};

// FTP and SFTP servers: host, port and login; the kinds that have folder trees.
class ServerWithLogin : public ServerRecord {
public:
    std::string Username;
    std::string Password;
    std::string StoredU;  // encrypted values as read, kept only while the logins are locked
    std::string StoredP;
    std::string Hostname = "ftp.example.com";
    int32_t Port = 21;

    void Assign(const ServerRecord& source) override;
};

class FtpServer : public ServerWithLogin {
public:
    bool UsePassiveMode = true;
    uint8_t UseTLS = 0;  // 0 none, 1 implicit, 2 require TLS, 3 explicit
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    uint8_t ProxyType = 0;  // 0 none, 1 UserSite, 2 Site, 3 Open, 4 UserPass, 5 Transparent
    std::string ProxyUsername;
    std::string ProxyPassword;

    void Assign(const ServerRecord& source) override;
};

class SftpServer : public ServerWithLogin {
public:
    std::string KeyFile;

    void Assign(const ServerRecord& source) override;
};

class FormServer : public ServerRecord {
public:
    std::string ActionURL;
    std::string FormFieldFile;
    std::vector<std::string> AdditionalFormFields;  // "name=value"
    std::string FileURLRegex;
    int32_t FileURLMatchPos = 0;

    void Assign(const ServerRecord& source) override;
};

std::unique_ptr<ServerRecord> CreateServer(ServerKind kind);
std::unique_ptr<ServerRecord> CloneServer(ServerKind kind, const ServerRecord& source);
// Turns the record into a deleted placeholder: its folder tree is dropped.
void MarkDeleted(ServerRecord& server);

}  // namespace cobaltern
