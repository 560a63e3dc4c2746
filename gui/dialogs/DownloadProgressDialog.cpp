/*
 * Sets up a frameless progress window centred on the screen, with a bar in busy mode until SetSize
 * gives it a maximum. SetReceived then moves the bar, scaled by the same shift. Abort and Escape
 * both go through BAbortClick, which hides the window before it calls OnAbort.
 */
#include "gui/dialogs/DownloadProgressDialog.h"

#include "gui/platform/QtTranslation.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <limits>

namespace cobaltern {

DownloadProgressDialog::DownloadProgressDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(TrQ("Downloading Update"));
    // Without a window frame the window needs an edge of its own to stand out from the one below.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    GDownload = new QGroupBox(TrQ("Downloading Update"), panel);
    auto* group = new QHBoxLayout(GDownload);
    PDownload = new QProgressBar(GDownload);
    PDownload->setAccessibleName(TrQ("Downloading Update"));
    // A range of 0 to 0 makes the bar show a busy indicator until SetSize sets a real range.
    PDownload->setRange(0, 0);
    BAbort = new QPushButton(TrQ("Abort"), GDownload);
    // Not auto-default, so Enter does not press Abort.
    BAbort->setAutoDefault(false);
    connect(BAbort, &QPushButton::clicked, this, [this] { BAbortClick(); });
    group->addWidget(PDownload, 1);
    group->addWidget(BAbort);
    layout->addWidget(GDownload);
    resize(sizeHint().expandedTo(QSize(400, 0)));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void DownloadProgressDialog::SetSize(int64_t size)
{
    if (size < 0) {
        PDownload->setEnabled(false);
        return;
    }
    shift_ = 0;
    while ((size >> shift_) > std::numeric_limits<int>::max()) shift_ += 10;
    PDownload->setEnabled(true);
    PDownload->setRange(0, static_cast<int>(size >> shift_));
}

void DownloadProgressDialog::SetReceived(int64_t received)
{
    if (PDownload->isEnabled() && PDownload->maximum() > 0)
        PDownload->setValue(static_cast<int>(std::min<int64_t>(received >> shift_, PDownload->maximum())));
}

void DownloadProgressDialog::BAbortClick()
{
    hide();
    if (OnAbort) OnAbort();
}

// Escape would otherwise only reject; going through BAbortClick also ends the download.
void DownloadProgressDialog::reject() { BAbortClick(); }

}  // namespace cobaltern
