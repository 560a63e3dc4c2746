/*
 * Presents the FileQueue to the queue grid without copying it: every call reads the entry at the
 * row's index, so Reload only needs to reset the model. rowCount reports at least one row. data,
 * flags and the delegate each compare the row with Count, so the extra row of an empty queue is
 * treated as no entry. The delegate paints every cell from the entry itself, while data supplies
 * display texts, the file's tooltip and the texts a screen reader reads. Status texts and colours
 * come from shared helpers, so the grid and the spoken status agree.
 */
#include "gui/main_window/QueueView.h"

#include "core/queue/FileQueue.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace cobaltern {

// The tests are strict: exactly 1073741824 bytes gives "1024.00 MiB", 1536 bytes gives "1.50 KiB",
// and 0 or a negative size falls through to KiB.
QString SizeText(int64_t size)
{
    QLocale locale;
    // Without grouping, 1000 KiB reads "1000.00 KiB" rather than "1,000.00 KiB".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const double s = static_cast<double>(size);
    if (size > 1073741824) return locale.toString(s / 1073741824.0, 'f', 2) + QStringLiteral(" GiB");
    if (size > 1048576) return locale.toString(s / 1048576.0, 'f', 2) + QStringLiteral(" MiB");
    return locale.toString(s / 1024.0, 'f', 2) + QStringLiteral(" KiB");
}

namespace {

// Each status without its own case, Uploading and UploadingThumbnail among them, reads
// "Uploading".
QString StatusText(FileStatus status)
{
    switch (status) {
    case FileStatus::Queued: return TrQ("Queued");
    case FileStatus::Error: return TrQ("Error");
    case FileStatus::Done: return TrQ("Done");
    case FileStatus::Cancelled: return TrQ("Cancelled");
    default: return TrQ("Uploading");
    }
}

// Frame and fill colour of the status bar, by status.
QColor BarColour(FileStatus status)
{
    // PaintStatus draws a bar only for statuses other than Queued and Error. Both upload states
    // are blue, Done is green, and the rest, Cancelled among them, are grey.
    switch (status) {
    case FileStatus::Uploading:
    case FileStatus::UploadingThumbnail: return QColor(0, 0, 255);
    case FileStatus::Done: return QColor(0, 128, 0);
    default: return QColor(170, 170, 170);
    }
}

}  // namespace

QueueModel::QueueModel(const FileQueue& queue, QObject* parent) : QAbstractTableModel(parent), queue_(queue) {}

int QueueModel::rowCount(const QModelIndex& parent) const
{
    // An empty queue still gives one row, so the grid never shows only its header.
    return parent.isValid() ? 0 : static_cast<int>(std::max<size_t>(1, queue_.Count()));
}

int QueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

namespace {

// What a screen reader says for the status cell: the bar is only drawn, so its share is spoken.
QString SpokenStatus(const QueueEntry& entry)
{
    // The fraction is clamped, then floored: 0.999 reads 99 percent, and 1.2 reads 100.
    const int percent = static_cast<int>(std::floor(std::clamp(entry.ProgressFraction(), 0.0, 1.0) * 100));
    // Status is an atomic value; it is loaded once, so the switch works on a single value.
    switch (entry.Status.load()) {
    case FileStatus::Uploading: return Q(Format(Tr("Uploading, %d%%"), {std::to_string(percent)}));
    case FileStatus::UploadingThumbnail: return TrQ("Uploading thumbnail");
    case FileStatus::Cancelled: return Q(Format(Tr("Cancelled at %d%%"), {std::to_string(percent)}));
    default: return StatusText(entry.Status);
    }
}

}  // namespace

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    // The grid keeps one row under its header when the queue is empty; it is not a file.
    if (queue_.Empty() && role == Qt::AccessibleTextRole && index.row() == 0 && index.column() == ColumnFile)
        return TrQ("The queue is empty");
    if (static_cast<size_t>(index.row()) >= queue_.Count()) return {};
    const QueueEntry& entry = queue_.At(static_cast<size_t>(index.row()));
    if (role == Qt::ToolTipRole && index.column() == ColumnFile) return Q(entry.LocalPath);
    if (role == Qt::AccessibleTextRole && index.column() == ColumnStatus) return SpokenStatus(entry);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case ColumnFile: return Q(entry.RelativeDir + entry.FileName);
    case ColumnStatus: return StatusText(entry.Status);
    case ColumnSize: return SizeText(entry.Size);
    default: return {};
    }
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const
{
    // The placeholder row gets neither the enabled nor the selectable flag.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= queue_.Count()) return Qt::ItemNeverHasChildren;
    return QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section == ColumnSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
    case ColumnFile: return TrQ("File");
    case ColumnStatus: return TrQ("Status");
    case ColumnSize: return TrQ("Size");
    default: return {};
    }
}

