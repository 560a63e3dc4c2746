// The windows in German with the program's own catalogue: every caption, hint and name a window
// shows is an entry of the catalogue and is shown translated, and the main window changes its
// texts in place when the language is switched, and back.
#include "core/i18n/MessageCatalogue.h"
#include "core/i18n/Translation.h"
#include "core/settings/Settings.h"
#include "gui/dialogs/AboutDialog.h"
#include "gui/dialogs/MasterPasswordDialog.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/dialogs/ThumbnailProgressDialog.h"
#include "gui/dialogs/UploadQuestionDialog.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/WebAddresses.h"
#include "tests/gui/main_window/MainWindowFixture.h"
#include "tests/gui/main_window/MnemonicClashes.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>


namespace cobaltern::test {
namespace {

// One text a window shows, with the object that shows it.
struct Shown {
    QPointer<QObject> object;
    std::string what;  // "text", "title", "tooltip", "name", "item 2", "header 1"
    std::string text;
};

void Add(std::vector<Shown>& out, QObject* object, const std::string& what, const QString& text)
{
    if (!text.isEmpty()) out.push_back({object, what, text.toStdString()});
}

// Every caption, title, hint, item and accessible name below a window, in a fixed order.
std::vector<Shown> TextsOf(QWidget& window)
{
    std::vector<Shown> out;
    QList<QObject*> objects{&window};
    objects += window.findChildren<QObject*>();
    for (QObject* object : objects) {
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            if (widget->isWindow()) Add(out, widget, "window title", widget->windowTitle());
            Add(out, widget, "tooltip", widget->toolTip());
            Add(out, widget, "name", widget->accessibleName());
        }
        if (auto* label = qobject_cast<QLabel*>(object)) Add(out, label, "text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(object)) Add(out, button, "text", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(object)) Add(out, group, "title", group->title());
        if (auto* menu = qobject_cast<QMenu*>(object)) Add(out, menu, "title", menu->title());
        if (auto* action = qobject_cast<QAction*>(object); action && !action->isSeparator())
            Add(out, action, "text", action->text());
        if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable())
            for (int i = 0; i < combo->count(); ++i) Add(out, combo, "item " + std::to_string(i), combo->itemText(i));
        if (auto* header = qobject_cast<QHeaderView*>(object))
            for (int i = 0; i < header->count(); ++i)
                Add(out, header, "header " + std::to_string(i),
                    header->model()->headerData(i, header->orientation()).toString());
    }
    return out;
}

class TranslatedWindowsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        translation::Initialize(COBALTERN_LOCALE_DIR);
    }
    void TearDown() override
    {
        // The layer is one per process: the next test starts in English again.
        translation::UseLanguage("C");
        FollowLanguageInQt();
        MainWindowTest::TearDown();
    }

    // A text the catalogue has no entry for, or that is not shown as its entry says. Texts that
    // hold one of the values given are names and values, not the program's words.
    static std::vector<std::string> Untranslated(const std::vector<Shown>& english, const std::vector<Shown>& german,
                                                 const std::vector<std::string>& notTranslated = {})
    {
        static const MessageCatalogue catalogue(std::string(COBALTERN_LOCALE_DIR) + "/de/LC_MESSAGES/default.mo");
        std::vector<std::string> faults;
        if (english.size() != german.size()) faults.push_back("the windows show a different number of texts");
        for (size_t i = 0; i < std::min(english.size(), german.size()); ++i) {
            const std::string& text = english[i].text;
            if (std::any_of(notTranslated.begin(), notTranslated.end(),
                            [&](const std::string& value) { return text.find(value) != std::string::npos; }))
                continue;
            const std::string* translated = catalogue.Find(text.c_str());
            if (!translated)
                faults.push_back(english[i].what + " \"" + text + "\" is not in the catalogue");
            else if (german[i].text != *translated)
                faults.push_back(english[i].what + " \"" + text + "\" shows \"" + german[i].text + "\"");
        }
        return faults;
    }
};

