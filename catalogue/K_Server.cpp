/*
 * Folder tree for servers. Each TnkOrdner owns its children through a TnkOrdnerList of unique
 * pointers, and each child's Parent points back to its owner. Server classes build on the folder
 * node: each Assign level copies its own fields, but only when the source is of that class.
 * CreateServer picks the class from the protocol number, and CloneServer fills the new object
 * through Assign.
 */
#include "catalogue/K_Server.h"

#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace cobaltern {

TnkOrdner::TnkOrdner() : Children(std::make_unique<TnkOrdnerList>()) {}

// Frees the children without removing this node from its parent's list.
TnkOrdner::~TnkOrdner() { DropSubtree(false); }

TnkOrdner* TnkOrdner::AddChild(std::unique_ptr<TnkOrdner> child)
{
    // Children is null after DropSubtree, so it is made again before adding.
    if (!Children) Children = std::make_unique<TnkOrdnerList>();
    child->Parent = this;
    return Children->Add(std::move(child));
}

TnkOrdner* TnkOrdner::AddCopyOf(const TnkOrdner& source)
{
    auto folder = std::make_unique<TnkOrdner>();
    // The copy gets its name and subtree first; AddChild then points its Parent at this node.
    folder->AssignFolders(source);
    return AddChild(std::move(folder));
}

void TnkOrdner::AssignFolders(const TnkOrdner& source)
{
    if (&source == this) return;
    Name = source.Name;
    // Parent is copied from the source; copies made through AddCopyOf are pointed at their new
    // owner right after.
    Parent = source.Parent;
    Children = std::make_unique<TnkOrdnerList>();
    if (!source.Children) return;
    // Each AddCopyOf runs AssignFolders on the new folder, so the whole subtree is copied depth
    // first.
    for (const auto& child : *source.Children) AddCopyOf(*child);
}

int TnkOrdner::ChildCount() const { return Children ? Children->Count() : 0; }

TnkOrdner* TnkOrdner::ChildAt(int index) const
{
    if (index < 0 || index >= ChildCount()) return nullptr;
    return Children->At(index);
}

TnkOrdner* TnkOrdner::FindChild(const std::string& name) const
{
    if (!Children) return nullptr;
    // The wanted name goes through WideToAnsi and back before the exact comparison; the first
    // child with that name wins.
    const std::string wanted = AnsiToWide(WideToAnsi(name));
    for (const auto& child : *Children)
        if (child->Name == wanted) return child.get();
    return nullptr;
}

TnkOrdner* TnkOrdner::FindPath(const std::string& path) const
{
    std::string rest = path;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return FindChild(rest);
    std::string head = rest.substr(0, slash);
    std::string tail = rest.substr(slash + 1);
    if (TnkOrdner* child = FindChild(head)) return child->FindPath(tail);
    ShowMessageBox("Error: Internal path not found (" + head + ">" + tail + ")", mb::ErrorBox, mb::Ok);
    return nullptr;
}

std::string TnkOrdner::Path() const
{
    // The root has no Parent and gives empty text, so paths have no leading slash: root → a → b
    // gives "a/b".
    if (!Parent) return {};
    std::string path = Parent->Path();
    if (!path.empty()) path += '/';
    return path + Name;
}

std::unique_ptr<TnkOrdner> TnkOrdner::RemoveChild(TnkOrdner* child)
{
    return Children ? Children->Remove(child) : nullptr;
}

std::unique_ptr<TnkOrdner> TnkOrdner::RemoveChildAt(int index)
{
    // Unlike ChildAt, a bad index throws instead of giving null.
    if (index < 0 || index >= ChildCount()) throw Error("Invalid folder index!");
    return Children->RemoveAt(index);
}

std::unique_ptr<TnkOrdner> TnkOrdner::DropSubtree(bool detach)
{
    std::unique_ptr<TnkOrdner> self;
    // With detach, this node leaves its parent's list and the caller gets the owning pointer;
    // without it, only the children are freed.
    if (detach && Parent) self = Parent->RemoveChild(this);
    Children.reset();
    return self;
}

void CollectPaths(const TnkOrdner& node, std::vector<std::string>& paths)
{
    if (!node.Children) return;
    for (const auto& child : *node.Children) {
        // Each folder's path comes before its descendants' paths; the starting node itself is not
        // included.
        paths.push_back(child->Path());
        CollectPaths(*child, paths);
    }
}

void TnkServer::Assign(const TnkServer& source)
{
    if (&source == this) return;
    // A deleted source's folders are not copied, so this object keeps its own.
    if (!source.Deleted) AssignFolders(source);
    ID = source.ID;
    Deleted = source.Deleted;
    Description = source.Description;
    DefaultDir = source.DefaultDir;
    RootDir = source.RootDir;
    URLMask = source.URLMask;
    AutoSort = source.AutoSort;
}

void TnkServerWithLogin::Assign(const TnkServer& source)
{
    TnkServer::Assign(source);
    // Login fields are copied only from another server with a login; otherwise this object keeps
    // its own.
    if (auto* s = dynamic_cast<const TnkServerWithLogin*>(&source); s && s != this) {
        Hostname = s->Hostname;
        Port = s->Port;
        Username = s->Username;
        Password = s->Password;
        StoredU = s->StoredU;
        StoredP = s->StoredP;
    }
}

void TnkServerFTP::Assign(const TnkServer& source)
{
    TnkServerWithLogin::Assign(source);
    if (auto* s = dynamic_cast<const TnkServerFTP*>(&source); s && s != this) {
        UsePassiveMode = s->UsePassiveMode;
        UseTLS = s->UseTLS;
        ProxyHost = s->ProxyHost;
        ProxyPort = s->ProxyPort;
        ProxyType = s->ProxyType;
        ProxyUsername = s->ProxyUsername;
        ProxyPassword = s->ProxyPassword;
    }
}

void TnkServerSFTP::Assign(const TnkServer& source)
{
    TnkServerWithLogin::Assign(source);
    if (auto* s = dynamic_cast<const TnkServerSFTP*>(&source); s && s != this) KeyFile = s->KeyFile;
}

void TnkServerHTTP::Assign(const TnkServer& source)
{
    TnkServer::Assign(source);
    if (auto* s = dynamic_cast<const TnkServerHTTP*>(&source); s && s != this) {
        ActionURL = s->ActionURL;
        FormFieldFile = s->FormFieldFile;
        AdditionalFormFields = s->AdditionalFormFields;
        FileURLRegex = s->FileURLRegex;
        FileURLMatchPos = s->FileURLMatchPos;
    }
}

std::unique_ptr<TnkServer> CreateServer(int protocol)
{
    std::unique_ptr<TnkServer> server;
    switch (protocol) {
    // 0 is FTP, 1 SFTP and 2 HTTP; any other number throws.
    case 0: server = std::make_unique<TnkServerFTP>(); break;
    case 1: server = std::make_unique<TnkServerSFTP>(); break;
    case 2: server = std::make_unique<TnkServerHTTP>(); break;
    default: throw Error("Unknown server protocol!");
    }
    server->Protocol = static_cast<uint8_t>(protocol);
    return server;
}

std::unique_ptr<TnkServer> CloneServer(int protocol, const TnkServer& source)
{
    auto server = CreateServer(protocol);
    server->Assign(source);
    return server;
}

void MarkDeleted(TnkServer& server)
{
    // Deleted servers are left out by ExportableServers, and Assign copies no folders from them.
    server.Deleted = true;
    server.DropSubtree(true);
}

}  // namespace cobaltern
