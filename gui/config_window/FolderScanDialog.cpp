/*
 * Runs a remote directory walk behind a modal status window and then rebuilds the server's folders
 * in the tree. SynchronizeFolders gathers the JobSetup and runs FolderScanDialog. Its Start
 * creates the RemoteFolderScan and a 500 ms timer. Each tick copies the new status lines with the
 * newest on top; once the result passes Running, the tick shows the end message and accepts. The
 * walk borrows the server record, so the caller reads it only after WaitFor and then rebuilds the
 * node's caption and its folder nodes from it.
 */
#include "gui/config_window/FolderScanDialog.h"

#include "core/platform/MessageBox.h"
#include "core/session/RemoteFolderScan.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/ServerTree.h"
#include "gui/config_window/ServersPage.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace cobaltern {

FolderScanDialog::FolderScanDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(TrQ("Synchronizing Directories"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(TrQ("Status"), this);
    auto* inner = new QVBoxLayout(group);
    Memo1 = new QPlainTextEdit(group);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAccessibleName(TrQ("Status"));
    inner->addWidget(Memo1);
    layout->addWidget(group);
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // A fixed dialog border: the window keeps its size.
    setFixedSize(420, 300);
}

FolderScanDialog::~FolderScanDialog() = default;

void FolderScanDialog::Start(ServerRecord& server, const JobSetup& places, const ProtocolFactory& makeProtocol)
{
    sync_ = std::make_unique<RemoteFolderScan>(server, places, makeProtocol);
    sync_->Start();
    Timer1->start();
}

void FolderScanDialog::WaitFor()
{
    if (sync_) sync_->WaitFor();
}

// The lines that came since the last copy go on top, the newest first.
void FolderScanDialog::CopyStatusLines()
{
    // shownLines_ counts the lines already copied; only the later ones come back, so each line is
    // shown once.
    const std::vector<std::string> fresh = sync_->StatusLines(shownLines_);
    if (fresh.empty()) return;
    shownLines_ += fresh.size();
    QString text;
    for (auto line = fresh.rbegin(); line != fresh.rend(); ++line) text += Q(*line) + '\n';
    // Example: fresh {a, b} gives "b\na\n", and in an empty document the last newline is chopped,
    // showing "b\na". A later {c} inserts "c\n" at the start, giving "c\nb\na".
    if (Memo1->document()->isEmpty()) {
        text.chop(1);
        Memo1->setPlainText(text);
        return;
    }
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
    Memo1->moveCursor(QTextCursor::Start);
}

void FolderScanDialog::Timer1Timer()
{
    if (!sync_) return;
    // The result is read before the copy, so when it already shows the end, the copy that follows
    // runs later and can still take in the lines written before the end.
    const int result = sync_->ReturnValue();
    CopyStatusLines();
    if (result <= SyncResult::Running) return;
    Timer1->stop();
    if (result == SyncResult::Failed) {
        ShowMessageBox(sync_->FailureMessage(), mb::ErrorBox, mb::Ok);
    } else {
        std::string text = Tr(SyncTexts::Succeeded);
        // The success text may hold one %u, which is replaced by the walk's Count; without it the
        // text is shown unchanged.
        if (const size_t at = text.find("%u"); at != std::string::npos)
            text.replace(at, 2, std::to_string(sync_->Count()));
        ShowMessageBox(text, mb::Information, mb::Ok);
    }
    accept();
}

void FolderScanDialog::reject()
{
    // The walk ended and its message is still to come: it is given now, instead of being lost.
    if (sync_ && sync_->ReturnValue() > SyncResult::Running && Timer1->isActive()) {
        Timer1Timer();
        return;
    }
    // Terminate asks the walk to stop, and stopping the timer means no end message follows the
    // closing.
    if (sync_) sync_->Terminate();
    Timer1->stop();
    QDialog::reject();
}

// The servers page's command; here so that the synchronisation is one unit.
void ServersPage::SynchronizeFolders()
{
    QTreeWidgetItem* node = tree_->currentItem();
    // Acts only when the current node is at tree level 1 and a server id is current.
    if (ServerTree::Level(node) != 1 || currentServerId_ < 0) return;
    // As stored: field edits still pending are not part of it.
    ServerRecord& server = WorkingCopy(currentServerId_, WorkingCopies::AnyKind);
    if (server.Kind != ServerKind::Ftp) {
        ShowMessageBox(Tr(SyncTexts::FtpOnly), mb::ErrorBox, mb::Ok);
        return;
    }
    if (ShowMessageBox(Tr(SyncTexts::Confirmation), mb::Confirmation, mb::Yes | mb::No) != mb::IdYes) return;

    JobSetup places;
    places.TempDir = cfg_.TempDir;
    places.ConfigDir = cfg_.ConfigDir();
    places.ProgramDir = cfg_.ProgramDir;
    {
        // The window lives only in this block, so its destructor, which stops and waits for the
        // walk, has run before the record is read below.
        FolderScanDialog window(this->window());
        window.Start(server, places);
        window.exec();
        // The record is the walk's until it has ended.
        window.WaitFor();
    }

    node->setText(0, Q(server.Description));
    tree_->ReplaceFolderNodes(node, server);
    // The std::function lets the lambda call itself through its captured reference, which expands
    // the node and every descendant.
    const std::function<void(QTreeWidgetItem*)> expand = [&expand](QTreeWidgetItem* item) {
        item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i) expand(item->child(i));
    };
    expand(node);
    Q_EMIT Changed();
}

}  // namespace cobaltern
