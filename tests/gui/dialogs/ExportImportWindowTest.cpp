/*
 * Drives the export and import server windows on a main window started by MainWindowTest with the
 * config it writes. Every control must carry an accessible name. Export must write only the
 * checked servers to an owner-only file, and it handles an empty selection, a cancelled save
 * dialog, an unwritable path and locked logins. Import from the menu refuses the program's own
 * config.xml, then adds the servers from a valid file and saves the config. The file choosers and
 * the folder reveal are replaced by lambdas, so no real dialog opens.
 */
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/dialogs/ExportServersDialog.h"
#include "gui/dialogs/ImportServersDialog.h"
#include "tests/gui/main_window/MainWindowFixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

// Captions in row order.
std::vector<std::string> Items(const QListWidget& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i) items.push_back(list.item(i)->text().toStdString());
    return items;
}

// Ticks every row whose caption equals text; a caption matching no row changes nothing.
void Check(QListWidget& list, const std::string& text)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text().toStdString() == text) list.item(i)->setCheckState(Qt::Checked);
}

// Runs the action on the window once its modal loop shows it.
template <typename Window>
void WhenModal(std::function<void(Window&)> action)
{
    // A zero timer fires only once control is back in an event loop, which for a modal window is
    // its own loop, so the window is then the active modal widget; if another window is modal the
    // cast gives null and the assertion ends the lambda.
    QTimer::singleShot(0, [action] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        action(*window);
    });
}

// The controls of a window's accessible tree that a screen reader would announce without a name.
std::vector<std::string> UnnamedControls(QWidget& window)
{
    std::vector<std::string> unnamed;
    // Walks the accessible tree depth first, using the vector as a stack.
    std::vector<QAccessibleInterface*> pending {QAccessible::queryAccessibleInterface(&window)};
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        const QAccessible::Role role = node->role();
        // Only these roles count as controls; labels and group boxes may go unnamed.
        const bool control = role == QAccessible::PushButton || role == QAccessible::CheckBox ||
                             role == QAccessible::EditableText || role == QAccessible::List;
        if (control && node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(node->object() ? node->object()->metaObject()->className() : "?");
        for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
    }
    return unnamed;
}

}  // namespace

TEST_F(MainWindowTest, ExportAndImportWindowsNameEveryControl)
{
    WriteConfig("");
    auto main = Start({});
    ExportServersDialog exportWindow(main->Cfg(), main.get());
    exportWindow.show();
    // An empty list means every control has a name.
    EXPECT_EQ(UnnamedControls(exportWindow), std::vector<std::string> {});
    ImportServersDialog importWindow(main->Cfg(), main.get());
    importWindow.show();
    EXPECT_EQ(UnnamedControls(importWindow), std::vector<std::string> {});
}

