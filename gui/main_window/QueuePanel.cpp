/*
 * Builds the main window's "Queue" group: a table view that reads the shared FileQueue through
 * QueueModel and QueueDelegate, a progress bar, and a popup menu. Paths come in through AddPaths,
 * or through drops on a widget registered with TakeDropsOn. eventFilter routes that widget's drag
 * and drop events, the viewport's resizes and the view's Delete key. Each change to the queue ends
 * in RefreshQueueView, which sorts the queue before the model reloads, so that row numbers stay
 * equal to queue indexes. The menu items are created without text, so Retranslate must run before
 * the menu is first shown.
 */
#include "gui/main_window/QueuePanel.h"

#include "core/i18n/Translation.h"
#include "core/platform/MessageBox.h"
#include "core/queue/FileQueue.h"
#include "core/queue/QueueBuilder.h"
#include "gui/main_window/QueueView.h"
#include "gui/platform/QtTranslation.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace cobaltern {

QueuePanel::QueuePanel(FileQueue& queue, Hooks hooks, QWidget* parent)
    : QGroupBox(parent), queue_(queue), hooks_(std::move(hooks))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // BuildGrid must run before DGFiles is added to the layout, and before BuildPopupMenu, which
    // connects to DGFiles.
    BuildGrid();
    layout->addWidget(DGFiles, 1);
    BuildProgressBar();
    layout->addWidget(ProgressUpload);
    BuildPopupMenu();
}

void QueuePanel::BuildGrid()
{
    DGFiles = new QTableView(this);
    model_ = new QueueModel(queue_, DGFiles);
    DGFiles->setModel(model_);
    DGFiles->setItemDelegate(new QueueDelegate(queue_, DGFiles));
    DGFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    DGFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    DGFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DGFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DGFiles->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DGFiles->setShowGrid(false);
    DGFiles->setWordWrap(false);
    DGFiles->setTabKeyNavigation(false);
    // With a custom policy, the view emits customContextMenuRequested instead of showing a menu;
    // BuildPopupMenu connects that signal.
    DGFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    DGFiles->verticalHeader()->hide();
    // Rows of 18 pixels at the designed font size, growing with larger fonts.
    DGFiles->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A font 16 pixels high gives rows of 22 pixels; a font 10 pixels high gives 16, which is
    // raised to 18.
    DGFiles->verticalHeader()->setDefaultSectionSize(std::max(18, DGFiles->fontMetrics().height() + 6));
    DGFiles->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DGFiles->horizontalHeader()->setStretchLastSection(false);
    DGFiles->horizontalHeader()->setHighlightSections(false);
    DGFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DGFiles->setMinimumHeight(120);
    // The viewport's resize events refit the columns. The view's own events carry the Delete key.
    // Both are handled in eventFilter.
    DGFiles->viewport()->installEventFilter(this);
    DGFiles->installEventFilter(this);
}

void QueuePanel::BuildProgressBar()
{
    ProgressUpload = new QProgressBar(this);
    ProgressUpload->setTextVisible(false);
    ProgressUpload->setFixedHeight(16);
    ProgressUpload->setRange(0, 100);
    ProgressUpload->setValue(0);
}

void QueuePanel::BuildPopupMenu()
{
    PopFiles = new QMenu(this);
    // The actions start with empty texts; Retranslate fills them in.
    PMResetStatus = PopFiles->addAction(QString(), this, [this] { PMResetStatusClick(); });
    PopFiles->addSeparator();
    PMRemove = PopFiles->addAction(QString(), this, [this] { PMRemoveClick(); });
    PMRemoveAll = PopFiles->addAction(QString(), this, [this] { PMRemoveAllClick(); });
    connect(DGFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The items are enabled before exec shows the menu. The signal's position is in viewport
        // coordinates, so it is mapped to global coordinates through the viewport.
        PopFilesPopup();
        PopFiles->exec(DGFiles->viewport()->mapToGlobal(pos));
    });
}

void QueuePanel::Retranslate()
{
    setTitle(TrQ("Queue"));
    DGFiles->setAccessibleName(TrQ("Queue"));
    // The model re-emits its header and cell changes, so the view reads the TrQ texts again.
    model_->Retranslate();
    ProgressUpload->setAccessibleName(TrQ("Upload progress"));
    PMResetStatus->setText(TrQ("Reset Status"));
    PMRemove->setText(TrQ("Remove"));
    PMRemoveAll->setText(TrQ("Remove all files"));
}

// --- adding files ---

void QueuePanel::AddPathToQueue(const std::string& path, uint32_t level)
{
    // The window keeps in its log what the walk passed over.
    QueueBuilder(queue_, {hooks_.Log, hooks_.Log}).AddPathToQueue(path, level);
    // Only a path the user named (level 0) sorts and repaints the grid; a call with a deeper level
    // leaves that to its caller.
    if (level == 0) RefreshQueueView();
}

void QueuePanel::AddPaths(const std::vector<std::string>& paths)
{
    // Each path already refreshes the view, and the view is refreshed once more after the loop; an
    // empty list still refreshes once.
    for (const std::string& path : paths) AddPathToQueue(path, 0);
    RefreshQueueView();
}

bool QueuePanel::AddDroppedPaths(const std::vector<std::string>& paths)
{
    // The worker walks the queue while an upload runs; adding and re-sorting would pull entries
    // from under it.
    if (hooks_.UploadRunning()) {
        // Nothing is added; the false return makes Dropped ignore the event.
        hooks_.ShowStatusText(Tr("Files cannot be added to the queue while an upload is running."));
        return false;
    }
    AddPaths(paths);
    return true;
}