void QueueModel::Reload()
{
    // The model holds no copy of the queue, so nothing happens between begin and end. The reset
    // makes the view drop its indexes and read rowCount again.
    beginResetModel();
    endResetModel();
}

void QueueModel::Retranslate()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    // The range covers every cell, including the placeholder row, whose spoken text is translated
    // too.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QueueDelegate::QueueDelegate(const FileQueue& queue, QObject* parent) : QStyledItemDelegate(parent), queue_(queue) {}

namespace {

// Striped rows; the selected row is tinted rather than filled, so that its bar and text keep their
// colours. A row under the last entry has the base colour.
void PaintBackground(QPainter& painter, const QStyleOptionViewItem& option, int row, bool isEntry)
{
    const QPalette& palette = option.palette;
    const int dataRow = row + 1;
    // Rows count from 1 here, so view rows 1, 3, 5 are grey and row 0 has the base colour.
    QColor background = isEntry && dataRow % 2 == 0 ? QColor(238, 238, 238) : palette.color(QPalette::Base);
    if (isEntry && (option.state & QStyle::State_Selected)) {
        QColor tint = palette.color(QPalette::Highlight);
        tint.setAlphaF(0.28f);
        // The stripe is filled first, and the highlight at 28 percent alpha is blended over it.
        painter.fillRect(option.rect, background);
        background = tint;
    }
    painter.fillRect(option.rect, background);
}

// "Queued" and a red "Error" as text, every other status as a coloured bar.
void PaintStatus(QPainter& painter, const QRect& cell, const QRect& textArea, const QueueEntry& entry)
{
    // The status is read once, so the text and the bar agree even if the entry changes meanwhile.
    const FileStatus status = entry.Status;
    if (status == FileStatus::Queued) {
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, StatusText(status));
        return;
    }
    if (status == FileStatus::Error) {
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, StatusText(status));
        return;
    }
    const QColor colour = BarColour(status);
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel frame 2 pixels inside the cell; QPainter's outline of a w x h rectangle
    // covers w + 1 x h + 1 pixels.
    painter.drawRect(cell.adjusted(2, 2, -3, -3));
    // The fill starts 4 pixels inside the cell, which leaves a one-pixel gap inside the frame
    // drawn at 2 pixels.
    const QRect inner = cell.adjusted(4, 4, -4, -4);
    // cell.width() - 8 equals inner.width(). For a cell 100 pixels wide, a fraction of 0.5 fills
    // 46 of 92 pixels. Done fills the whole width whatever the fraction, and the clamp bounds
    // fractions outside 0 to 1.
    const int width =
        status == FileStatus::Done
            ? inner.width()
            : std::clamp(static_cast<int>(std::floor(entry.ProgressFraction() * (cell.width() - 8))), 0, inner.width());
    painter.fillRect(QRect(inner.left(), inner.top(), width, inner.height()), colour);
}

}  // namespace

void QueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The placeholder row, and any row past the queue's end, gets only its background.
    const bool isEntry = static_cast<size_t>(index.row()) < queue_.Count();
    // The pen and font changes below are undone by restore, so they do not carry over to the next
    // cell.
    painter->save();
    PaintBackground(*painter, option, index.row(), isEntry);
    if (isEntry) {
        const QueueEntry& entry = queue_.At(static_cast<size_t>(index.row()));
        const QRect cell = option.rect;
        const QRect textArea = cell.adjusted(3, 0, -3, 0);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        switch (index.column()) {
        case QueueModel::ColumnFile: {
            const QString text = Q(entry.RelativeDir + entry.FileName);
            painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(text, Qt::ElideMiddle, textArea.width()));
            break;
        }
        case QueueModel::ColumnStatus: PaintStatus(*painter, cell, textArea, entry); break;
        case QueueModel::ColumnSize:
            // The text sits 8 pixels from the right edge, against 3 on the left.
            painter->drawText(cell.adjusted(3, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, SizeText(entry.Size));
            break;
        default: break;
        }
    }
    painter->restore();
}

}  // namespace cobaltern
