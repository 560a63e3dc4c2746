#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/K_TnkOrdnerList.h"

namespace cobaltern {

class TnkServer;

// A node of a folder tree: a folder, or the folder part of a server record.
class TnkOrdner {
public:
    TnkOrdner();
    virtual ~TnkOrdner();
    TnkOrdner(const TnkOrdner&) = delete;
    TnkOrdner& operator=(const TnkOrdner&) = delete;

    std::string Name;                        // one path segment; empty for a server record
    std::unique_ptr<TnkOrdnerList> Children; // owned; absent after DropSubtree
    TnkOrdner* Parent = nullptr;             // not owned

    // Takes ownership; sets the child's parent.
    TnkOrdner* AddChild(std::unique_ptr<TnkOrdner> child);
    // A new folder that is a deep copy of the source, added as a child.
    TnkOrdner* AddCopyOf(const TnkOrdner& source);
    // Copies the name and parent reference, then replaces the children by deep copies of the source's.
    void AssignFolders(const TnkOrdner& source);
    int ChildCount() const;
    TnkOrdner* ChildAt(int index) const;
    TnkOrdner* FindChild(const std::string& name) const;
    TnkOrdner* FindPath(const std::string& path) const;
    std::string Path() const;
    // Takes the child out of the children without freeing it; the caller owns what is returned.
    std::unique_ptr<TnkOrdner> RemoveChild(TnkOrdner* child);
    // Raises "Invalid folder index!" for an index past the end.
    std::unique_ptr<TnkOrdner> RemoveChildAt(int index);
    // Frees every descendant and the children list. With detach, first takes this node out of
    // its parent's children and hands the ownership of this node to the caller.
    std::unique_ptr<TnkOrdner> DropSubtree(bool detach);
};

// Appends the internal path of every descendant of the node, depth first, pre-order.
void CollectPaths(const TnkOrdner& node, std::vector<std::string>& paths);

// Server record: the common part of every server kind.
class TnkServer : public TnkOrdner {
public:
    int32_t ID = -1;
    bool Deleted = false;
    uint8_t Protocol = 0;  // 0 FTP, 1 SFTP, 2 HTTP upload form
    std::string Description;
    std::vector<std::string> AutoSort;  // "ext=target directory"
    std::string DefaultDir;
    std::string RootDir;
    std::string URLMask = "http://$host$dir$file";

    virtual void Assign(const TnkServer& source);
};

// FTP and SFTP servers: host, port and login; the kinds that have folder trees.
class TnkServerWithLogin : public TnkServer {
public:
    std::string Username;
    std::string Password;
    std::string StoredU;  // encrypted values as read, kept only while the logins are locked
    std::string StoredP;
    std::string Hostname = "ftp.example.com";
    int32_t Port = 21;

    void Assign(const TnkServer& source) override;
};

class TnkServerFTP : public TnkServerWithLogin {
public:
    bool UsePassiveMode = true;
    uint8_t UseTLS = 0;  // 0 none, 1 implicit, 2 require TLS, 3 explicit
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    uint8_t ProxyType = 0;  // 0 none, 1 UserSite, 2 Site, 3 Open, 4 UserPass, 5 Transparent
    std::string ProxyUsername;
    std::string ProxyPassword;

    void Assign(const TnkServer& source) override;
};

class TnkServerSFTP : public TnkServerWithLogin {
public:
    std::string KeyFile;

    void Assign(const TnkServer& source) override;
};

class TnkServerHTTP : public TnkServer {
public:
    std::string ActionURL;
    std::string FormFieldFile;
    std::vector<std::string> AdditionalFormFields;  // "name=value"
    std::string FileURLRegex;
    int32_t FileURLMatchPos = 0;

    void Assign(const TnkServer& source) override;
};

// 0 FTP, 1 SFTP, 2 HTTP; any other number raises "Unknown server protocol!".
std::unique_ptr<TnkServer> CreateServer(int protocol);
std::unique_ptr<TnkServer> CloneServer(int protocol, const TnkServer& source);
// Turns the record into a deleted placeholder: its folder tree is dropped.
void MarkDeleted(TnkServer& server);

}  // namespace cobaltern
