#pragma once
#include "core/thumbnails/ThumbnailWorker.h"
#include "gui/platform/QtDispatcher.h"

#include <QDialog>

#include <memory>

class QProgressBar;
class QPushButton;

namespace cobaltern {

// The thumbnail window: shown modally by Start Upload while ThumbnailWorker makes the thumbnails of
// the queue, with a progress bar and an Abort button. The worker closes it when its run ends.
class ThumbnailProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ThumbnailProgressDialog(QWidget* parent = nullptr);
    // Waits for the worker to end.
    ~ThumbnailProgressDialog() override;

    // Progress from 0 to the number of entries, and the worker started. Call once, then exec()
    // at once: the worker's end closes the window through the event loop.
    void Prepare(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir);

    QProgressBar* Progress;
    QPushButton* BAbort;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BAbortClick();

    QtDispatcher dispatcher_;
    std::unique_ptr<ThumbnailWorker> worker_;
};

}  // namespace cobaltern
