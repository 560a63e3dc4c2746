#pragma once
#include <QDialog>

#include <cstddef>
#include <memory>

#include "core/session/JobSetup.h"
#include "core/transfer/UploadJob.h"

class QPlainTextEdit;
class QTimer;

namespace cobaltern {

class ServerRecord;
class RemoteFolderScan;

// The window "Synchronizing Directories": the progress of a directory synchronisation, newest
// line on top, polled twice a second. It has no buttons: it closes itself with the walk's end
// message, and closing it earlier stops the walk (the folders found so far stay).
class FolderScanDialog : public QDialog {
    Q_OBJECT
public:
    explicit FolderScanDialog(QWidget* parent = nullptr);
    // Stops a walk that still runs and waits for it.
    ~FolderScanDialog() override;

    // Starts the walk over the server record (borrowed; its folders are replaced) and the timer.
    // makeProtocol, when set, makes the job's protocol instead of the one of the server's kind.
    void Start(ServerRecord& server, const JobSetup& places, const ProtocolFactory& makeProtocol = {});
    // Waits until the walk has ended; the record may be read afterwards.
    void WaitFor();
    // The walk, while the window lives; none before Start.
    const RemoteFolderScan* Sync() const { return sync_.get(); }

    QPlainTextEdit* Memo1;
    QTimer* Timer1;

public Q_SLOTS:
    void reject() override;

private:
    void Timer1Timer();
    void CopyStatusLines();

    std::unique_ptr<RemoteFolderScan> sync_;
    size_t shownLines_ = 0;
};

}  // namespace cobaltern
