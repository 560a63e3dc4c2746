// CobalternContext: the GNOME Files extension module. A thin adapter: it hands the selection to
// the toolkit-free menu model, shows the model's tree as GNOME Files menu items and reports the
// chosen item back. It links GLib and the extension library only, never Qt, OpenSSL or curl.
#include "core/context_menu/ContextMenuModule.h"
#include "core/context_menu/StartDetached.h"
#include "core/platform/MessageBox.h"

#include <gio/gio.h>
// The header declares the module's entry points without C linkage of its own.
extern "C" {
#include <nautilus-extension.h>
}

#include <memory>
#include <string>
#include <vector>

namespace {

using cobaltern::contextmenu::ContextMenuModule;
using cobaltern::contextmenu::MenuImage;
using cobaltern::contextmenu::MenuItem;

constexpr const char* LogDomain = "CobalternContext";

struct CobalternContextProvider {
    GObject parent;
    ContextMenuModule* module;
};

struct CobalternContextProviderClass {
    GObjectClass parent;
};

GType providerType = 0;
cobaltern::MessageBoxHandler previousMessageHandler;

// What an activated item needs. The submenu is shared with the model, so a rebuild for a later
// request leaves this item valid.
struct Activation {
    GObject* provider;  // a reference: the module lives while an item can still be chosen
    std::shared_ptr<const MenuItem> submenu;
    const MenuItem* item;
    std::shared_ptr<const std::vector<std::string>> files;
};

const char* IconName(MenuImage image)
{
    switch (image) {
    case MenuImage::Program: return "cobaltern";
    case MenuImage::Server: return "network-server";
    case MenuImage::Folder: return "folder";
    case MenuImage::None: break;
    }
    return nullptr;
}

// Error boxes of the model: a notification through GNOME Files' own application, and the log.
int ShowMessage(const std::string& text, int, int)
{
    std::string body;
    for (char c : text)
        if (c != '\r') body += c;
    g_log(LogDomain, G_LOG_LEVEL_MESSAGE, "%s", body.c_str());
    if (GApplication* app = g_application_get_default()) {
        GNotification* notification = g_notification_new("Cobaltern");
        g_notification_set_body(notification, body.c_str());
        g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_HIGH);
        g_application_send_notification(app, "cobaltern-context-error", notification);
        g_object_unref(notification);
    }
    return cobaltern::mb::IdOk;
}

void OnActivate(NautilusMenuItem*, gpointer data)
{
    auto* activation = static_cast<Activation*>(data);
    auto* self = reinterpret_cast<CobalternContextProvider*>(activation->provider);
    try {
        self->module->Click(*activation->item, *activation->files);
    } catch (...) {
        // The model reports its own errors; nothing may unwind into the file manager.
    }
}

void FreeActivation(gpointer data, GClosure*)
{
    auto* activation = static_cast<Activation*>(data);
    g_object_unref(activation->provider);
    delete activation;
}

NautilusMenuItem* NewMenuItem(const MenuItem& item, unsigned& serial)
{
    std::string name = "CobalternContext::item" + std::to_string(serial++);
    NautilusMenuItem* menuItem = nautilus_menu_item_new(name.c_str(), item.Caption.c_str(), nullptr, IconName(item.Image));
    if (!item.Enabled) g_object_set(menuItem, "sensitive", FALSE, nullptr);
    return menuItem;
}

// Appends the items of a model submenu to a menu. The depth is bounded by the model's item limit.
void AddItems(NautilusMenu* menu, GObject* provider, const std::shared_ptr<const MenuItem>& submenu,
              const MenuItem& parent, const std::shared_ptr<const std::vector<std::string>>& files, unsigned& serial)
{
    for (const auto& child : parent.Items) {
        // GNOME Files offers extensions no separators.
        if (child->IsSeparator()) continue;
        NautilusMenuItem* menuItem = NewMenuItem(*child, serial);
        if (!child->Items.empty()) {
            NautilusMenu* childMenu = nautilus_menu_new();
            AddItems(childMenu, provider, submenu, *child, files, serial);
            nautilus_menu_item_set_submenu(menuItem, childMenu);
            g_object_unref(childMenu);
        } else if (child->OnClick != cobaltern::contextmenu::ClickHandler::None) {
            auto* activation = new Activation{G_OBJECT(g_object_ref(provider)), submenu, child.get(), files};
            g_signal_connect_data(menuItem, "activate", G_CALLBACK(OnActivate), activation, FreeActivation,
                                  GConnectFlags(0));
        }
        nautilus_menu_append_item(menu, menuItem);
        g_object_unref(menuItem);
    }
}

