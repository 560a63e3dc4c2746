// The built GNOME Files module, loaded the way GNOME Files loads it: a GTypeModule opens it with
// GModule and calls its three entry points; the menu provider gets fake file objects, its items
// are walked through their properties and activated. The stand-in program records what it got.
#include "tests/support/ContextMenuTestSupport.h"

#include <gmodule.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cobaltern::test {
namespace {

// --- the loader: what GNOME Files' own module type does ---

struct LoaderModule {
    // GTypeModule comes first so that the GTypeModule* GLib hands to load and unload can be cast
    // back to this struct; the instance size given at registration is sizeof(LoaderModule), which
    // makes room for the two fields below.
    GTypeModule parent;
    GModule* library;
    void (*shutdown)();
};
struct LoaderModuleClass {
    GTypeModuleClass parent;
};

// Filled by LoaderLoad from the module's list_types entry point and read by MenuProviderType right
// after g_type_module_use returns; each load replaces the previous list.
std::vector<GType> loadedTypes;

gboolean LoaderLoad(GTypeModule* module)
{
    auto* self = reinterpret_cast<LoaderModule*>(module);
    // G_MODULE_BIND_LOCAL keeps the module's symbols out of the global namespace, so its entry
    // points are reached only through g_module_symbol below. Returning FALSE makes
    // g_type_module_use fail, and SetUp then prints g_module_error.
    self->library = g_module_open(COBALTERN_CONTEXT_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!self->library) return FALSE;
    gpointer initialize = nullptr, listTypes = nullptr, shutdown = nullptr;
    // All three entry points must be found before any of them is called.
    if (!g_module_symbol(self->library, "nautilus_module_initialize", &initialize) ||
        !g_module_symbol(self->library, "nautilus_module_list_types", &listTypes) ||
        !g_module_symbol(self->library, "nautilus_module_shutdown", &shutdown))
        return FALSE;
    self->shutdown = reinterpret_cast<void (*)()>(shutdown);
    // initialize runs first so the module can register its types on this GTypeModule; list_types
    // then reports them.
    reinterpret_cast<void (*)(GTypeModule*)>(initialize)(module);
    const GType* types = nullptr;
    int count = 0;
    reinterpret_cast<void (*)(const GType**, int*)>(listTypes)(&types, &count);
    // Copies count entries; a count of zero leaves the list empty and MenuProviderType returns
    // G_TYPE_INVALID.
    loadedTypes.assign(types, types + count);
    return TRUE;
}

void LoaderUnload(GTypeModule* module)
{
    auto* self = reinterpret_cast<LoaderModule*>(module);
    // shutdown is called before g_module_close because the pointer refers to code inside the
    // library being closed.
    self->shutdown();
    g_module_close(self->library);
}

void LoaderClassInit(gpointer klass, gpointer)
{
    // GLib calls load when the use count of the module goes from zero to one and unload when it
    // drops back to zero.
    G_TYPE_MODULE_CLASS(klass)->load = LoaderLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = LoaderUnload;
}

// The module stays loaded for the whole run, as in GNOME Files.
GType MenuProviderType()
{
    // A function-local static runs the lambda once, so the loader type is registered only once; a
    // second g_type_register_static under the same name would fail. The module object is never
    // released, so its use count stays at one.
    static GType provider = [] {
        // Fields in GTypeInfo order: class size, base init, base finalize, class init, class
        // finalize, class data, instance size, preallocs, instance init, value table.
        static const GTypeInfo info = {sizeof(LoaderModuleClass), nullptr, nullptr, LoaderClassInit, nullptr, nullptr,
                                       sizeof(LoaderModule),      0,       nullptr,         nullptr};
        GType loaderType = g_type_register_static(G_TYPE_TYPE_MODULE, "CobalternTestLoader", &info, GTypeFlags(0));
        GTypeModule* module = G_TYPE_MODULE(g_object_new(loaderType, nullptr));
        g_type_module_set_name(module, COBALTERN_CONTEXT_MODULE);
        // g_type_module_use calls LoaderLoad; when loading fails the cached result is
        // G_TYPE_INVALID for the rest of the run and every SetUp fails.
        if (!g_type_module_use(module)) return G_TYPE_INVALID;
        // The first listed type that is a NautilusMenuProvider is taken; any other type the module
        // lists is ignored.
        for (GType t : loadedTypes)
            if (g_type_is_a(t, NAUTILUS_TYPE_MENU_PROVIDER)) return t;
        return G_TYPE_INVALID;
    }();
    return provider;
}

// --- a file object as GNOME Files hands it to extensions ---

struct FakeFileInfo {
    // GObject first for the same cast as LoaderModule; uri is owned by the object and freed in
    // FakeFinalize.
    GObject parent;
    char* uri;
};
struct FakeFileInfoClass {
    GObjectClass parent;
};

// The cast holds because every NautilusFileInfo passed to the module here is created by Selection
// as a FakeFileInfo.
FakeFileInfo* Fake(NautilusFileInfo* info) { return reinterpret_cast<FakeFileInfo*>(info); }
// get_uri must return a newly allocated string the caller frees, hence the copy;
// g_uri_parse_scheme likewise returns a new string, or NULL when the URI has no scheme.
char* FakeUri(NautilusFileInfo* info) { return g_strdup(Fake(info)->uri); }
char* FakeScheme(NautilusFileInfo* info) { return g_uri_parse_scheme(Fake(info)->uri); }
GFile* FakeLocation(NautilusFileInfo* info) { return g_file_new_for_uri(Fake(info)->uri); }
// Asks the real file system through GIO on each call; a path that does not exist yields a type
// other than directory, so FALSE.
gboolean FakeIsDirectory(NautilusFileInfo* info)
{
    GFile* file = FakeLocation(info);
    gboolean directory = g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
    g_object_unref(file);
    return directory;
}

void FakeFinalize(GObject* object)
{
    g_free(reinterpret_cast<FakeFileInfo*>(object)->uri);
    // Chains up to GObject's own finalize; the class is already referenced because an instance of
    // a derived type exists.
    G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
}

GType FakeFileInfoType()
{
    static GType type = [] {
        // No instance init is given; g_object_new zero-fills the instance, so uri is NULL until
        // Selection sets it.
        static const GTypeInfo info = {sizeof(FakeFileInfoClass),
                                       nullptr,
                                       nullptr,
                                       [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = FakeFinalize; },
                                       nullptr,
                                       nullptr,
                                       sizeof(FakeFileInfo),
                                       0,
                                       nullptr,
                                       nullptr};
        GType t = g_type_register_static(G_TYPE_OBJECT, "CobalternFakeFileInfo", &info, GTypeFlags(0));
        // Only these four NautilusFileInfo methods are filled in for the fake type.
        static const GInterfaceInfo fileInfo = {
            [](gpointer iface, gpointer) {
                auto* i = static_cast<NautilusFileInfoInterface*>(iface);
                i->get_uri = FakeUri;
                i->get_uri_scheme = FakeScheme;
                i->get_location = FakeLocation;
                i->is_directory = FakeIsDirectory;
            },
            nullptr, nullptr};
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return t;
    }();
    return type;
}

// A selection of files, given by URI (local paths become file: URIs).
class Selection {
public:
    explicit Selection(const std::vector<std::string>& uris)
    {
        for (const std::string& uri : uris) {
            auto* info = static_cast<FakeFileInfo*>(g_object_new(FakeFileInfoType(), nullptr));
            info->uri = uri.rfind('/', 0) == 0 ? g_filename_to_uri(uri.c_str(), nullptr, nullptr) : g_strdup(uri.c_str());
            // Appending keeps the given order, which is the order the module receives the files
            // and passes them on as arguments.
            list_ = g_list_append(list_, info);
        }
    }
    // Drops the references from g_object_new; FakeFinalize then frees each uri.
    ~Selection() { g_list_free_full(list_, g_object_unref); }
    GList* List() const { return list_; }

private:
    GList* list_ = nullptr;
};

// --- the menu as GNOME Files would show it ---

struct ShownMenu {
    std::vector<std::string> lines;                  // "  " per level, "[off]" for insensitive items
    std::map<std::string, NautilusMenuItem*> items;  // by path of labels joined with " > "
    std::map<std::string, std::string> icons;        // icon names by path
    // The list returned by nautilus_menu_provider_get_file_items, owned here together with its
    // item references.
    GList* top = nullptr;