TEST_F(TranslatedWindowsTest, MainWindowRetranslatesEveryTextInPlaceAndBack)
{
    WriteConfig("", StandardServers);
    auto window = Start({});
    // The FTP server: the root-directory label shows.
    window->CServer->setCurrentIndex(0);
    window->CServerChange();
    // Texts that are names or values, not the program's words.
    const std::vector<std::string> values = {"Cobaltern " COBALTERN_VERSION, "English (Default)", "Deutsch", "/www/",
                                             "Alpha FTP", "Beta SFTP", "Gamma form"};
    const std::vector<Shown> english = TextsOf(*window);
    ASSERT_GT(english.size(), 50u);
    QAction* deutsch = nullptr;
    for (QAction* action : window->MenuLanguage->actions())
        if (action->text() == "Deutsch") deutsch = action;
    ASSERT_TRUE(deutsch);
    deutsch->trigger();

    EXPECT_EQ(translation::CurrentLanguage(), "de");
    const std::vector<Shown> german = TextsOf(*window);
    ASSERT_EQ(german.size(), english.size());
    for (size_t i = 0; i < english.size(); ++i) {
        ASSERT_TRUE(english[i].object);
        EXPECT_EQ(german[i].object, english[i].object) << "made again instead of translated: " << english[i].text;
    }
    const std::vector<std::string> faults = Untranslated(english, german, values);
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
    EXPECT_EQ(window->BUpload->text().toStdString(), "Hochladen starten");
    EXPECT_EQ(window->StatusPanels[0]->text().toStdString(), "Bereit");
    EXPECT_TRUE(MnemonicClashes(*window).empty()) << testing::PrintToString(MnemonicClashes(*window));
    // Qt's own words follow: the names of keys in the menus' shortcuts.
    EXPECT_EQ(window->MenuAddFiles->shortcut().toString(QKeySequence::NativeText).toStdString(), "Strg+O");

    window->MenuLanguage->actions().at(0)->trigger();
    const std::vector<Shown> back = TextsOf(*window);
    ASSERT_EQ(back.size(), english.size());
    for (size_t i = 0; i < english.size(); ++i) EXPECT_EQ(back[i].text, english[i].text) << english[i].what;
    EXPECT_EQ(window->MenuAddFiles->shortcut().toString(QKeySequence::NativeText).toStdString(), "Ctrl+O");
}

TEST_F(TranslatedWindowsTest, AGermanSystemStartsInGermanAndAnAboutMadeEarlierFollowsTheSwitch)
{
    WriteConfig("", StandardServers);
    setenv("LANG", "de_DE.UTF-8", 1);
    translation::Initialize(COBALTERN_LOCALE_DIR);
    auto window = Start({});
    EXPECT_EQ(window->BUpload->text().toStdString(), "Hochladen starten");
    EXPECT_EQ(window->menuBar()->actions().at(0)->text().toStdString(), "&Datei");
    window->MenuAbout->trigger();
    EXPECT_EQ(window->FormAbout->windowTitle().toStdString(), "Info");
    window->FormAbout->close();

    window->MenuLanguage->actions().at(0)->trigger();
    window->MenuAbout->trigger();
    EXPECT_EQ(window->FormAbout->windowTitle().toStdString(), "About");
    EXPECT_EQ(window->BUpload->text().toStdString(), "Start Upload");
}

TEST_F(TranslatedWindowsTest, EveryOtherWindowTranslatesItself)
{
    WriteConfig("");
    Settings cfg(ConfigDir());
    cfg.LoadConfig(false);
    // Each window made twice, in English and in German; it is shown as a user meets it.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"results", [&] { return std::make_unique<ResultsWindow>(cfg); }, {}},
        // The questions as the upload job fills them, with every button they can have.
        {"file question", [] {
             auto dialog = std::make_unique<UploadQuestionDialog>();
             dialog->Fill(Tr("File Exists"), Tr("Filename:"), 4,
                          {{Tr("Skip"), 5}, {Tr("Overwrite"), 1}, {Tr("Resume"), 4}, {Tr("Rename Old"), 2},
                           {Tr("Rename New"), 3}},
                          "a.txt", Tr("Unknown server protocol!"));
             return dialog;
         }, {"a.txt"}},
        {"directory question", [] {
             auto dialog = std::make_unique<UploadQuestionDialog>();
             dialog->Fill(Tr("Directory Not Found"), Tr("Directory:"), 1, {{Tr("Cancel"), 2}, {Tr("Create"), 1}},
                          "pics", Tr("Unknown server protocol!"));
             return dialog;
         }, {"pics"}},
        {"master password", [] { return std::make_unique<MasterPasswordDialog>(); }, {}},
        {"master password (set)", [] {
             auto window = std::make_unique<MasterPasswordDialog>();
             window->SetMode(MasterPasswordMode::Set);
             return window;
         }, {}},
        {"thumbnails", [] { return std::make_unique<ThumbnailProgressDialog>(); }, {}},
        {"About", [] { return std::make_unique<AboutDialog>(); },
         // The heading and the translator carry values; the libraries and their licences are names.
         {"About Cobaltern", "Translation by", WebsiteAddress, "Qt 6 (LGPL 3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        translation::UseLanguage("C");
        auto english = c.make();
        translation::UseLanguage("de");
        auto german = c.make();
        const std::vector<std::string> faults = Untranslated(TextsOf(*english), TextsOf(*german), c.values);
        EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
        EXPECT_TRUE(MnemonicClashes(*german).empty()) << testing::PrintToString(MnemonicClashes(*german));
    }
}

}  // namespace
}  // namespace cobaltern::test
