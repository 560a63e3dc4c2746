/*
 * Saves and restores a window's frame position, size and state under a section of the
 * configuration's window-position store. It does so only when that store exists and the
 * RememberWindowPositions setting reads true. The stored values are frame geometry, which includes
 * the decorations, so the decoration size is subtracted again before resizing. A restored window
 * is then moved and, if needed, shrunk to lie wholly inside one screen's available area.
 */
#include "catalogue/WindowPositions.h"

#include "catalogue/K_CFG.h"
#include "platform/Error.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace cobaltern {

namespace {

constexpr int StateNormal = 0, StateMinimized = 1, StateMaximized = 2;

bool Remembered(const TCfg& cfg)
{
    if (!cfg.HasWindowPositionStore()) return false;
    // A setting that is missing or cannot be read counts as false, so neither function then
    // touches the window or the store.
    try {
        return cfg.GetSetting("RememberWindowPositions").AsBool();
    } catch (const Error&) {
        return false;
    }
}

int StateOf(const QWidget& window)
{
    if (window.isMaximized()) return StateMaximized;
    if (window.isMinimized()) return StateMinimized;
    return StateNormal;
}

// Moves the window wholly onto the screen it is on (shrinking it when it is larger).
void KeepOnScreen(QWidget& window)
{
    QRect frame = window.frameGeometry();
    // The screen is the one under the frame's centre, else the window's own screen, else the
    // primary screen; when there is none, the window is left alone.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize decoration = frame.size() - window.geometry().size();
    if (frame.width() > area.width() || frame.height() > area.height()) {
        frame.setSize(frame.size().boundedTo(area.size()));
        window.resize(frame.size() - decoration);
    }
    // Example: with an area from 0 to 1919 and a frame 800 wide, left is clamped into 0..1120, so
    // a frame at 1500 moves to 1120 and its right edge ends on 1919.
    const int left = std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1);
    const int top = std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1);
    window.move(left, top);
}

}  // namespace

void RestoreWindowPosition(const TCfg& cfg, QWidget& window, const std::string& section)
{
    if (!Remembered(cfg)) return;
    const QRect frame = window.frameGeometry();
    const QSize decoration = frame.size() - window.geometry().size();
    window.move(cfg.WindowPositionValue(section, "Left").value_or(frame.left()),
                cfg.WindowPositionValue(section, "Top").value_or(frame.top()));
    // A missing state falls back to the window's current state. A maximized window is only kept on
    // screen before maximizing, so its stored width and height are not used.
    if (cfg.WindowPositionValue(section, "State").value_or(StateOf(window)) == StateMaximized) {
        KeepOnScreen(window);
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        return;
    }
    const int width = cfg.WindowPositionValue(section, "Width").value_or(frame.width());
    const int height = cfg.WindowPositionValue(section, "Height").value_or(frame.height());
    // Stored sizes are frame sizes, so the decoration measured before the move is subtracted to
    // get the size that resize expects.
    window.resize(QSize(width, height) - decoration);
    KeepOnScreen(window);
}

void SaveWindowPosition(TCfg& cfg, const QWidget& window, const std::string& section)
{
    if (!Remembered(cfg)) return;
    const QRect frame = window.frameGeometry();
    cfg.SetWindowPositionValue(section, "State", StateOf(window));
    cfg.SetWindowPositionValue(section, "Left", frame.left());
    cfg.SetWindowPositionValue(section, "Top", frame.top());
    cfg.SetWindowPositionValue(section, "Width", frame.width());
    cfg.SetWindowPositionValue(section, "Height", frame.height());
}

}  // namespace cobaltern
