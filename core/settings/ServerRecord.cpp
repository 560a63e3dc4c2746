/*
 * Implements the folder tree that server records sit on, and the copying and creation of records
 * by kind. FolderNode owns its children through a FolderNodeList and points back to its parent
 * without owning it. Each Assign override calls its base first, then copies its own fields only
 * when the source is of the same subclass. CreateServer and CloneServer choose the subclass from
 * ServerKind. MarkDeleted turns a record into a placeholder by dropping its tree.
 */
#include "core/settings/ServerRecord.h"

#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Text.h"

namespace cobaltern {

// A node starts with an empty children list; the list is absent only after DropSubtree.
FolderNode::FolderNode() : Children(std::make_unique<FolderNodeList>()) {}

// detach is false here, so a node being destroyed does not reach into its parent's list.
FolderNode::~FolderNode() { DropSubtree(false); }

FolderNode* FolderNode::AddChild(std::unique_ptr<FolderNode> child)
{
    // Recreates the list when DropSubtree has removed it.
    if (!Children) Children = std::make_unique<FolderNodeList>();
    child->Parent = this;
    return Children->Add(std::move(child));
}

FolderNode* FolderNode::AddCopyOf(const FolderNode& source)
{
    auto folder = std::make_unique<FolderNode>();
    folder->AssignFolders(source);
    return AddChild(std::move(folder));
}

void FolderNode::AssignFolders(const FolderNode& source)
{
    if (&source == this) return;
    Name = source.Name;
    // AddCopyOf copies the source's Parent here, but its AddChild call then overwrites it with the
    // new parent.
    Parent = source.Parent;
    // Replacing the list frees any children this node had before.
    Children = std::make_unique<FolderNodeList>();
    if (!source.Children) return;
    for (const auto& child : *source.Children) AddCopyOf(*child);
}

int FolderNode::ChildCount() const { return Children ? Children->Count() : 0; }

FolderNode* FolderNode::ChildAt(int index) const
{
    if (index < 0 || index >= ChildCount()) return nullptr;
    return Children->At(index);
}

FolderNode* FolderNode::FindChild(const std::string& name) const
{
    if (!Children) return nullptr;
    // The wanted name goes through a round trip in the locale's encoding before comparing, so it
    // is matched in the form that conversion leaves.
    const std::string wanted = AnsiToWide(WideToAnsi(name));
    for (const auto& child : *Children)
        if (child->Name == wanted) return child.get();
    return nullptr;
}

FolderNode* FolderNode::FindPath(const std::string& path) const
{
    std::string rest = path;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return FindChild(rest);
    std::string head = rest.substr(0, slash);
    std::string tail = rest.substr(slash + 1);
    if (FolderNode* child = FindChild(head)) return child->FindPath(tail);
    // For "a/b/c" with no "a", the box reads "(a>b/c)"; a missing last segment instead returns
    // null with no box.
    ShowMessageBox("Error: Internal path not found (" + head + ">" + tail + ")", mb::ErrorBox, mb::Ok);
    return nullptr;
}

std::string FolderNode::Path() const
{
    // The root has no segment, so its child has the path "x" and that child's child "x/y".
    if (!Parent) return {};
    std::string path = Parent->Path();
    if (!path.empty()) path += '/';
    return path + Name;
}

std::unique_ptr<FolderNode> FolderNode::RemoveChild(FolderNode* child)
{
    // Null when the children list has been dropped.
    return Children ? Children->Remove(child) : nullptr;
}

std::unique_ptr<FolderNode> FolderNode::RemoveChildAt(int index)
{
    if (index < 0 || index >= ChildCount()) throw Error("Invalid folder index!");
    return Children->RemoveAt(index);
}

std::unique_ptr<FolderNode> FolderNode::DropSubtree(bool detach)
{
    std::unique_ptr<FolderNode> self;
    // Detaching hands this node's owner to the caller, so the parent's list no longer frees it.
    if (detach && Parent) self = Parent->RemoveChild(this);
    // Only the descendants are freed here; the node itself survives.
    Children.reset();
    return self;
}

void CollectPaths(const FolderNode& node, std::vector<std::string>& paths)
{
    if (!node.Children) return;
    for (const auto& child : *node.Children) {
        // Parent before its descendants, which gives pre-order.
        paths.push_back(child->Path());
        CollectPaths(*child, paths);
    }
}

void ServerRecord::Assign(const ServerRecord& source)
{
    if (&source == this) return;
    // A deleted source has no folder tree to copy, so the target keeps its current folders.
    if (!source.Deleted) AssignFolders(source);
    ID = source.ID;
    Deleted = source.Deleted;
    Description = source.Description;
    DefaultDir = source.DefaultDir;
    RootDir = source.RootDir;
    URLMask = source.URLMask;
    AutoSort = source.AutoSort;
}

void ServerWithLogin::Assign(const ServerRecord& source)
{
    ServerRecord::Assign(source);
    // Assigning a FormServer to an FtpServer copies only the common part; host, port and login
    // stay as they were.
    if (auto* s = dynamic_cast<const ServerWithLogin*>(&source); s && s != this) {
        Hostname = s->Hostname;
        Port = s->Port;
        Username = s->Username;
        Password = s->Password;
        // The encrypted values as read are copied too, so a clone of a locked record still holds
        // them.
        StoredU = s->StoredU;
        StoredP = s->StoredP;
    }
}

void FtpServer::Assign(const ServerRecord& source)
{
    ServerWithLogin::Assign(source);
    if (auto* s = dynamic_cast<const FtpServer*>(&source); s && s != this) {
        UsePassiveMode = s->UsePassiveMode;
        UseTLS = s->UseTLS;
        ProxyHost = s->ProxyHost;
        ProxyPort = s->ProxyPort;
        ProxyType = s->ProxyType;
        ProxyUsername = s->ProxyUsername;
        ProxyPassword = s->ProxyPassword;
    }
}

void SftpServer::Assign(const ServerRecord& source)
{
    ServerWithLogin::Assign(source);
    if (auto* s = dynamic_cast<const SftpServer*>(&source); s && s != this) KeyFile = s->KeyFile;
}

void FormServer::Assign(const ServerRecord& source)
{
    ServerRecord::Assign(source);
    if (auto* s = dynamic_cast<const FormServer*>(&source); s && s != this) {
        ActionURL = s->ActionURL;
        FormFieldFile = s->FormFieldFile;
        AdditionalFormFields = s->AdditionalFormFields;
        FileURLRegex = s->FileURLRegex;
        FileURLMatchPos = s->FileURLMatchPos;
    }
}

ServerKind ServerKindOf(int code)
{
    // Codes 0 to 2 are accepted; -1 or 3 raise.
    if (code < 0 || code > static_cast<int>(ServerKind::Form)) throw Error("Unknown server protocol!");
    return static_cast<ServerKind>(code);
}

std::unique_ptr<ServerRecord> CreateServer(ServerKind kind)
{
    std::unique_ptr<ServerRecord> server;
    switch (kind) {
    case ServerKind::Ftp: server = std::make_unique<FtpServer>(); break;
    case ServerKind::Sftp: server = std::make_unique<SftpServer>(); break;
    case ServerKind::Form: server = std::make_unique<FormServer>(); break;
    }
    // Set here because a new record otherwise keeps the default Kind, Ftp.
    server->Kind = kind;
    return server;
}

std::unique_ptr<ServerRecord> CloneServer(ServerKind kind, const ServerRecord& source)
{
    auto server = CreateServer(kind);
    // Assign is virtual, so the new subclass's override decides which fields are copied; if kind
    // differs from the source's kind, only the shared fields are copied.
    server->Assign(source);
    return server;
}

void MarkDeleted(ServerRecord& server)
{
    // The record keeps its id and description; only its folder tree goes.
    server.Deleted = true;
    server.DropSubtree(true);
}

}  // namespace cobaltern