    // items holds its own references taken in Walk, so an item stays valid for Choose
    // independently of top.
    ~ShownMenu()
    {
        for (auto& [path, item] : items) g_object_unref(item);
        g_list_free_full(top, g_object_unref);
    }
    std::string Text() const
    {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        return text;
    }
    // Activates an item; fails the test when there is none of that path.
    void Choose(const std::string& path)
    {
        auto it = items.find(path);
        // A failed ASSERT returns only from this method; the caller goes on and sees whatever
        // record exists.
        ASSERT_NE(it, items.end()) << path;
        nautilus_menu_item_activate(it->second);
    }
};

void Walk(GList* list, int depth, const std::string& prefix, ShownMenu& shown)
{
    for (GList* l = list; l; l = l->next) {
        auto* item = NAUTILUS_MENU_ITEM(l->data);
        char* label = nullptr;
        char* icon = nullptr;
        NautilusMenu* menu = nullptr;
        gboolean sensitive = TRUE;
        // g_object_get hands out copies of the strings and a new reference to the submenu, which
        // are freed or dropped below.
        g_object_get(item, "label", &label, "icon", &icon, "menu", &menu, "sensitive", &sensitive, nullptr);
        // Paths join labels, e.g. "Upload with Cobaltern > Backup SFTP > Upload here"; two
        // siblings with one label share a key, so the later one wins in items and icons while both
        // stay in lines.
        const std::string path = prefix.empty() ? label : prefix + " > " + label;
        shown.icons[path] = icon ? icon : "";
        g_free(icon);
        shown.lines.push_back(std::string(2 * depth, ' ') + label + (sensitive ? "" : " [off]"));
        shown.items[path] = NAUTILUS_MENU_ITEM(g_object_ref(item));
        g_free(label);
        if (menu) {
            // The returned list carries its own references, dropped by
            // nautilus_menu_item_list_free; children are shown two spaces deeper.
            GList* children = nautilus_menu_get_items(menu);
            Walk(children, depth + 1, path, shown);
            nautilus_menu_item_list_free(children);
            g_object_unref(menu);
        }
    }
}

// Messages of the module (its error boxes) as they reach the log.
class ModuleMessages {
public:
    ModuleMessages()
    {
        // The lambda captures nothing, so it converts to a plain GLogFunc; the object's own
        // address is the user data, so it must stay in place while the handler is set.
        id_ = g_log_set_handler("CobalternContext", GLogLevelFlags(G_LOG_LEVEL_MASK),
                                [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                                    static_cast<ModuleMessages*>(self)->texts.emplace_back(message);
                                },
                                this);
    }
    // Removing the handler here keeps it from writing into a destroyed object.
    ~ModuleMessages() { g_log_remove_handler("CobalternContext", id_); }
    std::vector<std::string> texts;

private:
    guint id_;
};

class ContextModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(MenuProviderType(), G_TYPE_INVALID) << g_module_error();
        // A name with a space, a plain name and a folder, in the order LocalFiles returns them.
        std::filesystem::create_directories(env / "files/folder");
        WriteFile(env / "files/with space.txt", "a");
        WriteFile(env / "files/plain.txt", "b");
        env.InstallStandIn();
    }
    void TearDown() override
    {
        // Each test gets its own provider through Provider; the loaded module itself stays.
        if (provider) g_object_unref(provider);
    }

    // A provider as GNOME Files creates one per window session; created on first use, after the
    // test has written its registry and configuration.
    NautilusMenuProvider* Provider()
    {
        // Created lazily so that a test's WriteConfig runs before the provider first reads
        // anything.
        if (!provider) provider = NAUTILUS_MENU_PROVIDER(g_object_new(MenuProviderType(), nullptr));
        return provider;
    }
    std::vector<std::string> LocalFiles() const
    {
        return {env / "files/with space.txt", env / "files/plain.txt", env / "files/folder"};
    }
    std::unique_ptr<ShownMenu> Ask(const std::vector<std::string>& uris)
    {
        Selection selection(uris);
        auto shown = std::make_unique<ShownMenu>();
        // The Selection objects live only during this call; the items returned outlive it in
        // ShownMenu.
        shown->top = nautilus_menu_provider_get_file_items(Provider(), selection.List());
        Walk(shown->top, 0, "", *shown);
        return shown;
    }
    std::unique_ptr<ShownMenu> Ask()
    {
        auto uris = LocalFiles();
        // Inserted between the two text files; the expected arguments list only LocalFiles, which
        // shows it is dropped and the others keep their order.
        uris.insert(uris.begin() + 1, "sftp://example.com/remote.txt");  // not local: left out
        return Ask(uris);
    }
    // Chooses an item and returns the program's arguments; the working directory is checked.
    std::vector<std::string> Choose(ShownMenu& shown, const std::string& path)
    {
        shown.Choose("Upload with Cobaltern > " + path);
        std::vector<std::string> record = env.TakeRecord();
        if (record.empty()) return {};
        // record[0] is the working directory the program was started in; ProgramDir ends in '/',
        // hence the appended slash. An empty record means the program was never started.
        EXPECT_EQ(record[0] + "/", env.ProgramDir());
        return {record.begin() + 1, record.end()};
    }

    ContextEnv env;
    NautilusMenuProvider* provider = nullptr;
};

