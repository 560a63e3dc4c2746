/*
 * Table model over the upload history database. Open creates the UploadHistory; Reload counts the
 * rows matching filter_ and reads the first page; fetchMore reads further pages, after the last
 * row held, while canFetchMore sees fewer rows than the total. Search and sort change filter_ and
 * reload. Database errors are caught into failure_, and Changed tells the view.
 */
#include "gui/history_window/HistoryModel.h"

#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QLocale>

namespace cobaltern {

namespace {

// Rows read at a time: a few screens, so that scrolling reads seldom and a start reads little.
constexpr int64_t PageRows = 256;

// By Column.
constexpr const char* ColumnNames[] = {TrNoop("Time"),   TrNoop("Name"),       TrNoop("Outcome"), TrNoop("Size"),
                                       TrNoop("Server"), TrNoop("Local file"), TrNoop("Address")};
// In Column order, so a view's sort column indexes straight into this array.
constexpr HistoryColumn SortColumns[] = {HistoryColumn::Time,   HistoryColumn::RemoteName, HistoryColumn::Outcome,
                                         HistoryColumn::Size,   HistoryColumn::Server,     HistoryColumn::LocalPath,
                                         HistoryColumn::URL};

}  // namespace

HistoryModel::HistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

HistoryModel::~HistoryModel() = default;

// failure_ is cleared only on success; a failed open leaves history_ null, so Reload lists nothing
// and fetching stops.
void HistoryModel::Open(const std::string& path)
{
    try {
        history_ = std::make_unique<UploadHistory>(path);
        failure_.clear();
    } catch (const HistoryError& e) {
        history_.reset();
        failure_ = e.what();
    }
    Reload();
}

void HistoryModel::SetSearch(const std::string& text)
{
    filter_.Search = text;
    Reload();
}

void HistoryModel::Reload()
{
    // A full reset, since rows_ is replaced; rows and total are zeroed first so a failing query
    // leaves an empty list.
    beginResetModel();
    rows_.clear();
    total_ = 0;
    if (history_) {
        try {
            total_ = history_->Count(filter_);
            // Only the first page; fetchMore reads the rest on demand.
            rows_ = history_->Rows(filter_, PageRows);
        } catch (const HistoryError& e) {
            failure_ = e.what();
        }
    }
    endResetModel();
    Q_EMIT Changed();
}

bool HistoryModel::DeleteRows(const std::vector<int64_t>& ids)
{
    if (!history_) return false;
    // Reloads even after a failed delete, so the list matches the database.
    bool deleted = true;
    try {
        history_->Delete(ids);
    } catch (const HistoryError& e) {
        failure_ = e.what();
        deleted = false;
    }
    Reload();
    return deleted;
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const HistoryRow& row = rows_[static_cast<size_t>(index.row())];
    if (role == Qt::TextAlignmentRole && index.column() == ColSize)
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
    // Display and tooltip give the same text, so long paths and addresses can be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case ColTime: return Q(LocalTimeText(row.Time));
    case ColName: return Q(row.RemoteName);
    case ColLocalPath: return Q(row.LocalPath);
    // Base 1024 with one decimal, e.g. 1536 bytes show as "1.5 KB".
    case ColSize: return QLocale().formattedDataSize(row.Size, 1, QLocale::DataSizeTraditionalFormat);
    case ColServer: return Q(row.ServerDescription);
    case ColURL: return Q(row.URL);
    case ColOutcome: return TrQ(OutcomeText(row.Outcome));
    default: return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return TrQ(ColumnNames[section]);
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const
{
    // More to read while fewer rows are held than the search's total.
    return !parent.isValid() && history_ && static_cast<int64_t>(rows_.size()) < total_;
}

void HistoryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) return;
    std::vector<HistoryRow> more;
    try {
        // The last row held is the starting point of the next page; null for an empty list.
        more = history_->Rows(filter_, PageRows, rows_.empty() ? nullptr : &rows_.back());
    } catch (const HistoryError& e) {
        failure_ = e.what();
        Q_EMIT Changed();
        return;
    }
    if (more.empty()) {
        // Rows were deleted by another program meanwhile: stop asking for them.
        total_ = static_cast<int64_t>(rows_.size());
        return;
    }
    const int first = static_cast<int>(rows_.size());
    // E.g. with 256 rows held and 100 read, rows 256 to 355 are inserted.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
    for (HistoryRow& row : more) rows_.push_back(std::move(row));
    endInsertRows();
}

void HistoryModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount) return;
    // Sorting is done by the database: the filter changes and the first page is read again.
    filter_.SortBy = SortColumns[column];
    filter_.Descending = order == Qt::DescendingOrder;
    Reload();
}

}  // namespace cobaltern
