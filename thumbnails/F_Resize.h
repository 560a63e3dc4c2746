#pragma once
#include "platform/QtDispatcher.h"
#include "thumbnails/ThreadResize.h"

#include <QDialog>

#include <memory>

class QProgressBar;
class QPushButton;

namespace cobaltern {

// The thumbnail window: shown modally by Start Upload while ThreadResize makes the thumbnails of
// the queue, with a progress bar and an Abort button. The worker closes it when its run ends.
class TFResize : public QDialog {
    Q_OBJECT
public:
    explicit TFResize(QWidget* parent = nullptr);
    // Waits for the worker to end.
    ~TFResize() override;

    // Progress from 0 to the number of entries, and the worker started. Call once, then exec()
    // at once: the worker's end closes the window through the event loop.
    void Prepare(TnkFileList& queue, const ThumbSettings& settings, const std::string& tempDir);

    QProgressBar* Progress;
    QPushButton* BAbort;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BAbortClick();

    QtDispatcher dispatcher_;
    std::unique_ptr<ThreadResize> worker_;
};

}  // namespace cobaltern
