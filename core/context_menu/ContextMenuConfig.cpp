#include "core/context_menu/ContextMenuConfig.h"

#include "core/platform/Common.h"
#include "core/settings/ConfigLocation.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/ValueText.h"

#include <pugixml.hpp>

#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace cobaltern::contextmenu {

namespace {

std::optional<int64_t> RegularFileAge(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Frees a folder tree without recursion: a hand-edited file may nest folders tens of thousands
// deep, and freeing them one destructor inside the next would run out of stack in the host.
void FreeFolders(FolderNode& root)
{
    std::vector<std::unique_ptr<FolderNode>> pending;
    auto takeChildren = [&](FolderNode& node) {
        if (!node.Children) return;
        while (node.Children->Count() > 0) pending.push_back(node.Children->RemoveAt(node.Children->Count() - 1));
    };
    takeChildren(root);
    while (!pending.empty()) {
        std::unique_ptr<FolderNode> node = std::move(pending.back());
        pending.pop_back();
        takeChildren(*node);
    }
}

std::string ElementText(pugi::xml_node element)
{
    std::string text;
    for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// Reads the folders below an element into a parent, depth first in document order, with a stack
// of its own instead of recursion (see FreeFolders). An element "Folder" becomes a folder (its
// attribute "Name", else its text); a name with "/" drops the folder and all below it; any other
// element is looked through.
void ReadFolders(FolderNode& parent, pugi::xml_node element)
{
    struct Step {
        FolderNode* parent;
        pugi::xml_node element;
    };
    std::vector<Step> stack{{&parent, element}};
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        FolderNode* childParent = step.parent;
        if (std::strcmp(step.element.name(), "Folder") == 0) {
            pugi::xml_attribute nameAttribute = step.element.attribute("Name");
            std::string name = nameAttribute ? nameAttribute.value() : ElementText(step.element);
            if (name.find('/') != std::string::npos) continue;
            auto folder = std::make_unique<FolderNode>();
            folder->Name = std::move(name);
            childParent = step.parent->AddChild(std::move(folder));
        }
        // Pushed last child first, so that the first child is read first.
        for (pugi::xml_node child = step.element.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) stack.push_back({childParent, child});
    }
}

}  // namespace

Settings::Settings(const std::string& programDirDefault)
{
    ConfigLocation location = ReadConfigLocation(programDirDefault);
    ProgramDir = location.ProgramDir;
    useAppData_ = location.UseAppData;
    customConfigDir_ = location.CustomConfigDir;
}

Settings::~Settings() { ClearServers(); }

std::string Settings::ConfigDir() const
{
    return ConfigLocation{ProgramDir, useAppData_, customConfigDir_, std::nullopt}.ConfigDir();
}

void Settings::ClearServers()
{
    for (const auto& server : servers_) FreeFolders(*server);
    servers_.Clear();
}

bool Settings::LoadConfig(bool force)
{
    std::string path = ConfigDir() + "config.xml";
    std::optional<int64_t> age = RegularFileAge(path);
    if (!age) {
        path = ProgramDir + "config.xml";
        age = RegularFileAge(path);
        if (!age) return false;
    }
    // A file restored from a backup may be older than the one read: any other time, or another
    // file, is a change.
    if (!force && path == loadedPath_ && age == loadedAge_) return false;

    ClearServers();
    nextId_ = 1;
    SimpleMenu = false;

    ++parseCount_;
    pugi::xml_document document;
    // A parse error leaves the document as far as it was read, which is what the menu shows.
    document.load_file(path.c_str(), pugi::parse_default);
    pugi::xml_node root = document.document_element();
    if (!root) return false;

    try {
        for (pugi::xml_node setting : root.child("Settings").children()) {
            if (setting.type() != pugi::node_element || !*setting.name()) continue;
            std::string value = ElementText(setting);
            if (value.empty()) continue;
            // Of the settings the extension knows only this one.
            if (std::strcmp(setting.name(), "SimpleMenu") == 0) SimpleMenu = TextToBool(value);
        }
        for (pugi::xml_node element : root.child("Servers").children("Server")) {
            auto server = std::make_unique<ServerRecord>();
            pugi::xml_attribute protocol = element.attribute("Protocol");
            if (protocol) server->Kind = static_cast<ServerKind>(TextToByte(protocol.value()));
            if (element.attribute("Deleted")) {
                server->Deleted = true;
            } else {
                if (pugi::xml_attribute rules = element.attribute("AutoSort"))
                    server->AutoSort = ParseCommaText(rules.value());
                if (pugi::xml_node folders = element.child("Folders")) ReadFolders(*server, folders);
                pugi::xml_attribute name = element.attribute("Description");
                if (!name) name = element.attribute("Name");
                server->Description = name.value();
            }
            server->ID = nextId_++;
            servers_.Add(std::move(server));
        }
    } catch (const std::exception&) {
        // A value that does not convert ends the reading; the servers before it stay.
    }
    servers_.SortServers();
    loadedPath_ = path;
    loadedAge_ = age;
    return true;
}

}  // namespace cobaltern::contextmenu
