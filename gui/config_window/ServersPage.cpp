/*
 * Keeps a tree of servers and folders in step with working copies of the server records, and shows
 * the fields of the selected node's server in a panel beside the tree. Panel edits only set
 * fieldsPending_. StorePending validates those fields and writes them into the working copy before
 * the selection moves, before the popup opens and before a new server or a duplicate is made, and
 * it blocks that step when a value is refused. The commands from the buttons, the popup menu and
 * the keys F2 and Delete change both the working copy (through WorkingCopy or FolderOf) and the
 * tree node, then emit Changed. currentServerId_ follows the current node: it is the owning
 * server's id for a server or folder node and -1 for the root or no node.
 */
#include "gui/config_window/ServersPage.h"

#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/AutoSortRulesDialog.h"
#include "gui/config_window/ServerPanel.h"
#include "gui/config_window/ServerTree.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace cobaltern {

using namespace cfgwidgets;

namespace {


}  // namespace

ServersPage::ServersPage(Settings& cfg, QWidget* parent, InputBoxFunction inputBox, std::function<int()> previewStyle)
    : QWidget(parent), cfg_(cfg), inputBox_(std::move(inputBox)), copies_(cfg)
{
    auto* page = new QHBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    page->addWidget(splitter);
    // Creates tree_ and the three buttons, which the tab order below and EnableServerControls rely
    // on.
    QWidget* left = BuildTreeSide(splitter);

    auto* scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    panel_ = new ServerPanel(cfg_, scroll, inputBox_, std::move(previewStyle));
    scroll->setWidget(panel_);
    // Any panel edit only marks the fields pending; nothing reaches the working copy until
    // StoreServerFields runs.
    connect(panel_, &ServerPanel::Edited, this, [this] { FieldEdited(); });
    connect(panel_, &ServerPanel::KindChanged, this, [this](ServerKind kind) { KindChanged(kind); });
    connect(panel_, &ServerPanel::AutoSortRequested, this, [this] { EditAutoSortRules(); });

    splitter->addWidget(left);
    splitter->addWidget(scroll);
    // The tree side and the fields side grow in a 2:3 ratio, starting at 240 and 480 pixels.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({240, 480});

    // Runs after both sides exist: focus goes from the tree through the three buttons to the
    // panel's kind choice.
    QWidget::setTabOrder(tree_, ButtonNew);
    QWidget::setTabOrder(ButtonNew, ButtonFolder);
    QWidget::setTabOrder(ButtonFolder, BSyncDirs);
    QWidget::setTabOrder(BSyncDirs, panel_->KindChoice());
    BuildPopupMenu();
    // Created once and reused; EditAutoSortRules points it at a server only while it is open.
    autoSortRules_ = new AutoSortRulesDialog(window(), inputBox_);
}

ServersPage::~ServersPage() = default;

QWidget* ServersPage::BuildTreeSide(QWidget* parent)
{
    auto* left = new QWidget(parent);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // mayMove is true when nothing is pending or storing succeeds, so a refused value keeps the
    // selection on the node being edited.
    tree_ = new ServerTree(left, {[this] { return !fieldsPending_ || StoreServerFields(); },
                                  [this](QTreeWidgetItem* item) { ShowNode(item); },
                                  [this](QTreeWidgetItem* item, const QString& caption) { CaptionEdited(item, caption); }});
    // Lets eventFilter turn F2 and Delete into Rename and Delete.
    tree_->installEventFilter(this);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowPopup(pos); });
    leftLayout->addWidget(tree_, 1);
    ButtonNew = Button(TrNoop("&New Server"), left);
    ButtonFolder = Button(TrNoop("New &Folder"), left);
    BSyncDirs = Button(TrNoop("Synchroni&ze Directories"), left);
    for (QPushButton* b : {ButtonNew, ButtonFolder, BSyncDirs}) leftLayout->addWidget(b);
    connect(ButtonNew, &QPushButton::clicked, this, [this] { NewServer(); });
    connect(ButtonFolder, &QPushButton::clicked, this, [this] { NewFolder(); });
    connect(BSyncDirs, &QPushButton::clicked, this, [this] { SynchronizeFolders(); });
    return left;
}

