#pragma once
#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <cstdint>

namespace cobaltern {

class FileQueue;

// The size column's text: "%.2f GiB" above 1 GiB, "%.2f MiB" above 1 MiB, else "%.2f KiB";
// two decimals with the user's decimal separator, no digit grouping. 1048576 bytes: "1024.00 KiB".
QString SizeText(int64_t size);

// The queue grid's rows: one per entry, at least one (an empty row under the header when the
// queue is empty). Columns "File", "Status", "Size".
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnFile = 0, ColumnStatus = 1, ColumnSize = 2 };

    explicit QueueModel(const FileQueue& queue, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The row under the header of an empty queue is no entry: it cannot be selected.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // After the queue changed: the view reads everything again.
    void Reload();
    // The header and the cells' texts again, after a change of language.
    void Retranslate();

private:
    const FileQueue& queue_;
};

// Draws the grid's cells: striped rows, the file path, the status as text ("Queued", a red
// "Error") or as a coloured progress bar, and the right-aligned size.
class QueueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QueueDelegate(const FileQueue& queue, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const FileQueue& queue_;
};

}  // namespace cobaltern
