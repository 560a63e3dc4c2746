#pragma once
#include <QWidget>

#include "core/settings/ServerRecord.h"

#include <cstdint>
#include <functional>
#include <string>

#include "gui/config_window/WorkingCopies.h"
#include "gui/widgets/ControlBuilders.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidgetItem;

namespace cobaltern {

class AutoSortRulesDialog;
class FolderNode;
class ServerPanel;
class ServerTree;
class Settings;

// The page "Servers": the catalogue as a tree of servers and folders, its commands (buttons, the
// tree's menu, F2 and Delete) and the fields of the selected node's server. Every edit goes to a
// working copy; the window commits them.
class ServersPage : public QWidget {
    Q_OBJECT
public:
    // parent: already inside the configuration window. previewStyle: the tag style of the URL
    // preview's links.
    ServersPage(Settings& cfg, QWidget* parent, cfgwidgets::InputBoxFunction inputBox, std::function<int()> previewStyle);
    ~ServersPage() override;

    // Shows the live catalogue, nothing selected.
    void Load();
    // Stores the fields when they have pending edits; false (after a box) when a value is not
    // acceptable.
    bool StorePending();
    // Forgets pending field edits ("Cancel").
    void DropPending() { fieldsPending_ = false; }
    // After a commit: the copies are the live records now.
    void Committed();
    // An in-place edit of a caption is open.
    bool Editing() const;
    // Ends a running connection test without a report.
    void StopTest();
    void FocusTree();

    // The tree's commands.
    void NewServer();
    void NewFolder();
    void Rename();
    void Duplicate();
    void Delete();
    // "Synchronize Directories": the selected FTP server's folders from its remote directories
    // (in FolderScanDialog.cpp, with the walk it starts).
    void SynchronizeFolders();

    // The working copy of the server (see WorkingCopies::Get).
    ServerRecord& WorkingCopy(int32_t id, std::optional<ServerKind> kind) { return copies_.Get(id, kind); }
    const FolderNodeList& WorkingCopyList() const { return copies_.List(); }
    bool FieldsPending() const { return fieldsPending_; }
    int32_t CurrentServerId() const { return currentServerId_; }
    ServerPanel& Panel() const { return *panel_; }
    AutoSortRulesDialog* AutoSortRules() const { return autoSortRules_; }

Q_SIGNALS:
    // Something to commit was changed.
    void Changed();
    // A server was added, renamed or deleted: the choices of the default server follow.
    void ServerAdded(int32_t id, const QString& caption);
    void ServerRenamed(int32_t id, const QString& caption);
    void ServerRemoved(int32_t id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildTreeSide(QWidget* parent);
    void BuildPopupMenu();
    void ShowNode(QTreeWidgetItem* item);
    // Validates the fields and copies them into the working copy; false after an error box.
    bool StoreServerFields();
    void FieldEdited();
    void KindChanged(ServerKind kind);
    void EnableServerControls(int level);
    void UpdateFolderCommands(ServerKind kind);
    void ShowPopup(const QPoint& pos);
    void CaptionEdited(QTreeWidgetItem* item, const QString& caption);
    void RenameServer(QTreeWidgetItem* item, const QString& caption);
    void RenameFolder(QTreeWidgetItem* item, const QString& caption);
    void EditAutoSortRules();
    // The folder of a folder node in its server's working copy.
    FolderNode* FolderOf(QTreeWidgetItem* item);
    void AddServer(ServerRecord& server);

    Settings& cfg_;
    cfgwidgets::InputBoxFunction inputBox_;
    WorkingCopies copies_;
    int32_t currentServerId_ = -1;
    bool fieldsPending_ = false;

    ServerTree* tree_;
    ServerPanel* panel_;
    AutoSortRulesDialog* autoSortRules_;  // a child of the configuration window
    QPushButton* ButtonNew;
    QPushButton* ButtonFolder;
    QPushButton* BSyncDirs;
    QMenu* PopupServer;
    QAction* PMRename;
    QAction* PMNew;
    QAction* PMServer;
    QAction* PMDirectory;
    QAction* PMDuplicate;
    QAction* PMSyncDirs;
    QAction* PMDelete;
};

}  // namespace cobaltern
