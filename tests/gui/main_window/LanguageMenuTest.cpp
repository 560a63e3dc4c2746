// The Language menu and the language at start, with real catalogues in a locale directory.
#include "core/i18n/Translation.h"
#include "core/settings/LoginCipher.h"
#include "core/settings/Settings.h"
#include "gui/dialogs/AboutDialog.h"
#include "tests/gui/main_window/MainWindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <cstdlib>

namespace cobaltern::test {
namespace {

// Builds a locale directory holding a compiled German catalogue, an empty pt_BR folder and a stray
// file, so the menu's listing and the fallback rules can be checked.
class LanguageMenuTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        fs::create_directories(locale / "de/LC_MESSAGES");
        fs::create_directories(locale / "pt_BR");
        WriteFile(locale / "notes.txt", "");
        // The catalogue translates only the About heading, which is what every test reads to find
        // the language in use.
        WriteFile(temp / "de.po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                  "msgid \"About Cobaltern %s\"\nmsgstr \"Über Cobaltern %s\"\n");
        // The catalogue is compiled with msgfmt; a failure stops the test in SetUp.
        ASSERT_EQ(std::system((std::string(MSGFMT) + " -o " + (locale / "de/LC_MESSAGES/default.mo") + " " +
                               (temp / "de.po"))
                                  .c_str()),
                  0);
    }

    // Starts as the program does: the layer takes the language from LANG first.
    std::unique_ptr<MainWindow> StartIn(const char* lang, MainWindow::Setup setup = {})
    {
        // LANG is overwritten on each start, so a restart within one test sees the same system
        // language again.
        setenv("LANG", lang, 1);
        translation::Initialize(locale.Path());
        return Start({}, std::move(setup));
    }

    // Returns the text and check state of each Language entry, in menu order.
    static std::vector<std::pair<std::string, bool>> Items(MainWindow& window)
    {
        std::vector<std::pair<std::string, bool>> items;
        for (QAction* action : window.MenuLanguage->actions())
            items.emplace_back(action->text().toStdString(), action->isChecked());
        return items;
    }

    // Opens About and returns its heading, which shows the language that is really in effect.
    static std::string AboutHeading(MainWindow& window)
    {
        window.MenuAbout->trigger();
        return window.FormAbout->LUeberschrift->text().toStdString();
    }

    TempDir locale;
};

// On a German system with no saved choice, the menu holds English first, then one entry per
// directory entry, and Deutsch is ticked.
TEST_F(LanguageMenuTest, GermanSystemTicksDeutschAndListsEveryEntry)
{
    WriteConfig("");
    auto window = StartIn("de_DE.UTF-8");
    auto items = Items(*window);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (std::pair<std::string, bool>{"English (Default)", false}));
    // The entries after English are sorted, so the test does not depend on their order in the
    // menu.
    std::sort(items.begin() + 1, items.end());
    EXPECT_EQ(items[1], (std::pair<std::string, bool>{"Deutsch", true}));
    EXPECT_EQ(items[2], (std::pair<std::string, bool>{"notes.txt", false}));
    EXPECT_EQ(items[3], (std::pair<std::string, bool>{"pt_BR", false}));
    EXPECT_EQ(AboutHeading(*window), "Über Cobaltern " COBALTERN_VERSION);
}

TEST_F(LanguageMenuTest, EnglishChosenOnAGermanSystemHoldsAfterARestart)
{
    WriteConfig("");
    {
        auto window = StartIn("de_DE.UTF-8");
        // Entry 0 is "English (Default)".
        window->MenuLanguage->actions().at(0)->trigger();
        EXPECT_EQ(window->Cfg().Get(setting::Language), "en");
        EXPECT_EQ(translation::CurrentLanguage(), "en");
    }
    // Read after the window is gone, so the choice must already be in the file on disk.
    EXPECT_NE(ReadFile(ConfigDir() + "config.xml").find("<Language>en</Language>"), std::string::npos);
    auto window = StartIn("de_DE.UTF-8");
    EXPECT_EQ(translation::CurrentLanguage(), "en");
    EXPECT_TRUE(window->MenuLanguage->actions().at(0)->isChecked());
    EXPECT_EQ(AboutHeading(*window), "About Cobaltern " COBALTERN_VERSION);
}

// While the logins stay locked, a language choice takes effect at once but is not written to the
// file.
TEST_F(LanguageMenuTest, AChoiceWhileTheLoginsAreLockedHoldsForThisRunOnly)
{
    // A master password is set and the question is declined: nothing may be saved.
    WriteConfig("<PassHash>" + PasswordHash("secret") + "</PassHash>");
    MainWindow::Setup setup;
    // An empty optional means the master password question was declined.
    setup.AskMasterPassword = [](const std::string&) { return std::optional<std::string>(); };
    const std::string before = ReadFile(ConfigDir() + "config.xml");
    {
        auto window = StartIn("C.UTF-8", setup);
        ASSERT_TRUE(window->Cfg().Master().LoginsLocked);
        for (QAction* action : window->MenuLanguage->actions())
            if (action->text() == "Deutsch") action->trigger();
        EXPECT_EQ(translation::CurrentLanguage(), "de");
        EXPECT_EQ(AboutHeading(*window), "Über Cobaltern " COBALTERN_VERSION);
    }
    // The file is byte for byte the same as before the choice.
    EXPECT_EQ(ReadFile(ConfigDir() + "config.xml"), before);
    auto window = StartIn("C.UTF-8", setup);
    // With nothing saved, the next start falls back to LANG.
    EXPECT_EQ(translation::CurrentLanguage(), "C");
}

// pt_BR has a folder but no catalogue, so it is reported as current while the texts stay English
// and no box appears.
TEST_F(LanguageMenuTest, NoCatalogueForTheChoiceLeavesEnglishWithoutAMessage)
{
    WriteConfig("<Language>pt_BR</Language>");
    auto window = StartIn("de_DE.UTF-8");
    EXPECT_EQ(translation::CurrentLanguage(), "pt_BR");
    EXPECT_TRUE(boxes.empty()) << BoxTexts()[0];
    EXPECT_EQ(AboutHeading(*window), "About Cobaltern " COBALTERN_VERSION);
}

}  // namespace
}  // namespace cobaltern::test
