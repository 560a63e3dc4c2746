#pragma once
#include <QIcon>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace cobaltern {

class FolderNode;
class FolderNodeList;
class ServerRecord;

// The server catalogue as a tree: the root, a node per server (its id in the node's data) and a
// node per folder, sorted as the user's language orders words. The page decides what a selection
// change, an in-place edit and the keys F2 and Delete do.
class ServerTree : public QTreeWidget {
public:
    struct Hooks {
        // Asked before the selection moves; false keeps it where it is.
        std::function<bool()> mayMove;
        std::function<void(QTreeWidgetItem*)> currentChanged;
        // The caption typed into the in-place editor, which the page may refuse.
        std::function<void(QTreeWidgetItem*, const QString&)> edited;
    };

    ServerTree(QWidget* parent, Hooks hooks);

    using QTreeWidget::itemFromIndex;
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    QTreeWidgetItem* Root() const { return root_; }

    // Shows the servers that are not deleted, below a fresh root.
    void Fill(const FolderNodeList& servers);
    // A new server node below the root, sorted in.
    QTreeWidgetItem* AddServerNode(const ServerRecord& server);
    // A new folder node below the parent, sorted in.
    QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, const std::string& name);
    // The node's folder nodes made again from the folder.
    void ReplaceFolderNodes(QTreeWidgetItem* node, const FolderNode& folder);

    // The node's level: 0 root, 1 server, 2 and deeper folders; -1 for none.
    static int Level(const QTreeWidgetItem* item);
    // The server node the node belongs to; nullptr for the root and none.
    static QTreeWidgetItem* ServerItem(QTreeWidgetItem* item);
    static int32_t ServerId(const QTreeWidgetItem* serverItem);
    // The path of a folder node: the captions from the node below its server down to it.
    static std::string NodePath(const QTreeWidgetItem* item);

private:
    QTreeWidgetItem* ServerNode(const ServerRecord& server) const;
    QTreeWidgetItem* FolderNodeItem(const std::string& name) const;
    void AddFolderNodes(QTreeWidgetItem* parent, const FolderNode& folder) const;

    // Made once: a large catalogue has a hundred thousand nodes.
    QIcon serverIcon_;
    QIcon folderIcon_;
    QTreeWidgetItem* root_ = nullptr;
};

}  // namespace cobaltern
