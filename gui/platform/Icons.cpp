/*
 * Builds the program's icon and the server and folder icons as QIcons painted with QPainter, so no
 * image files are needed. Every drawn icon is painted once per size from one drawing function
 * given in its own unit coordinates. The server and folder icons come from the desktop theme when
 * it has them, and are drawn only otherwise. The program icon is drawn on its first request and
 * kept for later ones.
 */
#include "gui/platform/Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace cobaltern {

namespace {

// An icon with one pixmap per usual size, each painted on a square of `units` units.
QIcon DrawnIcon(qreal units, const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    // Each size gets a pixmap of its own, so Qt can pick a ready image for each of these eight
    // sizes.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale maps the drawing's units onto the pixmap: with units 64 and size 16, one unit
        // becomes 0.25 pixel, so a shape from 0 to 64 fills the square.
        painter.scale(size / units, size / units);
        paint(painter);
        // Painting ends before the pixmap is handed to the icon, so the icon gets the finished
        // image.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The drawing function is called only when the theme lacks the named icon.
QIcon ThemeIconOr(const char* name, const std::function<QIcon()>& drawn)
{
    const QString themeName = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
    return drawn();
}

}  // namespace

QIcon ProgramIcon()
{
    // The static is drawn on the first call; later calls return the same icon.
    static const QIcon icon = DrawnIcon(64, [](QPainter& p) {
        QLinearGradient gradient(0, 4, 0, 60);
        gradient.setColorAt(0, QColor(0x3b, 0x6f, 0xd8));
        gradient.setColorAt(1, QColor(0x1d, 0x3f, 0x8f));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // A 56-unit rounded square, leaving a 4-unit margin on each side of the 64-unit canvas.
        p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
        // An upward arrow: its tip is at (32,14), its head spans 16 to 48, and its shaft spans 26
        // to 38 down to 48.
        QPainterPath arrow;
        arrow.moveTo(32, 14);
        arrow.lineTo(48, 32);
        arrow.lineTo(38, 32);
        arrow.lineTo(38, 48);
        arrow.lineTo(26, 48);
        arrow.lineTo(26, 32);
        arrow.lineTo(16, 32);
        arrow.closeSubpath();
        p.fillPath(arrow, Qt::white);
        p.setBrush(QColor(0xcf, 0xe0, 0xff));
        p.drawRoundedRect(QRectF(18, 51, 28, 4), 2, 2);
    });
    return icon;
}

QIcon ServerIcon()
{
    return ThemeIconOr("network-server", [] {
        return DrawnIcon(16, [](QPainter& p) {
            p.setPen(QPen(QColor(0x4a, 0x4f, 0x57), 0.8));
            // Three stacked units, each 4 units tall, at tops 1.5, 6 and 10.5, leaving half a unit
            // between them.
            for (qreal top : {1.5, 6.0, 10.5}) {
                QLinearGradient body(0, top, 0, top + 4);
                body.setColorAt(0, QColor(0xe4, 0xe7, 0xeb));
                body.setColorAt(1, QColor(0xb8, 0xbe, 0xc6));
                p.setBrush(body);
                p.drawRoundedRect(QRectF(2.5, top, 11, 4), 1, 1);
                // Save and restore bring the outline pen back for the next unit's body after the
                // borderless light and slot.
                p.save();
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x3c, 0xb3, 0x4a));
                p.drawEllipse(QRectF(10.3, top + 1.3, 1.6, 1.6));
                p.setBrush(QColor(0x6b, 0x72, 0x7c));
                p.drawRect(QRectF(4.2, top + 1.7, 4, 0.8));
                p.restore();
            }
        });
    });
}

QIcon FolderIcon()
{
    return ThemeIconOr("folder", [] {
        return DrawnIcon(16, [](QPainter& p) {
            p.setPen(QPen(QColor(0xb0, 0x7d, 0x1c), 0.8));
            // The folder's back with its tab, drawn before the lighter front panel that covers its
            // lower part.
            QPainterPath back;
            back.moveTo(1.5, 3.5);
            back.lineTo(6.0, 3.5);
            back.lineTo(7.5, 5.0);
            back.lineTo(14.5, 5.0);
            back.lineTo(14.5, 13.5);
            back.lineTo(1.5, 13.5);
            back.closeSubpath();
            p.setBrush(QColor(0xe0, 0xa8, 0x3a));
            p.drawPath(back);
            QLinearGradient front(0, 6.5, 0, 13.5);
            front.setColorAt(0, QColor(0xfb, 0xd7, 0x7a));
            front.setColorAt(1, QColor(0xf0, 0xb9, 0x4a));
            p.setBrush(front);
            p.drawRoundedRect(QRectF(1.5, 6.5, 13, 7), 0.8, 0.8);
        });
    });
}

}  // namespace cobaltern
