/*
 * Checks the master password window in its enter and set modes, its use by the settings store when
 * loading an encrypted config, and the saving and restoring of window positions through the
 * settings. Each mode shows only its own button panel and caption set, and maps its buttons and
 * Escape to result codes. The store test scripts one user step per appearance of the window and
 * counts how often it came up.
 */
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/dialogs/MasterPasswordDialog.h"
#include "gui/platform/WindowPositions.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {
// Runs the action on the modal window once the event loop shows it.
void WhenModal(std::function<void(MasterPasswordDialog&)> action)
{
    // The zero timer fires inside the modal loop that AskMasterPassword starts right after, so the
    // window is then the active modal widget.
    QTimer::singleShot(0, [action] {
        auto* window = qobject_cast<MasterPasswordDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        action(*window);
    });
}
}  // namespace

TEST(MasterPassWindow, ModeEingabe)
{
    MasterPasswordDialog window;
    window.SetMode(MasterPasswordMode::Enter);
    EXPECT_EQ(window.windowTitle(), "Login information is encrypted");
    EXPECT_EQ(window.LPass->text(), "Please enter your master password to load encrypted settings:");
    EXPECT_EQ(window.EPass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window.BOk->text(), "OK");
    EXPECT_EQ(window.BDontLoad->text(), "Cancel");
    EXPECT_TRUE(window.BOk->isDefault());
    window.EPass->setText("typed before");
    // open() shows the window without blocking, so the test can keep working on it.
    window.open();
    EXPECT_TRUE(window.PEnter->isVisible());
    EXPECT_FALSE(window.PSet->isVisible());
    EXPECT_EQ(window.EPass->selectedText(), "typed before") << "showing selects the text";
    // The panel sits 5 px under the edit, and the window ends 5 px below the panel; bottom() is
    // inclusive, hence the extra 1.
    EXPECT_EQ(window.PEnter->geometry().top() - window.EPass->geometry().bottom() - 1, 5);
    EXPECT_EQ(window.height() - window.PEnter->geometry().bottom() - 1, 5);

    window.BOk->click();
    EXPECT_EQ(window.result(), MasterPasswordDialog::ResultOk);
    EXPECT_FALSE(window.isVisible());
    window.open();
    window.BDontLoad->click();
    // In enter mode both BDontLoad and reject() give ResultCancel.
    EXPECT_EQ(window.result(), MasterPasswordDialog::ResultCancel);
    window.open();
    window.reject();
    EXPECT_EQ(window.result(), MasterPasswordDialog::ResultCancel);
}

TEST(MasterPassWindow, ModeSetzen)
{
    MasterPasswordDialog window;
    window.SetMode(MasterPasswordMode::Set);
    EXPECT_EQ(window.windowTitle(), "Encrypt login information");
    EXPECT_EQ(window.LPass->text(), "New master password:");
    EXPECT_EQ(window.LRepeat->text(), "Repeat:");
    EXPECT_EQ(window.ERepeat->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window.BSet->text(), "OK");
    EXPECT_EQ(window.BCancel->text(), "Cancel");
    EXPECT_TRUE(window.BSet->isDefault());
    window.open();
    EXPECT_TRUE(window.PSet->isVisible());
    EXPECT_FALSE(window.PEnter->isVisible());
    EXPECT_EQ(window.PSet->geometry().top() - window.EPass->geometry().bottom() - 1, 5);

    MessageBoxRecorder boxes;
    window.EPass->setText("one");
    window.ERepeat->setText("two");
    // Entries that differ give a box and keep the window open rather than finishing.
    window.BSet->click();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Could not save master password because the entered passwords did not match.");
    EXPECT_TRUE(window.isVisible()) << "the window stays open";

    window.ERepeat->setText("one");
    window.BSet->click();
    EXPECT_EQ(window.result(), MasterPasswordDialog::ResultOk);
    EXPECT_FALSE(window.isVisible());
    // The accepted password stays in EPass for the caller to read.
    EXPECT_EQ(window.EPass->text(), "one");

    window.open();
    window.BCancel->click();
    // In set mode, cancelling gives ResultNeither rather than ResultCancel, and reject() does the
    // same.
    EXPECT_EQ(window.result(), MasterPasswordDialog::ResultNeither);
    window.open();
    window.reject();
    EXPECT_EQ(window.result(), MasterPasswordDialog::ResultNeither) << "Escape is the cancel button";
}