void ServersPage::BuildPopupMenu()
{
    PopupServer = new QMenu(this);
    // F2 is shown next to the default action; the key itself arrives through eventFilter.
    PMRename = PopupServer->addAction(TrQ("Rename"), this, [this] { Rename(); });
    PMRename->setShortcut(QKeySequence(Qt::Key_F2));
    PopupServer->setDefaultAction(PMRename);
    PopupServer->addSeparator();
    QMenu* newMenu = PopupServer->addMenu(TrQ("New"));
    // The "New" submenu's own action is kept in PMNew.
    PMNew = newMenu->menuAction();
    PMServer = newMenu->addAction(TrQ("Server"), this, [this] { NewServer(); });
    PMDirectory = newMenu->addAction(TrQ("Folder"), this, [this] { NewFolder(); });
    PMDuplicate = PopupServer->addAction(TrQ("Duplicate"), this, [this] { Duplicate(); });
    PMSyncDirs = PopupServer->addAction(TrQ("Synchronize Directories"), this, [this] { SynchronizeFolders(); });
    PopupServer->addSeparator();
    PMDelete = PopupServer->addAction(TrQ("Delete"), this, [this] { Delete(); });
    PMDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    // Shown in the menu for the user to learn; the tree handles the keys itself.
    for (QAction* a : {PMRename, PMDelete}) a->setShortcutContext(Qt::WidgetShortcut);
}

// --- loading, selecting, storing ---

void ServersPage::Load()
{
    currentServerId_ = -1;
    // Fills from the live list in cfg_, not from the working copies.
    tree_->Fill(cfg_.Servers().List());
    ShowNode(nullptr);
    fieldsPending_ = false;
}

void ServersPage::Committed()
{
    // The working copies are now the live records, so they are dropped, and later WorkingCopy
    // calls start from the live records again.
    copies_.Clear();
    fieldsPending_ = false;
}

bool ServersPage::Editing() const { return tree_->Editing(); }

void ServersPage::StopTest() { panel_->StopTest(); }

void ServersPage::FocusTree() { tree_->setFocus(); }

bool ServersPage::StorePending() { return !fieldsPending_ || StoreServerFields(); }

// The selection change: shows the node's server (or nothing for the root).
void ServersPage::ShowNode(QTreeWidgetItem* item)
{
    // For a folder node (level 2 or deeper), ServerItem climbs to its level-1 server, so the panel
    // shows the server that owns the folder.
    const int level = ServerTree::Level(item);
    panel_->Clear();
    if (level >= 1) {
        currentServerId_ = ServerTree::ServerId(ServerTree::ServerItem(item));
        // AnyKind reads the copy without changing its kind.
        const ServerRecord& copy = WorkingCopy(currentServerId_, WorkingCopies::AnyKind);
        EnableServerControls(level);
        if (copy.Deleted)
            ShowMessageBox(std::string("Server does not exist! Please contact ") + SupportAddress, mb::ErrorBox, mb::Ok);
        else
            panel_->ShowFields(copy);
        panel_->SetKind(copy.Kind);
    } else {
        currentServerId_ = -1;
        EnableServerControls(level);
    }
    // Runs for the root too. In that case currentServerId_ is -1, so UpdateFolderCommands returns
    // at once and the controls stay as EnableServerControls(0) left them.
    panel_->ShowKind();
    UpdateFolderCommands(panel_->Kind());
    // Cleared last, so the node that was just shown starts with nothing to store, whatever the
    // panel's setters did.
    fieldsPending_ = false;
}

