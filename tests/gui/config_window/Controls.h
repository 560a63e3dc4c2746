#pragma once
// Finding a window's controls as a screen reader names them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QWidget>

namespace cobaltern::test {

// The control of the window (not of windows it owns) with the accessible name, or with the
// caption, without its mnemonic, of a button or group box; nullptr when there is none.
template <class W = QWidget>
W* FindControlOf(QWidget& top, const QString& name)
{
    for (W* w : top.findChildren<W*>()) {
        if (w->window() != &top) continue;
        QString caption;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            caption = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            caption = group->title();
        if (w->accessibleName() == name || caption.remove(QLatin1Char('&')) == name) return w;
    }
    return nullptr;
}

// As FindControlOf; a control that is not there fails the test.
template <class W = QWidget>
W* ControlOf(QWidget& top, const char* name)
{
    W* control = FindControlOf<W>(top, QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << "no control named \"" << name << "\"";
    return control;
}

// The window's menu command with the caption (without its mnemonic).
inline QAction* ActionOf(QWidget& top, const char* caption)
{
    for (QAction* action : top.findChildren<QAction*>())
        if (action->text().remove(QLatin1Char('&')) == QString::fromUtf8(caption)) return action;
    ADD_FAILURE() << "no command \"" << caption << "\"";
    return nullptr;
}

}  // namespace cobaltern::test
