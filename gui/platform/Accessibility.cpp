/*
 * Adds screen-reader details through one Qt accessibility factory, installed once on the first
 * call of either public function. The factory recognises widgets by dynamic properties those
 * functions set: captioned labels get a name of caption and text, and marked top-level widgets get
 * the window role.
 */
#include "gui/platform/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

namespace cobaltern {

namespace {

constexpr const char* CaptionProperty = "cobalternPanelCaption";
constexpr const char* WindowProperty = "cobalternWindow";

class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const auto* label = static_cast<const QLabel*>(widget());
        const QString caption = label->property(CaptionProperty).toString();
        const QString shown = label->text().trimmed();
        // Caption "Status" with text "Idle" reads "Status: Idle"; a blank or whitespace-only text
        // reads "Status".
        return shown.isEmpty() ? caption : caption + QStringLiteral(": ") + shown;
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->property(CaptionProperty).isValid())
        return new PanelAccessible(label);
    if (widget->isWindow() && widget->property(WindowProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    // Returning null lets Qt build the widget's interface in its usual way.
    return nullptr;
}

void InstallFactory()
{
    // A function-local static runs its initialiser once, so repeated calls never install the
    // factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void SetPanelCaption(QLabel& panel, const QString& caption)
{
    InstallFactory();
    panel.setProperty(CaptionProperty, caption);
}

void ExposeAsWindow(QWidget& window)
{
    InstallFactory();
    window.setProperty(WindowProperty, true);
}

}  // namespace cobaltern