bool ServersPage::StoreServerFields()
{
    // With no server shown there is nothing to store, and the move is allowed.
    if (currentServerId_ < 0) return true;
    // Validated before the working copy changes kind, so a refused value leaves it as it was.
    if (!panel_->Acceptable()) return false;
    // Passing the kind chosen in the panel lets the copy take that kind before the fields are
    // copied into it.
    panel_->StoreInto(WorkingCopy(currentServerId_, panel_->Kind()));
    Q_EMIT Changed();
    // The stored kind may now be Form, which turns the folder commands off.
    EnableServerControls(ServerTree::Level(tree_->currentItem()));
    fieldsPending_ = false;
    return true;
}

void ServersPage::FieldEdited()
{
    fieldsPending_ = true;
    Q_EMIT Changed();
}

void ServersPage::KindChanged(ServerKind kind)
{
    UpdateFolderCommands(kind);
    FieldEdited();
}

void ServersPage::EnableServerControls(int level)
{
    // Example: a folder node of a non-Form server (level 2) enables Delete, Rename and New Folder,
    // but not Duplicate or Synchronize, which need level 1.
    const bool node = level >= 1;
    panel_->Enable(node);
    PMDelete->setEnabled(node);
    PMRename->setEnabled(node);
    bool http = false;
    if (node) http = WorkingCopy(currentServerId_, WorkingCopies::AnyKind).Kind == ServerKind::Form;
    ButtonFolder->setEnabled(node && !http);
    PMDirectory->setEnabled(node && !http);
    PMDuplicate->setEnabled(level == 1);
    PMSyncDirs->setEnabled(level == 1);
    BSyncDirs->setEnabled(level == 1);
}

// Form servers have no folders, whether they are one already or only chosen to become one.
void ServersPage::UpdateFolderCommands(ServerKind kind)
{
    if (currentServerId_ < 0) return;
    ButtonFolder->setEnabled(kind != ServerKind::Form && WorkingCopy(currentServerId_, WorkingCopies::AnyKind).Kind != ServerKind::Form);
    // The menu entry follows the button's state.
    PMDirectory->setEnabled(ButtonFolder->isEnabled());
}

bool ServersPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only while no in-place editor is open, so F2 and Delete still work as usual inside the
    // caption being typed.
    if (watched == tree_ && event->type() == QEvent::KeyPress && !tree_->Editing()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F2) {
            Rename();
            // Returning true consumes the key, so the tree does not handle it as well.
            return true;
        }
        if (key == Qt::Key_Delete) {
            Delete();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ServersPage::ShowPopup(const QPoint& pos)
{
    QTreeWidgetItem* item = tree_->itemAt(pos);
    if (!item) return;
    tree_->setCurrentItem(item);
    // The mayMove hook may refuse the move; the menu then does not open for a node that is not
    // current.
    if (tree_->currentItem() != item) return;
    // Stored again because a right-click on the node that is already current moves nothing, so
    // pending fields would otherwise go unstored before a menu command.
    if (!StorePending()) return;
    EnableServerControls(ServerTree::Level(item));
    PopupServer->popup(tree_->viewport()->mapToGlobal(pos));
}

void ServersPage::EditAutoSortRules()
{
    if (currentServerId_ < 0) return;
    // The dialog edits the working copy directly and is detached again as soon as exec returns.
    autoSortRules_->SetServer(&WorkingCopy(currentServerId_, WorkingCopies::AnyKind));
    autoSortRules_->exec();
    autoSortRules_->SetServer(nullptr);
    // Marks the fields pending after every run of the dialog, whether or not a rule changed.
    FieldEdited();
}

FolderNode* ServersPage::FolderOf(QTreeWidgetItem* item)
{
    QTreeWidgetItem* serverItem = ServerTree::ServerItem(item);
    // nullptr for the root, for no node and for a server node itself, since only nodes below a
    // server have a folder.
    if (!serverItem || serverItem == item) return nullptr;
    // Finds the folder by the node's caption path within its server's working copy.
    return WorkingCopy(ServerTree::ServerId(serverItem), WorkingCopies::AnyKind).FindPath(ServerTree::NodePath(item));
}

// --- the tree's commands ---

void ServersPage::AddServer(ServerRecord& server)
{
    // Emitted before the node exists, so the default-server choices already list the new server.
    Q_EMIT ServerAdded(server.ID, Q(server.Description));
    QTreeWidgetItem* node = tree_->AddServerNode(server);
    tree_->setCurrentItem(node);
    tree_->Root()->setExpanded(true);
    tree_->setFocus();
    // Opens the caption editor right away; the typed name arrives through the edited hook at
    // CaptionEdited and then RenameServer.
    tree_->editItem(node, 0);
    Q_EMIT Changed();
}

void ServersPage::NewServer()
{
    if (!StorePending()) return;
    // Gets a working copy under the id from NextId; AddServer then adds its node to the tree.
    ServerRecord& server = WorkingCopy(cfg_.Servers().NextId(), WorkingCopies::AnyKind);
    server.Description = Tr("New Server");
    AddServer(server);
}

void ServersPage::Duplicate()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (ServerTree::Level(item) != 1) {
        ShowMessageBox("Unexpected error!", mb::ErrorBox, mb::Ok);
        return;
    }
    if (!StorePending()) return;
    const ServerRecord& source = WorkingCopy(ServerTree::ServerId(item), WorkingCopies::AnyKind);
    // Created from the source's kind so the copy has the same concrete record type; Assign copies
    // the fields, and then the id and description are replaced.
    std::unique_ptr<ServerRecord> copy = CreateServer(source.Kind);
    copy->Assign(source);
    copy->ID = cfg_.Servers().NextId();
    copy->Description = Format1(Tr("Copy of %s"), source.Description);
    // copies_ takes ownership and returns the stored record, which AddServer puts into the tree.
    AddServer(copies_.Add(std::move(copy)));
}

