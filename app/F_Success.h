#pragma once
#include <QWidget>

#include <functional>
#include <string>

#include "app/UrlMask.h"
#include "upload/K_File.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace cobaltern {

class TCfg;

// The results window "Upload complete": the addresses of the uploaded files, optionally wrapped in
// tags, to copy all at once or one line by Ctrl+click; closing it returns to the main window (the
// keep-open box) or ends the program.
class TFormSuccess : public QWidget {
    Q_OBJECT
public:
    explicit TFormSuccess(TCfg& cfg, QWidget* parent = nullptr);

    // Set before the window is shown. The entries belong to the caller and must outlive the window.
    const TnkFileList* Entries = nullptr;
    UrlContext Context;
    // Closing with the keep-open box ticked calls ReturnToMain; otherwise, when CloseMainWindow is
    // set, EndProgram.
    bool CloseMainWindow = true;
    std::function<void()> ReturnToMain;
    std::function<void()> EndProgram;

    // The list rebuilt with one line per Done entry in the style (a TagStyle index).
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
    // Copies the line under the point of the list's viewport.
    void CopyLineAt(const QPoint& point);

    TCfg& cfg_;
};

}  // namespace cobaltern