void QueuePanel::TakeDropsOn(QWidget& target)
{
    // Only one target is kept. After a second call, the earlier widget's events no longer match
    // dropTarget_ and go to the base filter.
    dropTarget_ = &target;
    target.setAcceptDrops(true);
    target.installEventFilter(this);
}

void QueuePanel::DragEntered(QDragEnterEvent& event)
{
    const QMimeData* mime = event.mimeData();
    // The drag is accepted if at least one URL is a local file. A drag of a web link and a file is
    // accepted, and only the file is added on drop. A drag with no file stays unaccepted.
    if (!mime->hasUrls()) return;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            event.acceptProposedAction();
            return;
        }
    }
}

void QueuePanel::Dropped(QDropEvent& event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event.mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // A drop without local files is neither accepted nor ignored here.
    if (paths.empty()) return;
    if (AddDroppedPaths(paths))
        event.acceptProposedAction();
    else
        event.ignore();
}

// --- the grid ---

void QueuePanel::RefreshQueueView()
{
    // The model indexes the queue directly, so the queue is sorted first to give the rows their
    // new order.
    queue_.Sort();
    // The row number is kept, not the entry: after sorting or removing, the same row may show
    // another file.
    const int row = DGFiles->currentIndex().row();
    model_->Reload();
    // The row is clamped to the last row. With 5 entries and row 4 selected, removing it leaves 4
    // rows, and row 3 becomes current.
    if (row >= 0) DGFiles->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1), 0));
    FitColumns();
    RedrawRows();
}

void QueuePanel::RedrawRows() { DGFiles->viewport()->update(); }

void QueuePanel::FitColumns()
{
    const int w = DGFiles->viewport()->width();
    // For a viewport 503 pixels wide, the status and size columns get floor(500 * 0.2) = 100
    // pixels each, and the file column gets 303. Below 3 pixels the floor goes negative, and max
    // gives 0.
    const int side = std::max(0, static_cast<int>(std::floor((w - 3) * 0.2)));
    QHeaderView* header = DGFiles->horizontalHeader();
    header->resizeSection(QueueModel::ColumnStatus, side);
    header->resizeSection(QueueModel::ColumnSize, side);
    // The 3 pixels the formula keeps for grid lines go to the file column: this grid draws none,
    // and a gap would show beside the header.
    header->resizeSection(QueueModel::ColumnFile, std::max(0, w - 2 * side));
    RedrawRows();
}

bool QueuePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Drag enter and drop on the target are consumed (true), so the target's own handlers never
    // run.
    if (dropTarget_ && watched == dropTarget_ && event->type() == QEvent::DragEnter) {
        DragEntered(*static_cast<QDragEnterEvent*>(event));
        return true;
    }
    if (dropTarget_ && watched == dropTarget_ && event->type() == QEvent::Drop) {
        Dropped(*static_cast<QDropEvent*>(event));
        return true;
    }
    // A resize is not consumed, so it goes on to the base filter after the columns are refit.
    if (DGFiles && watched == DGFiles->viewport() && event->type() == QEvent::Resize) {
        FitColumns();
    } else if (DGFiles && watched == DGFiles && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete is consumed even when removing is not allowed, so the view never handles the key
        // itself.
        if (EntryCommandsAllowed()) PMRemoveClick();
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

// --- the popup menu ---

int QueuePanel::SelectedEntry() const { return DGFiles->currentIndex().isValid() ? DGFiles->currentIndex().row() : -1; }

bool QueuePanel::EntryCommandsAllowed() const
{
    // The Empty check covers the single row that an empty queue still shows, which is row 0 and is
    // no entry.
    return !hooks_.UploadRunning() && SelectedEntry() >= 0 && !queue_.Empty();
}

void QueuePanel::PopFilesPopup()
{
    PMResetStatus->setEnabled(EntryCommandsAllowed());
    PMRemove->setEnabled(EntryCommandsAllowed());
    // Removing all files needs no selected row, only a queue that is not empty and no running
    // upload.
    PMRemoveAll->setEnabled(!hooks_.UploadRunning() && !queue_.Empty());
}

void QueuePanel::PMResetStatusClick()
{
    const int row = SelectedEntry();
    // A missing selection or a row past the queue's end gets an error box, and the queue is left
    // unchanged.
    if (row < 0 || static_cast<size_t>(row) >= queue_.Count()) {
        ShowMessageBox(Tr("Unexpected error - wrong selection."), mb::ErrorBox, mb::Ok);
        return;
    }
    // The refresh that follows sorts the queue again, so the entry may move to another row.
    queue_.At(static_cast<size_t>(row)).Status = FileStatus::Queued;
    RefreshQueueView();
}

void QueuePanel::PMRemoveClick()
{
    const int row = SelectedEntry();
    if (row < 0 || static_cast<size_t>(row) >= queue_.Count()) {
        ShowMessageBox(Tr("Unexpected error - wrong selection."), mb::ErrorBox, mb::Ok);
        return;
    }
    // After the refresh the current row keeps its number, so the entry that followed the removed
    // one becomes current.
    queue_.Remove(static_cast<size_t>(row));
    RefreshQueueView();
}

void QueuePanel::PMRemoveAllClick()
{
    // The queue is cleared only on Yes; the view is refreshed either way.
    if (ShowMessageBox(Tr("Do you really want to remove all files from the queue?"), mb::Confirmation, mb::Yes | mb::No) ==
        mb::IdYes)
        queue_.Clear();
    RefreshQueueView();
}

}  // namespace cobaltern
