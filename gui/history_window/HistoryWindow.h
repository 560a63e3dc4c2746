#pragma once
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;

class QLayout;

namespace cobaltern {

class Settings;
class HistoryModel;

// The "History" window: every uploaded file and thumbnail, searchable and sortable, with their
// addresses to copy in a tag style or open in the browser, and rows to delete.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindow(Settings& cfg, QWidget* parent = nullptr);

    // Lists the database at path (again) and shows the window.
    void Open(const std::string& path);
    // Lists the rows anew, keeping the search: an upload has ended.
    void Refresh();

    // Copies the lines of the selected rows that have an address, in the chosen tag style.
    void BCopyClick();
    // Opens the current row's address in the browser (web addresses only).
    void BOpenClick();
    // Deletes the selected rows after asking.
    void BDeleteClick();
    // The lines BCopyClick copies.
    std::vector<std::string> SelectedLines() const;
    HistoryModel& Model() const { return *model_; }

    QLineEdit* ESearch;
    QTableView* GridHistory;
    QComboBox* CTags;
    QPushButton* BCopy;
    QPushButton* BOpen;
    QPushButton* BDelete;
    QPushButton* BClose;
    QStatusBar* StatusBar;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLayout* BuildSearchRow();
    void BuildGrid();
    QLayout* BuildActionRow();
    void Connect();
    std::vector<int> SelectedRows() const;
    void UpdateControls();
    void ShowState();

    Settings& cfg_;
    HistoryModel* model_;
    QTimer* searchDelay_;
};

}  // namespace cobaltern
