#pragma once
#include <QDialog>

#include <cstddef>
#include <memory>

#include "upload/K_Upload.h"
#include "upload/UploadSetup.h"

class QPlainTextEdit;
class QTimer;

namespace cobaltern {

class TnkServer;
class TSyncThread;

// The window "Synchronizing Directories": the progress of a directory synchronisation, newest
// line on top, polled twice a second. It has no buttons: it closes itself with the walk's end
// message, and closing it earlier stops the walk (the folders found so far stay).
class TFSyncDirs : public QDialog {
    Q_OBJECT
public:
    explicit TFSyncDirs(QWidget* parent = nullptr);
    // Stops a walk that still runs and waits for it.
    ~TFSyncDirs() override;

    // Starts the walk over the server record (borrowed; its folders are replaced) and the timer.
    // makeProtocol, when set, makes the job's protocol instead of the one of the server's kind.
    void Start(TnkServer& server, const JobSetup& places, const TUpload::ProtocolFactory& makeProtocol = {});
    // Waits until the walk has ended; the record may be read afterwards.
    void WaitFor();
    // The walk, while the window lives; none before Start.
    const TSyncThread* Sync() const { return sync_.get(); }

    QPlainTextEdit* Memo1;
    QTimer* Timer1;

public Q_SLOTS:
    void reject() override;

private:
    void Timer1Timer();
    void CopyStatusLines();

    std::unique_ptr<TSyncThread> sync_;
    size_t shownLines_ = 0;
};

}  // namespace cobaltern
