#pragma once
#include <QAbstractTableModel>

#include <memory>
#include <string>
#include <vector>

#include "core/history/UploadHistory.h"

namespace cobaltern {

// The rows of the upload history for a view, read from the database page by page as the view
// scrolls; search and sort are done by the database, so that a long history stays quick.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime, ColName, ColOutcome, ColSize, ColServer, ColLocalPath, ColURL, ColumnCount };

    explicit HistoryModel(QObject* parent = nullptr);
    ~HistoryModel() override;

    // Opens the database at path and lists it; on failure the list is empty and Failure() says why.
    void Open(const std::string& path);
    // Lists the rows holding the text (empty: all) anew.
    void SetSearch(const std::string& text);
    // Reads the first page again, after rows were added or deleted.
    void Reload();
    // Deletes the rows from the database and lists the rest; false when the database failed.
    bool DeleteRows(const std::vector<int64_t>& ids);

    const HistoryRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    // All rows of the current search, not only those read so far.
    int64_t Total() const { return total_; }
    // Why the database could not be used; empty while it can.
    const std::string& Failure() const { return failure_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

Q_SIGNALS:
    // The total or the failure changed.
    void Changed();

private:
    std::unique_ptr<UploadHistory> history_;
    HistoryFilter filter_;
    std::vector<HistoryRow> rows_;
    int64_t total_ = 0;
    std::string failure_;
};

}  // namespace cobaltern
