#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The menu "Upload with Cobaltern" of the file-manager extension, free of any toolkit: it reads
// the configuration, builds a tree of items and turns a chosen item into the program's command
// line. A file manager's adapter shows the tree and reports which item was chosen.
namespace cobaltern {
class FolderNode;
}

namespace cobaltern::contextmenu {

class Settings;

enum class ClickHandler { None, UploadClick, OrdnerClick };

// Pictures of the items: the program's icon, a server, a folder.
enum class MenuImage { None, Program, Server, Folder };

struct MenuItem {
    std::string Caption;  // "-" for a separator
    // What the click handler needs: 0 "Open Cobaltern" and folders, a server's id, -3 "Upload
    // here", -2 "Upload to custom directory", -4 "Upload with auto-sort".
    int32_t Tag = 0;
    MenuImage Image = MenuImage::None;
    bool Enabled = true;
    bool Default = false;  // shown in bold where the file manager can
    ClickHandler OnClick = ClickHandler::None;
    MenuItem* Parent = nullptr;
    std::vector<std::unique_ptr<MenuItem>> Items;

    bool IsSeparator() const { return Caption == "-"; }
    MenuItem& Add(std::unique_ptr<MenuItem> item);
};

// The menu never grows beyond this many counted items (a plain item counts 1, an item with its
// own submenu 3), so that a large folder tree cannot flood the file manager's menu.
inline constexpr unsigned MenuItemLimit = 100;

// Starts a program with an argument vector (argv[0] is the program's path) in a working
// directory; raises Error when it cannot be started.
using ProgramStarter =
    std::function<void(const std::string& program, const std::vector<std::string>& argv, const std::string& dir)>;

class ContextMenuModule {
public:
    // Reads the registry. Errors of creation are shown, not raised ("-- in Create"); the module then
    // offers no menu. programDirDefault: where the program is when the registry names no place.
    ContextMenuModule(const std::string& programDirDefault, ProgramStarter starter);
    ~ContextMenuModule();
    ContextMenuModule(const ContextMenuModule&) = delete;
    ContextMenuModule& operator=(const ContextMenuModule&) = delete;

    bool Created() const { return cfg_ != nullptr; }

    // The file manager asks for the menu: reloads the configuration when it changed and rebuilds
    // the submenu. Errors are shown ("-- in Refresh"); a build that fails halfway keeps its items.
    void PopupMenu1Popup();
    // "Upload with Cobaltern"; its items are the submenu. A rebuild replaces the submenu object,
    // so an adapter that keeps the old one (a menu still open) keeps valid items.
    const std::string& MenuCaption() const { return menuCaption_; }
    std::shared_ptr<const MenuItem> Submenu() const { return submenu_; }

    // The user chose an item of a submenu that this module built: runs its click handler for the
    // selected local paths. Errors are shown ("-- in OrdnerClick" or "-- in UploadClick").
    void Click(const MenuItem& item, const std::vector<std::string>& files);

    // Shows the unexpected-error box for an exception at a place.
    static void ShowError(const std::string& message, const char* place);

    const Settings* LoadedSettings() const { return cfg_.get(); }

private:
    void Refresh();
    MenuItem& AddTreeItem(MenuItem& parent, const FolderNode& node, bool isServer);
    void AddChildItems(MenuItem& item, const FolderNode& node);
    void OrdnerClick(const MenuItem& item, const std::vector<std::string>& files);
    void UploadClick(const std::vector<std::string>& files);
    void StartMainProgram(const std::vector<std::string>& files, int32_t serverId, const std::string& dir);

    std::unique_ptr<Settings> cfg_;
    ProgramStarter starter_;
    bool buildPending_ = true;
    unsigned itemCount_ = 0;
    std::string menuCaption_ = "Upload with Cobaltern";
    std::shared_ptr<MenuItem> submenu_;
};

// The program's arguments for a choice: ":<server id>:<directory>:", then the paths, each one
// argument as it is (no quoting: nothing passes through a shell).
std::vector<std::string> MainProgramArguments(int32_t serverId, const std::string& dir,
                                              const std::vector<std::string>& files);

}  // namespace cobaltern::contextmenu