// The expected tree with two spaces per level, as Walk writes lines.
const char* EveryKindMenu = R"(Upload with Cobaltern
  Open Cobaltern
  Backup SFTP
    Upload here
    Upload to custom directory
    Upload with auto-sort
  Form Host
  Odd Kind
    Upload here
    Upload to custom directory
  Photos FTP
    Upload here
    Upload to custom directory
    Photos
      Upload here
      2007
        Upload here
        Summer
        Winter
    Text Named
)";

TEST_F(ContextModule, EveryKindOfServerAndWhatEachChoiceStarts)
{
    env.WriteConfig("<SimpleMenu>False</SimpleMenu>", EveryKindOfServer);
    auto shown = Ask();
    EXPECT_EQ(shown->Text(), EveryKindMenu);
    // The program's icon, the theme's server and folder icons; "Upload here" takes its owner's.
    const std::map<std::string, std::string> icons = {
        {"", "cobaltern"},
        {" > Open Cobaltern", "cobaltern"},
        {" > Backup SFTP", "network-server"},
        {" > Backup SFTP > Upload here", "network-server"},
        {" > Backup SFTP > Upload to custom directory", "folder"},
        {" > Backup SFTP > Upload with auto-sort", "folder"},
        {" > Photos FTP > Photos", "folder"},
        {" > Photos FTP > Photos > Upload here", "folder"},
    };
    // Keys are appended to the top label, so "" checks the top item itself; operator[] yields an
    // empty string for a missing path, which fails the comparison.
    for (const auto& [path, icon] : icons) EXPECT_EQ(shown->icons["Upload with Cobaltern" + path], icon) << path;

    // The first argument is ":N:folder:" with folders joined by '/': "Photos > 2007 > Summer"
    // gives "Photos/2007/Summer", custom directory gives "?_ask", auto-sort "?_auto", Open
    // Cobaltern ":0::".
    const std::vector<std::pair<std::string, std::string>> choices = {
        {"Open Cobaltern", ":0::"},
        {"Backup SFTP > Upload here", ":3::"},
        {"Backup SFTP > Upload to custom directory", ":3:?_ask:"},
        {"Backup SFTP > Upload with auto-sort", ":3:?_auto:"},
        {"Form Host", ":4::"},
        {"Odd Kind > Upload to custom directory", ":5:?_ask:"},
        {"Photos FTP > Upload here", ":1::"},
        {"Photos FTP > Photos > 2007 > Summer", ":1:Photos/2007/Summer:"},
        {"Photos FTP > Photos > 2007 > Upload here", ":1:Photos/2007:"},
        {"Photos FTP > Text Named", ":1:Text Named:"},
    };
    // Each choice must pass its first argument followed by the three local files in selection
    // order.
    for (const auto& [path, first] : choices) {
        std::vector<std::string> expected{first};
        for (const auto& f : LocalFiles()) expected.push_back(f);
        EXPECT_EQ(Choose(*shown, path), expected) << path;
    }
}

