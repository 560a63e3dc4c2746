#pragma once
#include <QDialog>

#include <cstdint>
#include <functional>

class QGroupBox;
class QProgressBar;
class QPushButton;

namespace cobaltern {

// The download's progress window: no border, centred on the screen, not modal; "Abort" (or
// Escape) hides it and ends the download.
class DownloadProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit DownloadProgressDialog(QWidget* parent = nullptr);

    // Called by "Abort" once the window is hidden.
    std::function<void()> OnAbort;

    // The size the server declared: the bar's maximum; -1 (unknown) disables the bar.
    void SetSize(int64_t size);
    // The bytes received so far: the bar's position while it is enabled.
    void SetReceived(int64_t received);

    QGroupBox* GDownload = nullptr;
    QProgressBar* PDownload = nullptr;
    QPushButton* BAbort = nullptr;

    void BAbortClick();

protected:
    // Escape.
    void reject() override;

private:
    // Sizes above what the bar counts are shown in KiB.
    int shift_ = 0;
};

}  // namespace cobaltern
