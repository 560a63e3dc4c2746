#pragma once
#include <QGroupBox>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QProgressBar;
class QTableView;

namespace cobaltern {

class FileQueue;
class QueueModel;

// The main window's group "Queue": the grid of queued files with its popup menu and Delete key,
// the upload's progress bar below it, and the files dropped on the window.
class QueuePanel : public QGroupBox {
    Q_OBJECT
public:
    // What the panel asks of its window.
    struct Hooks {
        // An upload runs: the worker walks the queue, which is then left alone.
        std::function<bool()> UploadRunning;
        // Shows a text in the window's status bar.
        std::function<void(const std::string& text)> ShowStatusText;
        // Takes a line for the window's log.
        std::function<void(const std::string& line)> Log;
    };

    // The grid shows queue, which must outlive the panel.
    QueuePanel(FileQueue& queue, Hooks hooks, QWidget* parent);

    // Adds one file, or every file below a directory, to the queue. level is 0 for a path the
    // user named (the queue view is refreshed afterwards), one more per directory below it.
    void AddPathToQueue(const std::string& path, uint32_t level);
    // Each path as a user-named path, then the view refreshed.
    void AddPaths(const std::vector<std::string>& paths);
    // Dropped files: each path as a user-named path. Refused with a status text while an upload
    // runs; returns whether the files were taken.
    bool AddDroppedPaths(const std::vector<std::string>& paths);
    // Files dropped anywhere on target go to the queue.
    void TakeDropsOn(QWidget& target);
    // Sorts the queue, sets the grid's rows and column widths and repaints it.
    void RefreshQueueView();
    // Paints the rows again: an entry's status or progress changed.
    void RedrawRows();
    // Before the popup menu opens: enables its items.
    void PopFilesPopup();
    // Sets the panel's texts in the current language.
    void Retranslate();

    QTableView* DGFiles = nullptr;
    QProgressBar* ProgressUpload = nullptr;
    QMenu* PopFiles = nullptr;
    QAction* PMResetStatus = nullptr;
    QAction* PMRemove = nullptr;
    QAction* PMRemoveAll = nullptr;

    void PMResetStatusClick();
    void PMRemoveClick();
    void PMRemoveAllClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildGrid();
    void BuildProgressBar();
    void BuildPopupMenu();
    // Column widths of the grid from its width.
    void FitColumns();
    int SelectedEntry() const;
    bool EntryCommandsAllowed() const;
    // The drop target's drag and drop events.
    void DragEntered(QDragEnterEvent& event);
    void Dropped(QDropEvent& event);

    FileQueue& queue_;
    Hooks hooks_;
    QueueModel* model_ = nullptr;
    QWidget* dropTarget_ = nullptr;
};

}  // namespace cobaltern
