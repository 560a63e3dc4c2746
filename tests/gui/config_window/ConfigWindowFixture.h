#pragma once
// The configuration window on a real settings store: a config.xml in the test's own
// configuration directory, message boxes and input boxes answered by the test.
#include <gtest/gtest.h>

#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/ConfigWindow.h"
#include "gui/config_window/GeneralPage.h"
#include "gui/config_window/ServerPanel.h"
#include "gui/config_window/ServersPage.h"
#include "gui/config_window/ThumbnailsPage.h"
#include "tests/gui/config_window/Controls.h"
#include "tests/gui/main_window/MainWindowFixture.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <sys/stat.h>

namespace cobaltern::test {

class ConfigWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        fs::create_directories(temp / "programdir");
    }
    void TearDown() override
    {
        window.reset();
        cfg.reset();
        MainWindowTest::TearDown();
    }

    // The store as the program loads it, and the window on it, shown.
    void Open(const std::string& settings = "", const std::string& servers = StandardServers)
    {
        WriteConfig(settings, servers);
        OpenWithoutWriting();
    }
    void OpenWithoutWriting()
    {
        window.reset();
        cfg = std::make_unique<Settings>(ConfigDir());
        cfg->LoadConfig(true);
        cfg->ProgramDir = temp / "programdir/";
        window = std::make_unique<ConfigWindow>(*cfg, nullptr, [this](const std::string& caption, const std::string& prompt,
                                                                  const std::string& text) {
            asked.push_back(caption + "|" + prompt + "|" + text);
            if (inputs.empty()) return text;  // as if cancelled
            std::string answer = inputs.front();
            inputs.pop_front();
            return answer;
        });
        window->show();
    }

    // The window's control with the accessible name (see ControlOf).
    template <class W = QWidget>
    W* Control(const char* name) const
    {
        return ControlOf<W>(*window, name);
    }
    // The server tree, found the same in every language.
    QTreeWidget* Tree() const { return window->findChild<QTreeWidget*>(); }
    QAction* Action(const char* caption) const { return ActionOf(*window, caption); }
    // The master password's first button, named for what it does now.
    QPushButton* MasterPasswordButton() const
    {
        for (const char* name : {"Create master password", "Change master password"})
            if (auto* button = FindControlOf<QPushButton>(*window, QString::fromUtf8(name))) return button;
        ADD_FAILURE() << "no master password button";
        return nullptr;
    }

    // The node with the captions below the root, e.g. {"Alpha FTP", "photos", "2009"}.
    QTreeWidgetItem* Node(const std::vector<std::string>& captions) const
    {
        QTreeWidgetItem* item = Tree()->topLevelItem(0);
        for (const std::string& caption : captions) {
            QTreeWidgetItem* found = nullptr;
            for (int i = 0; item && i < item->childCount(); ++i)
                if (item->child(i)->text(0).toStdString() == caption) found = item->child(i);
            item = found;
        }
        return item;
    }
    static std::vector<std::string> Children(const QTreeWidgetItem* item)
    {
        std::vector<std::string> names;
        for (int i = 0; item && i < item->childCount(); ++i) names.push_back(item->child(i)->text(0).toStdString());
        return names;
    }
    // Selects the node as a click would; false when the window kept the selection.
    bool Select(const std::vector<std::string>& captions)
    {
        QTreeWidgetItem* node = Node(captions);
        EXPECT_NE(node, nullptr) << ::testing::PrintToString(captions);
        Tree()->setCurrentItem(node);
        if (Tree()->currentItem() != node) return false;
        EXPECT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem*>{node});
        return true;
    }
    // What the user types: the new text, reported as an edit.
    static void Type(QLineEdit* edit, const std::string& text)
    {
        edit->setText(QString::fromStdString(text));
        Q_EMIT edit->textEdited(edit->text());
    }
    static void ChooseKind(ConfigWindow& w, int kind)
    {
        auto* choice = ControlOf<QComboBox>(w, "Server type");
        choice->setCurrentIndex(kind);
        Q_EMIT choice->activated(kind);
    }
    // The in-place editor of the tree while a caption is being edited.
    QLineEdit* CaptionEditor() const
    {
        QLineEdit* editor = Tree()->viewport()->findChild<QLineEdit*>();
        return editor && editor->isVisible() ? editor : nullptr;
    }
    // Types the caption into the open editor and presses Return.
    void EditCaption(const std::string& caption)
    {
        QLineEdit* editor = CaptionEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromStdString(caption));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(WaitForQt([&] { return CaptionEditor() == nullptr; }));
        QCoreApplication::processEvents();
    }
    std::string ConfigText() const { return test::ReadFile(ConfigDir() + "config.xml"); }
    // The live record with the description, if one that is not deleted exists.
    const ServerRecord* Live(const std::string& description) const
    {
        for (const auto& item : cfg->Servers()) {
            const auto& s = static_cast<const ServerRecord&>(*item);
            if (!s.Deleted && s.Description == description) return &s;
        }
        return nullptr;
    }
    static std::vector<std::string> Paths(const FolderNode& node)
    {
        std::vector<std::string> paths;
        CollectPaths(node, paths);
        return paths;
    }
    // A program directory with (or without) a psftp the window can find; PATH never has one.
    void ProvidePsftp(bool present)
    {
        const std::string psftp = temp / "programdir/psftp";
        if (present) {
            test::WriteFile(psftp, "#!/bin/sh\nexit 0\n");
            ::chmod(psftp.c_str(), 0755);
        } else {
            fs::remove(psftp);
        }
        fs::create_directories(temp / "emptybin");
        setenv("PATH", (temp / "emptybin").c_str(), 1);
    }

    // Every focusable control of the window (not of windows it owns) has a name a screen reader
    // announces, every label with a buddy and every button but those listed a mnemonic.
    static void ExpectNamedControls(QWidget& top, const std::vector<QWidget*>& withoutMnemonic)
    {
        for (QWidget* w : top.findChildren<QWidget*>()) {
            if (w->window() != &top) continue;
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                                 qobject_cast<QAbstractSlider*>(w);
            // The tree's in-place editor and the tab bar's scroll buttons are named by what they serve.
            if (control && w->focusPolicy() != Qt::NoFocus && !qobject_cast<QTabBar*>(w->parentWidget()) &&
                !qobject_cast<QAbstractItemView*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
                ASSERT_NE(accessible, nullptr);
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                    << w->metaObject()->className() << " " << top.windowTitle().toStdString();
            }
            if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
                EXPECT_TRUE(label->text().contains(QLatin1Char('&'))) << label->text().toStdString();
            }
            if (auto* button = qobject_cast<QPushButton*>(w);
                button && std::find(withoutMnemonic.begin(), withoutMnemonic.end(), button) == withoutMnemonic.end()) {
                EXPECT_TRUE(button->text().contains(QLatin1Char('&'))) << button->text().toStdString();
            }
        }
    }

    std::unique_ptr<Settings> cfg;
    std::unique_ptr<ConfigWindow> window;
    std::deque<std::string> inputs;
    std::vector<std::string> asked;
};

}  // namespace cobaltern::test
