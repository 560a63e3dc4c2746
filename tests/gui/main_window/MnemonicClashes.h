#pragma once
// Mnemonics that clash: two captions the user sees together that Alt plus one letter would both
// answer to. German captions are chosen anew, so each window is checked in German.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

#include <map>
#include <string>
#include <vector>

namespace cobaltern::test {

// The letter after "&" in a caption, lower-cased; 0 when it has none ("&&" is an ampersand).
inline QChar Mnemonic(const QString& text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// Captions that share a mnemonic although the user sees them together: the controls a window
// shows at once with its tabs and its menu bar's titles, and the items of each menu.
inline std::vector<std::string> MnemonicClashes(QWidget& window)
{
    std::vector<std::vector<QString>> groups(1);
    if (auto* main = qobject_cast<QMainWindow*>(&window))
        for (QAction* title : main->menuBar()->actions()) groups[0].push_back(title->text());
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) groups[0].push_back(button->text());
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) groups[0].push_back(label->text());
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) groups[0].push_back(tabs->tabText(i));
    }
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        groups.emplace_back();
        for (QAction* item : menu->actions()) groups.back().push_back(item->text());
    }
    std::vector<std::string> clashes;
    for (const auto& group : groups) {
        std::map<QChar, QString> seen;
        for (const QString& caption : group) {
            const QChar key = Mnemonic(caption);
            if (key.isNull()) continue;
            if (auto [at, added] = seen.emplace(key, caption); !added)
                clashes.push_back((at->second + QStringLiteral(" / ") + caption).toStdString());
        }
    }
    return clashes;
}

}  // namespace cobaltern::test
