/*
 * Shows the progress of thumbnail making and lets it be stopped. Prepare sizes the bar to the
 * queue, gives ThumbnailWorker callbacks that move the bar, retitle the window and end it with
 * Accepted, and starts the worker with dispatcher_. Abort, closing and Escape all ask the worker
 * to terminate.
 */
#include "gui/dialogs/ThumbnailProgressDialog.h"

#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace cobaltern {

ThumbnailProgressDialog::ThumbnailProgressDialog(QWidget* parent)
    : QDialog(parent), Progress(new QProgressBar(this)), BAbort(new QPushButton(TrQ("Abort"), this))
{
    setWindowTitle(TrQ("Creating Thumbnails..."));
    Progress->setAccessibleName(TrQ("Thumbnail progress"));
    Progress->setTextVisible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Progress, 1);
    layout->addWidget(BAbort);
    setFixedSize(394, 41);
    connect(BAbort, &QPushButton::clicked, this, &ThumbnailProgressDialog::BAbortClick);
}

ThumbnailProgressDialog::~ThumbnailProgressDialog() = default;

void ThumbnailProgressDialog::Prepare(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir)
{
    // The worker's position goes straight into the bar, e.g. position 3 of 10 entries fills 30%.
    Progress->setRange(0, static_cast<int>(queue.size()));
    Progress->setValue(0);
    ThumbnailWorker::Events events;
    events.OnProgress = [this](uint32_t position, uint32_t count, const std::string& fileName) {
        Progress->setValue(static_cast<int>(position));
        setWindowTitle(Q(
            Format(Tr("Resizing file %s (%u/%u)"), {fileName, std::to_string(position), std::to_string(count)})));
    };
    // The worker's finish is what ends exec, with Accepted.
    events.OnFinished = [this] { done(QDialog::Accepted); };
    worker_ = std::make_unique<ThumbnailWorker>(queue, settings, tempDir, dispatcher_, std::move(events));
    worker_->Start();
}

void ThumbnailProgressDialog::BAbortClick()
{
    // Before Prepare there is no worker and this does nothing.
    if (worker_) worker_->Terminate();
}

// Closing the window asks the worker to stop, as Abort does.
void ThumbnailProgressDialog::closeEvent(QCloseEvent* event)
{
    BAbortClick();
    QDialog::closeEvent(event);
}

// Escape closes the window without a close event.
void ThumbnailProgressDialog::reject()
{
    BAbortClick();
    QDialog::reject();
}

}  // namespace cobaltern