void ServersPage::NewFolder()
{
    QTreeWidgetItem* item = tree_->currentItem();
    const int level = ServerTree::Level(item);
    // Relies on currentServerId_ being the current node's server, as ShowNode set it.
    if (level < 1 || WorkingCopy(currentServerId_, WorkingCopies::AnyKind).Kind == ServerKind::Form) return;
    std::string proposal;
    for (;;) {
        const std::string name =
            AskInput(window(), inputBox_, Tr("New Folder"), Tr("Please enter the name of the folder:"), proposal);
        // Ends when the input is empty or when a refused name comes back unchanged. Example: "a/b"
        // is refused, OK asks again with "a/b" filled in, and confirming it as is adds nothing.
        if (name.empty() || name == proposal) return;
        // Looked up again after each question: nothing may have changed, but pointers are cheap.
        FolderNode* parent = level == 1 ? &WorkingCopy(currentServerId_, WorkingCopies::AnyKind) : FolderOf(item);
        if (!parent) return;
        std::string error;
        if (name.find('/') != std::string::npos)
            error = Tr("This folder name contains an illegal character (\"/\").");
        else if (parent->FindChild(name))
            error = Tr("This folder already exists here!");
        if (!error.empty()) {
            // Cancel, or closing the box, gives up the new folder.
            if (ShowMessageBox(error, mb::ErrorBox, mb::Ok | mb::Cancel) != mb::IdOk) return;
            proposal = name;
            continue;
        }
        auto folder = std::make_unique<FolderNode>();
        folder->Name = name;
        // The folder goes into the working copy first; the tree node below only mirrors it.
        parent->AddChild(std::move(folder));
        tree_->AddFolderNode(item, name);
        item->setExpanded(true);
        Q_EMIT Changed();
        return;
    }
}

void ServersPage::Rename()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (ServerTree::Level(item) < 1) return;
    // The result comes back through the edited hook at CaptionEdited.
    tree_->editItem(item, 0);
}

void ServersPage::CaptionEdited(QTreeWidgetItem* item, const QString& caption)
{
    const int level = ServerTree::Level(item);
    if (level <= 0) {
        ShowMessageBox("invalid action - level <= 0", mb::ErrorBox, mb::Ok);
        return;
    }
    // An unchanged caption changes nothing and emits no Changed.
    if (caption == item->text(0)) return;
    if (level == 1)
        RenameServer(item, caption);
    else
        RenameFolder(item, caption);
}