TEST_F(MainWindowTest, ExportWindowWritesTheCheckedServers)
{
    WriteConfig("");
    auto main = Start({});
    ExportServersDialog window(main->Cfg(), main.get());
    EXPECT_EQ(window.windowTitle(), "Export Servers");
    EXPECT_EQ(window.GServers->title(), "Select servers");
    EXPECT_EQ(window.CIncludeUserPass->text(), "Include usernames and passwords");
    EXPECT_EQ(window.COpenFolder->text(), "Open target folder after export");
    EXPECT_TRUE(window.BOK->isDefault());
    // WA_Moved is set only by an explicit move, so false shows no stored position was applied.
    EXPECT_FALSE(window.testAttribute(Qt::WA_Moved)) << "no stored place: the platform puts it over the main window";
    EXPECT_EQ(Items(*window.CheckServers), (std::vector<std::string> {"Alpha FTP", "Beta SFTP", "Gamma form"}))
        << "list order, no placeholder";
    for (int i = 0; i < window.CheckServers->count(); ++i)
        EXPECT_EQ(window.CheckServers->item(i)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(window.CIncludeUserPass->isChecked());
    EXPECT_FALSE(window.COpenFolder->isChecked());
    window.show();

    // Nothing checked: said so, no dialog, the window stays.
    int asked = 0;
    std::optional<std::string> target;
    // ChooseTargetFile stands in for the save dialog: returning nullopt acts as a cancel, and
    // asked counts how often the dialog would have opened.
    window.ChooseTargetFile = [&] {
        ++asked;
        return target;
    };
    std::vector<std::string> shown;
    window.ShowTargetFile = [&](const std::string& path) { shown.push_back(path); };
    window.BOK->click();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> {"No servers selected."}));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(window.isVisible());

    // The save dialog cancelled: the window stays.
    Check(*window.CheckServers, "Gamma form");
    Check(*window.CheckServers, "Alpha FTP");
    window.BOK->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());

    // A file that cannot be written: the reason, the window stays.
    target = temp / "missing/out.xml";
    window.BOK->click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("missing"), std::string::npos) << boxes[1].text;
    EXPECT_TRUE(window.isVisible());

    // Ticking the logins box says what the file will hold.
    EXPECT_FALSE(window.LClearLogins->isVisibleTo(&window));
    window.CIncludeUserPass->setChecked(true);
    EXPECT_TRUE(window.LClearLogins->isVisibleTo(&window));
    EXPECT_NE(window.LClearLogins->text().indexOf("clear text"), -1);
    window.COpenFolder->setChecked(true);
    target = temp / "out.xml";
    window.BOK->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(shown, (std::vector<std::string> {*target}));
    const std::string xml = ReadFile(*target);
    // Alpha comes before Gamma although it was ticked later, so the export follows the list order,
    // not the order of ticking.
    EXPECT_LT(xml.find("Description=\"Alpha FTP\""), xml.find("Description=\"Gamma form\""));
    EXPECT_EQ(xml.find("Beta SFTP"), std::string::npos);
    // Logins were included, so the Username attribute is written even when empty; the
    // locked-logins test checks that it is absent without them.
    EXPECT_NE(xml.find("Username=\"\""), std::string::npos) << xml;
    struct stat st {};
    ASSERT_EQ(stat(target->c_str(), &st), 0);
    // The file can hold logins in clear text and is created readable and writable by the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MainWindowTest, ExportWindowWithLockedLoginsWarnsFirst)
{
    WriteConfig("");
    auto main = Start({});
    main->Cfg().Master().LoginsLocked = true;
    // Runs once for each reply to the warning. Cancel keeps the window open without asking for a
    // file; OK goes on and writes the file without any Username.
    for (int reply : {mb::IdCancel, mb::IdOk}) {
        boxes.clear();
        answer = [reply](const Box&) { return reply; };
        ExportServersDialog window(main->Cfg(), main.get());
        window.show();
        int asked = 0;
        const std::string path = temp / "locked.xml";
        window.ChooseTargetFile = [&]() -> std::optional<std::string> {
            ++asked;
            return path;
        };
        Check(*window.CheckServers, "Beta SFTP");
        window.CIncludeUserPass->setChecked(true);
        window.BOK->click();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text,
                  "You have not entered your master password.\r\n\r\nUsernames and Passwords can not be exported!");
        EXPECT_EQ(boxes[0].type, mb::Warning);
        EXPECT_EQ(boxes[0].buttons, mb::Ok | mb::Cancel);
        if (reply == mb::IdCancel) {
            EXPECT_EQ(asked, 0);
            EXPECT_TRUE(window.isVisible());
        } else {
            EXPECT_EQ(asked, 1);
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(ReadFile(path).find("Username"), std::string::npos) << "written without logins";
        }
    }
}

TEST_F(MainWindowTest, ImportFromTheMenuAddsTheServersToTheServerBox)
{
    WriteConfig("");
    auto main = Start({});
    const std::string good = temp / "good.xml";
    // A minimal valid export: a version attribute and one server with login fields and an empty
    // Folders list.
    WriteFile(good, "<CobalternExport Version=\"1.2\"><Servers><Server Protocol=\"0\" Description=\"Delta new\" "
                    "Hostname=\"d\" Username=\"u\" Password=\"p\"><Folders/></Server></Servers></CobalternExport>");
    // Taken before the import so the test can show the config was saved afterwards.
    const std::string before = ReadFile(ConfigDir() + "config.xml");

    // A config.xml is refused and the window stays for another choice; then the good file.
    std::vector<std::string> starts;
    // The import window runs modally from the menu action, so its steps are queued before
    // trigger() and run inside its loop.
    WhenModal<ImportServersDialog>([&](ImportServersDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Import Servers");
        EXPECT_EQ(window.GFile->title(), "File to Import");
        EXPECT_EQ(window.BSelectFile->text(), "Select File...");
        EXPECT_EQ(window.EFile->text(), "");
        // The first choice returns the program's own config.xml and the second the good file;
        // starts records the path each call gets, which is the edit's current text ("" the first
        // time).
        window.ChooseImportFile = [&](const std::string& current) -> std::optional<std::string> {
            starts.push_back(current);
            return starts.size() == 1 ? ConfigDir() + "config.xml" : good;
        };
        window.BSelectFile->click();
        EXPECT_EQ(window.EFile->text().toStdString(), ConfigDir() + "config.xml");
        window.BOK->click();
        EXPECT_TRUE(window.isVisible());
        window.BSelectFile->click();
        window.BOK->click();
        EXPECT_FALSE(window.isVisible());
    });
    // Returns only once the modal import window has closed.
    main->MenuImport->trigger();

    EXPECT_EQ(starts, (std::vector<std::string> {"", ConfigDir() + "config.xml"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> {"Cannot import this file: This does not seem to be a valid "
                                                     "Cobaltern server file.",
                                                     "Import successful!"}));
    // "Delta new" lands in sorted place between Beta and Gamma.
    EXPECT_EQ(ComboItems(*main->CServer),
              (std::vector<std::string> {"Alpha FTP", "Beta SFTP", "Delta new", "Gamma form"}));
    EXPECT_NE(ReadFile(ConfigDir() + "config.xml"), before);
    EXPECT_NE(ReadFile(ConfigDir() + "config.xml").find("Description=\"Delta new\""), std::string::npos);
}