TEST(MasterPassWindow, AsksForTheSettingsStore)
{
    CfgTestEnv env;
    {
        // The first Settings saves a config encrypted with "right" and is destroyed before the
        // second loads it from the same CfgTestEnv directory.
        Settings cfg;
        cfg.Master().Set("right");
        ASSERT_TRUE(cfg.SaveConfig());
    }
    Settings cfg;
    // What the user does each time the window comes up.
    std::vector<std::function<void(MasterPasswordDialog&)>> user = {
        [](MasterPasswordDialog& w) {
            EXPECT_EQ(w.Mode(), MasterPasswordMode::Enter);
            EXPECT_EQ(w.EPass->text(), "");
            w.EPass->setText("wrong");
            w.BOk->click();
        },
        [](MasterPasswordDialog& w) {
            EXPECT_EQ(w.EPass->text(), "wrong") << "the entered text is still in the box";
            w.EPass->setText("right");
            w.BOk->click();
        },
        [](MasterPasswordDialog& w) { w.BDontLoad->click(); },
    };
    size_t shown = 0;
    // Called each time the store needs the password: it queues the next scripted step, then shows
    // the real window with the store's text; user.at throws if asked more often than scripted.
    cfg.Master().OnAsk = [&](const std::string& text) {
        WhenModal(user.at(shown++));
        return AskMasterPassword(nullptr, text);
    };
    MessageBoxRecorder boxes;
    // Wrong, then right: two windows, one retry box, and the logins unlocked with the right
    // password.
    ASSERT_TRUE(cfg.LoadConfig(false));
    EXPECT_EQ(shown, 2u);
    EXPECT_FALSE(cfg.Master().LoginsLocked);
    EXPECT_EQ(cfg.Master().Password, "right");
    EXPECT_EQ(boxes.texts, std::vector<std::string> {"Wrong password, please try again."});

    cfg.Master().Password.clear();
    // With the password cleared the store asks again; the user cancels, so loading still succeeds
    // but leaves the logins locked.
    ASSERT_TRUE(cfg.LoadConfig(true));
    EXPECT_EQ(shown, 3u);
    EXPECT_TRUE(cfg.Master().LoginsLocked);
}

TEST(WindowPositions, SavedAndRestoredThroughTheStore)
{
    CfgTestEnv env;
    // Positions are built from the primary screen's free area so they are valid on any test
    // display.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        Settings cfg;
        QWidget window;
        window.setGeometry(area.left() + 40, area.top() + 30, 320, 200);
        SaveWindowPosition(cfg, window, "Options");
        QWidget big;
        big.resize(200, 100);
        big.showMaximized();
        SaveWindowPosition(cfg, big, "Main");
        // A maximized window is stored with State 2, and the restore below brings it back
        // maximized.
        EXPECT_EQ(cfg.Positions().Value("Main", "State"), 2);
    }
    Settings cfg;
    QWidget window;
    window.resize(100, 100);
    RestoreWindowPosition(cfg, window, "Options");
    // The frame comes back at the saved place and size although the widget was resized to 100x100
    // first.
    EXPECT_EQ(window.frameGeometry(), QRect(area.left() + 40, area.top() + 30, 320, 200));
    QWidget main;
    RestoreWindowPosition(cfg, main, "Main");
    EXPECT_TRUE(main.windowState() & Qt::WindowMaximized) << "closed maximized, back maximized";
}

TEST(WindowPositions, PartialSectionsOffScreenPlacesAndTheSetting)
{
    CfgTestEnv env;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A hand-written file: Proxy has only a place, Export lies far off every screen, and Import is
    // wider than any screen.
    WriteFile(env.ProgramDir() + "positions.ini",
              "[Proxy]\nLeft=" + std::to_string(area.left() + 10) + "\nTop=" + std::to_string(area.top() + 20) +
                  "\n[Export]\nLeft=-5000\nTop=90000\nWidth=300\nHeight=100\n[Import]\nWidth=99999\nHeight=50\n");
    Settings cfg;
    QWidget proxy;
    proxy.resize(250, 150);
    RestoreWindowPosition(cfg, proxy, "Proxy");
    // With no Width or Height stored, the widget keeps its own size.
    EXPECT_EQ(proxy.frameGeometry(), QRect(area.left() + 10, area.top() + 20, 250, 150)) << "size kept";

    QWidget lost;
    RestoreWindowPosition(cfg, lost, "Export");
    EXPECT_TRUE(area.contains(lost.frameGeometry())) << "brought back on screen";
    EXPECT_EQ(lost.frameGeometry().size(), QSize(300, 100));

    QWidget wide;
    RestoreWindowPosition(cfg, wide, "Import");
    EXPECT_TRUE(area.contains(wide.frameGeometry()));

    // With RememberWindowPositions off, restoring leaves the widget as it was and saving stores no
    // Left for the section.
    cfg.Set(setting::RememberWindowPositions, false);
    QWidget untouched;
    untouched.setGeometry(area.left() + 1, area.top() + 2, 100, 60);
    RestoreWindowPosition(cfg, untouched, "Proxy");
    EXPECT_EQ(untouched.geometry(), QRect(area.left() + 1, area.top() + 2, 100, 60));
    SaveWindowPosition(cfg, untouched, "New");
    EXPECT_FALSE(cfg.Positions().Value("New", "Left"));
}
