#include "gui/platform/WindowPositions.h"

#include "core/platform/Error.h"
#include "core/settings/Settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace cobaltern {

namespace {

constexpr int StateNormal = 0, StateMinimized = 1, StateMaximized = 2;

bool Remembered(const Settings& cfg)
{
    if (!cfg.Positions().Available()) return false;
    try {
        return cfg.GetSetting(setting::RememberWindowPositions).AsBool();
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
    const int left = std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1);
    const int top = std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1);
    window.move(left, top);
}

// The stored values are those of the outer frame, but a window gets its frame only once it is
// on the screen: on X11 when the window manager has decorated it, elsewhere when the platform
// window exists. Until then the frame is taken to be as large as the client area, and as soon as
// the frame is known the client area is made smaller by it, so the outer size is the stored one
// and does not grow by the frame at every start.
class FrameFitter : public QObject {
public:
    FrameFitter(QWidget& window, QSize outer) : QObject(&window), window_(window), outer_(outer)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) Fit();
        return false;
    }

private:
    void Fit()
    {
        if (!window_.isVisible()) return;
        if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
        const QSize decoration = window_.frameGeometry().size() - window_.geometry().size();
        if (decoration.isNull()) return;  // not decorated yet
        window_.removeEventFilter(this);
        // A width or height that the program has set since the restore stays as it is.
        QSize size = window_.size();
        if (size.width() == outer_.width()) size.rwidth() -= decoration.width();
        if (size.height() == outer_.height()) size.rheight() -= decoration.height();
        window_.resize(size);
        KeepOnScreen(window_);
        deleteLater();
    }

    QWidget& window_;
    const QSize outer_;
};

}  // namespace

void RestoreWindowPosition(const Settings& cfg, QWidget& window, const std::string& section)
{
    if (!Remembered(cfg)) return;
    // Nothing stored yet (the window's first opening): the platform places it, a dialog over its
    // parent rather than in the screen's corner.
    bool stored = false;
    for (const char* key : {"State", "Left", "Top", "Width", "Height"})
        stored = stored || cfg.Positions().Value(section, key).has_value();
    if (!stored) return;
    // A fitter left from an earlier restore would apply the old size.
    const QObjectList children = window.children();
    for (QObject* child : children)
        if (auto* earlier = dynamic_cast<FrameFitter*>(child)) delete earlier;
    const QRect frame = window.frameGeometry();
    const QSize decoration = frame.size() - window.geometry().size();
    // A top-level window's position is that of its frame.
    window.move(cfg.Positions().Value(section, "Left").value_or(frame.left()),
                cfg.Positions().Value(section, "Top").value_or(frame.top()));
    if (cfg.Positions().Value(section, "State").value_or(StateOf(window)) == StateMaximized) {
        KeepOnScreen(window);
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        return;
    }
    const std::optional<int> width = cfg.Positions().Value(section, "Width");
    const std::optional<int> height = cfg.Positions().Value(section, "Height");
    if (width || height) {
        // A size that is not stored stays as it is: -1 marks it for the fitter.
        window.resize(QSize(width ? *width - decoration.width() : window.width(),
                            height ? *height - decoration.height() : window.height()));
        if (decoration.isNull()) new FrameFitter(window, QSize(width.value_or(-1), height.value_or(-1)));
    }
    KeepOnScreen(window);
}

void SaveWindowPosition(Settings& cfg, const QWidget& window, const std::string& section)
{
    if (!Remembered(cfg)) return;
    const QRect frame = window.frameGeometry();
    cfg.Positions().SetValue(section, "State", StateOf(window));
    cfg.Positions().SetValue(section, "Left", frame.left());
    cfg.Positions().SetValue(section, "Top", frame.top());
    cfg.Positions().SetValue(section, "Width", frame.width());
    cfg.Positions().SetValue(section, "Height", frame.height());
}

}  // namespace cobaltern