TEST_F(ContextModule, SimpleMenuMakesServersWithoutFoldersPlainItems)
{
    env.WriteConfig("<SimpleMenu>True</SimpleMenu>", EveryKindOfServer);
    auto shown = Ask();
    EXPECT_EQ(shown->Text(), R"(Upload with Cobaltern
  Open Cobaltern
  Backup SFTP
  Form Host
  Odd Kind
  Photos FTP
    Upload here
    Upload to custom directory
    Photos
      Upload here
      2007
        Upload here
        Summer
        Winter
    Text Named
)");
    // With SimpleMenu on, a server without folders is a single item that starts with an empty
    // folder, like its "Upload here".
    EXPECT_EQ(Choose(*shown, "Backup SFTP")[0], ":3::");
    EXPECT_EQ(Choose(*shown, "Odd Kind")[0], ":5::");
}

TEST_F(ContextModule, TwoHundredFoldersStopAtTheLimitWithItsMessages)
{
    std::string folders;
    // F1001 to F1200 give names of equal width that also sort in creation order.
    for (int i = 1; i <= 200; ++i) folders += "<Folder Name=\"F" + std::to_string(1000 + i) + "\"/>";
    env.WriteConfig("", "<Server Description=\"Big\"><Folders>" + folders + "</Folders></Server>");
    auto shown = Ask();
    std::vector<std::string> expected = {"Upload with Cobaltern", "  Open Cobaltern", "  Big", "    Upload here",
                                         "    Upload to custom directory"};
    // Only F1001 to F1097 are expected under Big, then the two message lines at the level of Big.
    for (int i = 1; i <= 97; ++i) expected.push_back("    F" + std::to_string(1000 + i));
    expected.push_back("  COBALTERN ERROR: Too many subfolders to display.");
    expected.push_back("  Please delete some folders!");
    EXPECT_EQ(shown->lines, expected);
    // The last shown folder still works; the only server is number 1.
    EXPECT_EQ(Choose(*shown, "Big > F1097")[0], ":1:F1097:");
}

