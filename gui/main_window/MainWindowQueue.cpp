// The main window's queue: adding files (named, dropped, chosen), the grid's rows and columns, and
// the popup menu's commands.
#include "gui/main_window/MainWindow.h"

#include "core/i18n/Translation.h"
#include "core/platform/MessageBox.h"
#include "core/queue/QueueBuilder.h"
#include "gui/main_window/QueueView.h"
#include "gui/platform/QtTranslation.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>

#include <algorithm>

namespace cobaltern {

void MainWindow::AddPathToQueue(const std::string& path, uint32_t level)
{
    // The window keeps in its log what the walk passed over.
    const auto log = [this](const std::string& line) {
        if (LogOn()) log_.Append(line);
    };
    QueueBuilder(queue_, {log, log}).AddPathToQueue(path, level);
    if (level == 0) RefreshQueueView();
}

bool MainWindow::AddDroppedPaths(const std::vector<std::string>& paths)
{
    // The worker walks the queue while an upload runs; adding and re-sorting would pull entries
    // from under it.
    if (UploadRunning()) {
        ShowStatusText(Tr("Files cannot be added to the queue while an upload is running."));
        return false;
    }
    for (const std::string& path : paths) AddPathToQueue(path, 0);
    RefreshQueueView();
    return true;
}

void MainWindow::RefreshQueueView()
{
    queue_.Sort();
    const int row = DGFiles->currentIndex().row();
    model_->Reload();
    if (row >= 0) DGFiles->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1), 0));
    FormResize();
    DGFiles->viewport()->update();
}

void MainWindow::FormResize()
{
    const int w = DGFiles->viewport()->width();
    const int side = std::max(0, static_cast<int>(std::floor((w - 3) * 0.2)));
    QHeaderView* header = DGFiles->horizontalHeader();
    header->resizeSection(QueueModel::ColumnStatus, side);
    header->resizeSection(QueueModel::ColumnSize, side);
    // The 3 pixels the formula keeps for grid lines go to the file column: this grid draws none,
    // and a gap would show beside the header.
    header->resizeSection(QueueModel::ColumnFile, std::max(0, w - 2 * side));
    DGFiles->viewport()->update();
}

int MainWindow::SelectedEntry() const { return DGFiles->currentIndex().isValid() ? DGFiles->currentIndex().row() : -1; }

bool MainWindow::EntryCommandsAllowed() const
{
    return !UploadRunning() && SelectedEntry() >= 0 && !queue_.Empty();
}

void MainWindow::PopFilesPopup()
{
    PMResetStatus->setEnabled(EntryCommandsAllowed());
    PMRemove->setEnabled(EntryCommandsAllowed());
    PMRemoveAll->setEnabled(!UploadRunning() && !queue_.Empty());
}

void MainWindow::PMResetStatusClick()
{
    const int row = SelectedEntry();
    if (row < 0 || static_cast<size_t>(row) >= queue_.Count()) {
        ShowMessageBox(Tr("Unexpected error - wrong selection."), mb::ErrorBox, mb::Ok);
        return;
    }
    queue_.At(static_cast<size_t>(row)).Status = FileStatus::Queued;
    RefreshQueueView();
}

void MainWindow::PMRemoveClick()
{
    const int row = SelectedEntry();
    if (row < 0 || static_cast<size_t>(row) >= queue_.Count()) {
        ShowMessageBox(Tr("Unexpected error - wrong selection."), mb::ErrorBox, mb::Ok);
        return;
    }
    queue_.Remove(static_cast<size_t>(row));
    RefreshQueueView();
}

void MainWindow::PMRemoveAllClick()
{
    if (ShowMessageBox(Tr("Do you really want to remove all files from the queue?"), mb::Confirmation, mb::Yes | mb::No) ==
        mb::IdYes)
        queue_.Clear();
    RefreshQueueView();
}

void MainWindow::MenuAddFilesClick()
{
    std::vector<std::string> files;
    if (setup_.ChooseFiles) {
        files = setup_.ChooseFiles();
    } else {
        for (const QString& f : QFileDialog::getOpenFileNames(this, TrQ("Select File(s) to upload")))
            files.push_back(f.toStdString());
    }
    for (const std::string& f : files) AddPathToQueue(f, 0);
    RefreshQueueView();
}

}  // namespace cobaltern