void ServersPage::RenameServer(QTreeWidgetItem* item, const QString& caption)
{
    const std::string name = S(caption);
    // An empty name is ignored: neither the copy nor the caption is changed here.
    if (name.empty()) return;
    const int32_t id = ServerTree::ServerId(item);
    WorkingCopy(id, WorkingCopies::AnyKind).Description = name;
    item->setText(0, caption);
    Q_EMIT ServerRenamed(id, caption);
    // After the editor has closed, which gives the focus back to the tree.
    QTimer::singleShot(0, this, [this] { panel_->FocusKindChoice(); });
    // Re-sorting can move the node, so it is made current again afterwards.
    item->parent()->sortChildren(0, Qt::AscendingOrder);
    tree_->setCurrentItem(item);
    Q_EMIT Changed();
}

void ServersPage::RenameFolder(QTreeWidgetItem* item, const QString& caption)
{
    const std::string name = S(caption);
    FolderNode* folder = FolderOf(item);
    if (!folder) {
        ShowMessageBox("Folder not found", mb::ErrorBox, mb::Ok);
        return;
    }
    if (name.empty()) {
        // Removed once the editor has let go of the node.
        const QPersistentModelIndex index = tree_->model()->index(item->parent()->indexOfChild(item), 0,
                                                                  tree_->indexFromItem(item->parent()));
        // Deferred through a persistent index, which follows the node when rows move and becomes
        // invalid when the node is gone. An emptied name thus deletes the folder once the editor
        // has closed, but only if the node can still be made current.
        QTimer::singleShot(0, this, [this, index] {
            if (!index.isValid()) return;
            QTreeWidgetItem* node = tree_->itemFromIndex(index);
            tree_->setCurrentItem(node);
            if (tree_->currentItem() == node) Delete();
        });
        return;
    }
    FolderNode* other = folder->Parent ? folder->Parent->FindChild(name) : nullptr;
    // Finding the folder itself under the new name is not a clash.
    if (other && other != folder) {
        ShowMessageBox(Tr("This folder already exists!\r\n\r\nPlease enter another name."), mb::ErrorBox, mb::Ok);
        return;
    }
    if (name.find('/') != std::string::npos) {
        ShowMessageBox(Tr("This folder name contains an illegal character (\"/\")."), mb::ErrorBox, mb::Ok);
        return;
    }
    folder->Name = name;
    item->setText(0, caption);
    item->parent()->sortChildren(0, Qt::AscendingOrder);
    tree_->setCurrentItem(item);
    Q_EMIT Changed();
}

void ServersPage::Delete()
{
    QTreeWidgetItem* item = tree_->currentItem();
    const int level = ServerTree::Level(item);
    if (level < 0) return;
    if (level == 0) {
        ShowMessageBox("Cannot delete here!", mb::ErrorBox, mb::Ok);
        return;
    }
    if (level == 1) {
        // Only a server needs confirmation; a folder is dropped without asking.
        if (ShowMessageBox(Format1(Tr("Delete server \"%s\"?"), S(item->text(0))), mb::Confirmation, mb::Yes | mb::No) !=
            mb::IdYes)
            return;
        const int32_t id = ServerTree::ServerId(item);
        // The record stays among the working copies, flagged as deleted, so ShowNode can still
        // find it.
        MarkDeleted(WorkingCopy(id, WorkingCopies::AnyKind));
        Q_EMIT ServerRemoved(id);
    } else {
        FolderNode* folder = FolderOf(item);
        if (!folder) {
            ShowMessageBox("Folder not found", mb::ErrorBox, mb::Ok);
            return;
        }
        // Removes the folder and everything below it from the working copy.
        folder->DropSubtree(true);
    }
    // Nothing of the deleted node is left to store.
    fieldsPending_ = false;
    // Deleting the item also removes its child nodes from the tree.
    delete item;
    Q_EMIT Changed();
}

}  // namespace cobaltern