// The selected paths that are local files; other schemes cannot be handed to the program.
std::vector<std::string> LocalPaths(GList* files)
{
    std::vector<std::string> paths;
    for (GList* l = files; l; l = l->next) {
        auto* info = NAUTILUS_FILE_INFO(l->data);
        gchar* scheme = nautilus_file_info_get_uri_scheme(info);
        const bool local = scheme && g_strcmp0(scheme, "file") == 0;
        g_free(scheme);
        if (!local) continue;
        GFile* location = nautilus_file_info_get_location(info);
        if (!location) continue;
        if (gchar* path = g_file_get_path(location)) {
            paths.emplace_back(path);
            g_free(path);
        }
        g_object_unref(location);
    }
    return paths;
}

GList* GetFileItems(NautilusMenuProvider* provider, GList* files)
{
    auto* self = reinterpret_cast<CobalternContextProvider*>(provider);
    if (!self->module || !self->module->Created()) return nullptr;
    try {
        auto paths = std::make_shared<const std::vector<std::string>>(LocalPaths(files));
        if (paths->empty()) return nullptr;
        self->module->PopupMenu1Popup();
        std::shared_ptr<const MenuItem> submenu = self->module->Submenu();
        unsigned serial = 0;
        NautilusMenuItem* top = nautilus_menu_item_new("CobalternContext::Upload", self->module->MenuCaption().c_str(),
                                                       nullptr, IconName(MenuImage::Program));
        NautilusMenu* menu = nautilus_menu_new();
        AddItems(menu, G_OBJECT(provider), submenu, *submenu, paths, serial);
        nautilus_menu_item_set_submenu(top, menu);
        g_object_unref(menu);
        return g_list_append(nullptr, top);
    } catch (const std::exception& e) {
        ContextMenuModule::ShowError(e.what(), "Refresh");
    } catch (...) {
    }
    return nullptr;
}

void MenuProviderInit(gpointer iface, gpointer)
{
    auto* menuIface = static_cast<NautilusMenuProviderInterface*>(iface);
    menuIface->get_file_items = GetFileItems;
}

void Finalize(GObject* object)
{
    auto* self = reinterpret_cast<CobalternContextProvider*>(object);
    delete self->module;
    self->module = nullptr;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void ClassInit(gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = Finalize; }

void InstanceInit(GTypeInstance* instance, gpointer)
{
    auto* self = reinterpret_cast<CobalternContextProvider*>(instance);
    self->module = nullptr;
    try {
        self->module = new ContextMenuModule(COBALTERN_INSTALL_PROGRAM_DIR, cobaltern::StartDetached);
    } catch (const std::exception& e) {
        ContextMenuModule::ShowError(e.what(), "Create");
    } catch (...) {
    }
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module)
{
    static const GTypeInfo info = {
        sizeof(CobalternContextProviderClass), nullptr, nullptr, ClassInit, nullptr, nullptr,
        sizeof(CobalternContextProvider),      0,       InstanceInit, nullptr};
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "CobalternContextProvider", &info, GTypeFlags(0));
    static const GInterfaceInfo menuProvider = {MenuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
    previousMessageHandler = cobaltern::SetMessageBoxHandler(ShowMessage);
}

G_MODULE_EXPORT void nautilus_module_shutdown(void)
{
    cobaltern::SetMessageBoxHandler(std::move(previousMessageHandler));
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types)
{
    static GType list[1];
    list[0] = providerType;
    *types = list;
    *num_types = 1;
}

}  // extern "C"
