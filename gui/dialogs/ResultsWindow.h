#pragma once
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/links/Links.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

class QLayout;

namespace cobaltern {

class Settings;

// What an upload leaves for the results window.
struct UploadOutcome {
    const QueueEntryList* Entries = nullptr;  // read while the window opens; Done entries are listed
    UrlContext Context;
    std::vector<std::pair<std::string, std::string>> Renamed;  // existing remote files: old, new name
    std::vector<std::string> Warnings;                         // shown in the status bar (TLS refused)
    int Style = 0;                                             // "DefaultTag"
    bool KeepOpen = false;                                     // "KeepOpen"
    // "AutoClose": end the program at once instead of showing the window; "AutoCloseCopy": copy
    // the lines first.
    bool AutoClose = false;
    bool AutoCloseCopy = false;
    // The configuration window's example: the keep-open box is off and disabled, and closing
    // never ends the program.
    bool Preview = false;
};

// The results window "Upload complete": the addresses of the uploaded files, optionally wrapped in
// tags, to copy all at once or one line by Ctrl+click; closing it returns to the main window (the
// keep-open box) or ends the program.
class ResultsWindow : public QWidget {
    Q_OBJECT
public:
    explicit ResultsWindow(Settings& cfg, QWidget* parent = nullptr);

    // Closing with the keep-open box ticked calls ReturnToMain; otherwise, when CloseMainWindow is
    // set, EndProgram.
    bool CloseMainWindow = true;
    std::function<void()> ReturnToMain;
    std::function<void()> EndProgram;

    // Takes the outcome (the lines of every style are made now, so the entries may change
    // afterwards), then ends the program when the outcome says so, or shows itself, sized for
    // the rename bar. Returns whether the window is shown.
    bool Open(const UploadOutcome& outcome);
    // The list rebuilt with the lines of the style (a TagStyle index).
    void FillUrlList(int style);
    // Copies every line, without a line break after the last one.
    void BCopyClick();
    // The rename lines in the info bar; an empty list hides the bar.
    void ShowRenamed(const std::vector<std::pair<std::string, std::string>>& renamed);
    // The list's text as copied by BCopyClick.
    std::string AllLines() const;

    QWidget* PInfo;
    QLabel* LInfo;
    QPlainTextEdit* MemoURLs;
    QComboBox* CTags;
    QPushButton* BCopy;
    QCheckBox* ChKeepOpen;
    QPushButton* BExit;
    QStatusBar* StatusBar;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildInfoPanel();
    void BuildLinkList();
    QLayout* BuildSideColumn();
    // Copies the line under the point of the list's viewport.
    void CopyLineAt(const QPoint& point);

    Settings& cfg_;
    // The lines of the last outcome, by style.
    std::array<std::vector<std::string>, std::size(TagStyleNames)> lines_;
};

}  // namespace cobaltern