TEST_F(ContextModule, OnlyLocalFilesAreOffered)
{
    env.WriteConfig("", EveryKindOfServer);
    // With no local file in the selection no items are returned, so Walk records no lines.
    EXPECT_TRUE(Ask({"sftp://example.com/a.txt", "trash:///b.txt"})->lines.empty());
    auto shown = Ask({env / "files/with space.txt"});
    EXPECT_EQ(Choose(*shown, "Open Cobaltern"), (std::vector<std::string>{":0::", env / "files/with space.txt"}));
}

TEST_F(ContextModule, AChangedFileGivesTheNewTreeAndAnUnchangedOneIsNotRead)
{
    env.WriteConfig("", "<Server Description=\"First\"/>");
    EXPECT_NE(Ask()->Text().find("  First\n"), std::string::npos);
    const int64_t firstTime = ModificationTime(env.ConfigFile());

    // Other content under the same modification time: the module must not have read it.
    env.WriteConfig("", "<Server Description=\"Sneaked\"/>");
    // New content under the old modification time: seeing "First" again shows the module decides
    // on the time alone whether to read the file.
    SetModificationTime(env.ConfigFile(), firstTime);
    auto shown = Ask();
    EXPECT_NE(shown->Text().find("  First\n"), std::string::npos) << shown->Text();

    env.WriteConfig("", "<Server Description=\"Second\"/><Server Description=\"Third\"/>");
    // A different time makes the module read the file again and build the new tree.
    SetModificationTime(env.ConfigFile(), firstTime + 1000000000);
    shown = Ask();
    EXPECT_EQ(shown->Text().find("First"), std::string::npos) << shown->Text();
    EXPECT_NE(shown->Text().find("  Second\n"), std::string::npos) << shown->Text();
    // Third is the second server of the new file, so it gets number 2.
    EXPECT_EQ(Choose(*shown, "Third > Upload here")[0], ":2::");
}

TEST_F(ContextModule, NoConfigurationShowsThePlaceholder)
{
    auto shown = Ask();
    // Without a configuration file the placeholder is shown insensitive, hence "[off]".
    EXPECT_EQ(shown->Text(), "Upload with Cobaltern\n  Open Cobaltern\n  (no servers found) [off]\n");
}

TEST_F(ContextModule, ErrorsOfTheChoicesAreShownAndStartNothing)
{
    env.WriteConfig("", "<Server Description=\"Only\"/>");
    ModuleMessages messages;
    auto shown = Ask();

    // Not executable: the start fails, the unexpected-error box names the handler.
    chmod(env.MainProgram().c_str(), 0644);
    shown->Choose("Upload with Cobaltern > Only > Upload here");
    shown->Choose("Upload with Cobaltern > Open Cobaltern");
    ASSERT_EQ(messages.texts.size(), 2u);
    // The first message comes from "Upload here", the second from "Open Cobaltern"; each must name
    // its own handler.
    for (const auto& [text, place] : {std::pair{messages.texts[0], "OrdnerClick"}, {messages.texts[1], "UploadClick"}}) {
        EXPECT_EQ(text.rfind("Cobaltern encountered an unexpected error!\n\nPlease post a bug report", 0), 0u) << text;
        EXPECT_NE(text.find(env.MainProgram() + ": Permission denied -- in " + place), std::string::npos) << text;
    }

    // A missing program gives a different message from an unrunnable one.
    std::filesystem::remove(env.MainProgram());
    shown->Choose("Upload with Cobaltern > Open Cobaltern");
    ASSERT_EQ(messages.texts.size(), 3u);
    EXPECT_EQ(messages.texts[2],
              "Application not found. Please re-install Cobaltern.\n\n(Looking for " + env.MainProgram() + ")");
    // No record file exists because none of the three choices started the program.
    EXPECT_FALSE(std::filesystem::exists(env / "record"));
}

}  // namespace
}  // namespace cobaltern::test
