/*
 * Builds the file manager's context menu from the servers and folders of the configuration and
 * starts the main program for the item clicked. Refresh rebuilds a fresh submenu only when
 * LoadConfig read the file again or a build is pending. It adds an item for each server that is
 * not deleted and, through AddTreeItem and AddChildItems, one for each folder until MenuItemLimit
 * items are counted. Click dispatches by the item's handler. OrdnerClick walks the Parent links up
 * to the server to form a folder path, and StartMainProgram passes the server id and path to the
 * program. Exceptions in these steps are shown in a message box.
 */
#include "core/context_menu/ContextMenuModule.h"

#include "core/context_menu/ContextMenuConfig.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Text.h"
#include "core/settings/ServerRecord.h"

#include <sys/stat.h>

namespace cobaltern::contextmenu {

namespace {

// Negative tags mark the action entries of a submenu. Server items carry their ID and folder items
// 0, and OrdnerClick tells them apart by this.
constexpr int32_t TagUploadHere = -3, TagCustomDirectory = -2, TagAutoSort = -4;

std::unique_ptr<MenuItem> NewItem(std::string caption, int32_t tag, MenuImage image, ClickHandler onClick)
{
    auto item = std::make_unique<MenuItem>();
    item->Caption = std::move(caption);
    item->Tag = tag;
    item->Image = image;
    item->OnClick = onClick;
    return item;
}

std::unique_ptr<MenuItem> Separator() { return NewItem("-", 0, MenuImage::None, ClickHandler::None); }

bool HasChildFolders(const FolderNode& node) { return node.ChildCount() > 0; }

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Parent is set here so that OrdnerClick can walk up from any item. The stored item is returned
// because the pointer passed in has been moved from.
MenuItem& MenuItem::Add(std::unique_ptr<MenuItem> item)
{
    item->Parent = this;
    Items.push_back(std::move(item));
    return *Items.back();
}

// When Settings cannot be made, cfg_ stays null, and Refresh and StartMainProgram then do nothing.
ContextMenuModule::ContextMenuModule(const std::string& programDirDefault, ProgramStarter starter)
    : starter_(std::move(starter)), submenu_(std::make_shared<MenuItem>())
{
    try {
        cfg_ = std::make_unique<Settings>(programDirDefault);
    } catch (const std::exception& e) {
        ShowError(e.what(), "Create");
    }
}

ContextMenuModule::~ContextMenuModule() = default;

void ContextMenuModule::ShowError(const std::string& message, const char* place)
{
    ShowMessageBox("Cobaltern encountered an unexpected error!\r\n\r\nPlease post a bug report in our forums with the "
                   "following error message and a complete description of what you were doing when this error "
                   "occurred.\r\n\r\n" +
                       message + " -- in " + place,
                   mb::ErrorBox, mb::Ok);
}

void ContextMenuModule::PopupMenu1Popup()
{
    try {
        Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what(), "Refresh");
    }
}

void ContextMenuModule::Refresh()
{
    if (!cfg_) return;
    // The old menu stays when LoadConfig read nothing new and no build is pending.
    if (!cfg_->LoadConfig(false) && !buildPending_) return;
    buildPending_ = false;
    itemCount_ = 0;
    // A new object: an adapter may still hold the old submenu's items.
    submenu_ = std::make_shared<MenuItem>();
    MenuItem& menu = *submenu_;
    menu.Caption = menuCaption_;
    menu.Image = MenuImage::Program;

    MenuItem& open = menu.Add(NewItem("Open Cobaltern", 0, MenuImage::Program, ClickHandler::UploadClick));
    open.Default = true;
    menu.Add(Separator());

    const FolderNodeList& servers = cfg_->Servers();
    if (servers.Count() == 0) {
        menu.Add(NewItem("(no servers found)", 0, MenuImage::None, ClickHandler::None)).Enabled = false;
    } else {
        for (const auto& node : servers) {
            const auto& server = static_cast<const ServerRecord&>(*node);
            if (server.Deleted) continue;
            MenuItem& item = AddTreeItem(menu, server, true);
            // A web form uploads to its address only: folders that a file may still list for it
            // would turn its plain item into a submenu that starts nothing it can do.
            if (server.Kind != ServerKind::Form) AddChildItems(item, server);
        }
    }
    // The warning goes at the end of the menu once the count reached the limit, because the tree
    // was cut short.
    if (itemCount_ >= MenuItemLimit) {
        menu.Add(Separator());
        menu.Add(NewItem("COBALTERN ERROR: Too many subfolders to display.", 0, MenuImage::None, ClickHandler::None));
        menu.Add(NewItem("Please delete some folders!", 0, MenuImage::None, ClickHandler::None));
    }
}

// An item gets its own submenu when it is a server in the full menu or has child folders. It then
// stops being clickable itself, and "Upload here" takes over its click. itemCount_ grows by one
// for the item and by two more for a submenu.
MenuItem& ContextMenuModule::AddTreeItem(MenuItem& parent, const FolderNode& node, bool isServer)
{
    const auto* server = isServer ? static_cast<const ServerRecord*>(&node) : nullptr;
    MenuItem& item = parent.Add(server ? NewItem(server->Description, server->ID, MenuImage::Server,
                                                 ClickHandler::OrdnerClick)
                                       : NewItem(node.Name, 0, MenuImage::Folder, ClickHandler::OrdnerClick));
    ++itemCount_;
    if (server && server->Kind == ServerKind::Form) return item;  // a web form has no folders and no choices
    // With SimpleMenu set, a server without folders stays a plain clickable item. A folder item
    // gets a submenu only if it has subfolders.
    const bool ownSubmenu = (server && !cfg_->SimpleMenu) || HasChildFolders(node);
    if (!ownSubmenu) return item;

    item.OnClick = ClickHandler::None;
    item.Add(NewItem("Upload here", TagUploadHere, item.Image, ClickHandler::OrdnerClick));
    if (server) {
        item.Add(NewItem("Upload to custom directory", TagCustomDirectory, MenuImage::Folder, ClickHandler::OrdnerClick));
        if (!server->AutoSort.empty())
            item.Add(NewItem("Upload with auto-sort", TagAutoSort, MenuImage::Folder, ClickHandler::OrdnerClick));
    }
    if (HasChildFolders(node)) item.Add(Separator());
    itemCount_ += 2;
    return item;
}

void ContextMenuModule::AddChildItems(MenuItem& item, const FolderNode& node)
{
    // Recursion is bounded: every level adds at least one counted item and stops at the limit.
    for (int i = 0; i < node.ChildCount(); ++i) {
        const FolderNode& folder = *node.ChildAt(i);
        MenuItem& added = AddTreeItem(item, folder, false);
        // The limit is checked after each added item, before its subfolders are walked.
        if (itemCount_ >= MenuItemLimit) return;
        AddChildItems(added, folder);
    }
}

void ContextMenuModule::Click(const MenuItem& item, const std::vector<std::string>& files)
{
    switch (item.OnClick) {
    case ClickHandler::UploadClick:
        try {
            UploadClick(files);
        } catch (const std::exception& e) {
            ShowError(e.what(), "UploadClick");
        }
        break;
    case ClickHandler::OrdnerClick:
        try {
            OrdnerClick(item, files);
        } catch (const std::exception& e) {
            ShowError(e.what(), "OrdnerClick");
        }
        break;
    case ClickHandler::None: break;
    }
}

void ContextMenuModule::OrdnerClick(const MenuItem& item, const std::vector<std::string>& files)
{
    // The path is built from the clicked item upward. Example: "Upload here" under folder b, under
    // folder a, under server 5. The walk starts at b because tags below -1 skip the entry's own
    // caption. dir goes "" → "b/" → "a/b/", the walk stops at Tag 5, and the trailing slash is
    // trimmed to "a/b". The custom-directory entry keeps "?_ask" with nothing before it.
    std::string dir = item.Tag == TagCustomDirectory ? "?_ask" : item.Tag == TagAutoSort ? "?_auto" : "";
    const MenuItem* current = &item;
    if (item.Tag < -1 && current->Parent) current = current->Parent;
    // Folders carry Tag 0; the walk ends at the server, whose Tag is its id.
    while (current->Parent && current->Tag <= 0) {
        dir = current->Caption + "/" + dir;
        current = current->Parent;
    }
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    StartMainProgram(files, current->Tag, dir);
}

void ContextMenuModule::UploadClick(const std::vector<std::string>& files) { StartMainProgram(files, 0, ""); }

void ContextMenuModule::StartMainProgram(const std::vector<std::string>& files, int32_t serverId, const std::string& dir)
{
    if (!cfg_) return;
    const std::string program = cfg_->MainProgram();
    // The program file is checked before it is started, so a missing install shows a message
    // instead of failing later.
    if (!IsRegularFile(program)) {
        ShowMessageBox("Application not found. Please re-install Cobaltern.\r\n\r\n(Looking for " + program + ")",
                       mb::ErrorBox, mb::Ok);
        return;
    }
    std::vector<std::string> argv{program};
    for (std::string& argument : MainProgramArguments(serverId, dir, files)) argv.push_back(std::move(argument));
    starter_(program, argv, cfg_->ProgramDir);
}

std::vector<std::string> MainProgramArguments(int32_t serverId, const std::string& dir,
                                              const std::vector<std::string>& files)
{
    // The first argument is ":ID:DIR:". Server 5 with dir "a/b" gives ":5:a/b:", and UploadClick
    // gives ":0::". The files follow in the order given.
    std::vector<std::string> arguments{":" + std::to_string(serverId) + ":" + WideToAnsi(dir) + ":"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return arguments;
}

}  // namespace cobaltern::contextmenu
