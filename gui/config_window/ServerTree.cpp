/*
 * Shows servers and their folder trees below one root node and keeps each level sorted by caption
 * in the user's language. The root is level 0, servers are level 1 and carry their ID in a user
 * data role, and folders sit at level 2 and deeper. The standard selection model is replaced by
 * one that asks a hook before the current node may change. A delegate hands in-place edits to a
 * second hook instead of writing them into the model. Static helpers work back from any node to
 * its level, its server node, its ID and its folder path.
 */
#include "gui/config_window/ServerTree.h"

#include "core/settings/ServerRecord.h"
#include "gui/platform/Icons.h"
#include "gui/platform/QtTranslation.h"
#include "gui/widgets/ControlBuilders.h"

#include <QCollator>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <optional>

namespace cobaltern {

namespace {

// Marked for translation only; it is translated when the root node is created.
constexpr const char* RootCaption = TrNoop("Cobaltern Servers");
constexpr int IdRole = Qt::UserRole;

// A tree node sorted by its caption as the user's language orders words. The collation key is
// made once per caption, so sorting a large catalogue compares bytes, not texts.
class CaptionItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    void setData(int column, int role, const QVariant& value) override
    {
        QTreeWidgetItem::setData(column, role, value);
        // A new caption drops the cached key, so the next comparison sorts by the new text.
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) key_.reset();
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* o = dynamic_cast<const CaptionItem*>(&other);
        // Items of another class fall back to Qt's default comparison.
        if (!o) return QTreeWidgetItem::operator<(other);
        return Key().compare(o->Key()) < 0;
    }

private:
    const QCollatorSortKey& Key() const
    {
        // The key is built on first use and reused until the caption changes.
        if (!key_) key_ = Collator().sortKey(text(0));
        return *key_;
    }
    static const QCollator& Collator()
    {
        // The collator is built once, on first use, and shared by every item.
        static const QCollator collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseSensitive);
            return c;
        }();
        return collator;
    }
    mutable std::optional<QCollatorSortKey> key_;
};

// Keeps the selection where it is when the page refuses to let it move (fields that do not
// validate). Mouse and keyboard both move the selection through the current index.
class GuardedSelection : public QItemSelectionModel {
public:
    GuardedSelection(QAbstractItemModel* model, QObject* parent, std::function<bool()> mayMove)
        : QItemSelectionModel(model, parent), mayMove_(std::move(mayMove))
    {
    }
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        // Asking again for the index that is already current passes without calling the hook. A
        // refused move returns before the base call, so the current node does not change.
        if (index != currentIndex() && !mayMove_()) return;
        // moving_ lets through the select calls that the base setCurrentIndex makes for the node
        // that has just become current.
        moving_ = true;
        QItemSelectionModel::setCurrentIndex(index, command);
        moving_ = false;
    }
    // A click selects after it has tried to move the current node: only what became current is
    // selected, so a refused move leaves the old node the selected one.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        // Outside a move, selecting any node other than the current one is dropped; deselect and
        // clear commands still pass.
        if (!moving_ && index.isValid() && index != currentIndex() && (command & QItemSelectionModel::Select)) return;
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        // The whole selection is refused if any index in it is not the current node.
        if (!moving_ && (command & QItemSelectionModel::Select))
            for (const QModelIndex& index : selection.indexes())
                if (index != currentIndex()) return;
        QItemSelectionModel::select(selection, command);
    }

private:
    std::function<bool()> mayMove_;
    bool moving_ = false;
};

// Ends an in-place edit by handing the typed caption to the page, which decides what the node
// is called; Escape cancels the edit without asking.
class CaptionDelegate : public QStyledItemDelegate {
public:
    CaptionDelegate(QObject* parent, std::function<void(const QModelIndex&, const QString&)> edited)
        : QStyledItemDelegate(parent), edited_(std::move(edited))
    {
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // Nothing is written into the model here; the page's hook sets the caption it accepts.
        // Editors that are not line edits are ignored.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) edited_(index, line->text());
    }

private:
    std::function<void(const QModelIndex&, const QString&)> edited_;
};

}  // namespace

ServerTree::ServerTree(QWidget* parent, Hooks hooks)
    : QTreeWidget(parent), serverIcon_(ServerIcon()), folderIcon_(FolderIcon())
{
    setHeaderHidden(true);
    setColumnCount(1);
    setAccessibleName(TrQ("Servers and folders"));
    // The view starts no edit on its own.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setUniformRowHeights(true);
    setMinimumWidth(180);
    // setSelectionModel does not delete the old model, so it is kept here and deleted after the
    // swap.
    QItemSelectionModel* plainSelection = selectionModel();
    setSelectionModel(new GuardedSelection(model(), this, std::move(hooks.mayMove)));
    delete plainSelection;
    // The tree's own current-item signal belongs to the selection model it was made with.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, changed = std::move(hooks.currentChanged)](const QModelIndex& current) {
                // itemFromIndex gives null for an invalid index, so the hook can receive null when
                // nothing is current.
                changed(itemFromIndex(current));
            });
    setItemDelegate(new CaptionDelegate(this, [this, edited = std::move(hooks.edited)](const QModelIndex& index,
                                                                                       const QString& text) {
        if (QTreeWidgetItem* item = itemFromIndex(index)) edited(item, text);
    }));
}

void ServerTree::Fill(const FolderNodeList& servers)
{
    // Blocking the selection model's signals keeps clearing and refilling from reaching the
    // current-node hook.
    const QSignalBlocker blocker(selectionModel());
    // Sorting is off while nodes are added and turned back on afterwards, so the tree is sorted
    // once at the end.
    setSortingEnabled(false);
    clear();
    root_ = new CaptionItem(this, QStringList{TrQ(RootCaption)});
    root_->setIcon(0, ProgramIcon());
    QList<QTreeWidgetItem*> serverNodes;
    for (const auto& item : servers) {
        const auto& server = static_cast<const ServerRecord&>(*item);
        // Servers marked Deleted get no node.
        if (!server.Deleted) serverNodes.append(ServerNode(server));
    }
    root_->addChildren(serverNodes);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    root_->setExpanded(true);
}

QTreeWidgetItem* ServerTree::ServerNode(const ServerRecord& server) const
{
    auto* node = new CaptionItem(QStringList{Q(server.Description)});
    node->setIcon(0, serverIcon_);
    // ServerId reads this value back with toInt.
    node->setData(0, IdRole, server.ID);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    AddFolderNodes(node, server);
    return node;
}

QTreeWidgetItem* ServerTree::FolderNodeItem(const std::string& name) const
{
    auto* node = new CaptionItem(QStringList{Q(name)});
    node->setIcon(0, folderIcon_);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

void ServerTree::AddFolderNodes(QTreeWidgetItem* parent, const FolderNode& folder) const
{
    // A folder with no child list becomes a leaf.
    if (!folder.Children) return;
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(folder.ChildCount());
    for (const auto& child : *folder.Children) {
        QTreeWidgetItem* node = FolderNodeItem(child->Name);
        AddFolderNodes(node, *child);
        nodes.append(node);
    }
    parent->addChildren(nodes);
}

QTreeWidgetItem* ServerTree::AddServerNode(const ServerRecord& server)
{
    QTreeWidgetItem* node = ServerNode(server);
    root_->addChild(node);
    // The root's children are re-sorted so the new node lands at its place in caption order.
    root_->sortChildren(0, Qt::AscendingOrder);
    return node;
}

QTreeWidgetItem* ServerTree::AddFolderNode(QTreeWidgetItem* parent, const std::string& name)
{
    QTreeWidgetItem* node = FolderNodeItem(name);
    parent->addChild(node);
    parent->sortChildren(0, Qt::AscendingOrder);
    return node;
}

void ServerTree::ReplaceFolderNodes(QTreeWidgetItem* node, const FolderNode& folder)
{
    // takeChildren detaches the nodes and gives them to the caller, so they must be deleted here
    // before the tree is rebuilt.
    qDeleteAll(node->takeChildren());
    AddFolderNodes(node, folder);
}

int ServerTree::Level(const QTreeWidgetItem* item)
{
    // A null item has level -1, so it never matches a server or folder level.
    if (!item) return -1;
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++level;
    return level;
}

QTreeWidgetItem* ServerTree::ServerItem(QTreeWidgetItem* item)
{
    while (item && Level(item) > 1) item = item->parent();
    return Level(item) == 1 ? item : nullptr;
}

// The item must be a server node; any other item has no ID, and toInt then gives 0.
int32_t ServerTree::ServerId(const QTreeWidgetItem* serverItem) { return serverItem->data(0, IdRole).toInt(); }

std::string ServerTree::NodePath(const QTreeWidgetItem* item)
{
    std::string path;
    // The loop stops at the server node, whose parent is the root. For example, folder "b" inside
    // folder "a" gives "a/b", while a server node or the root gives "".
    for (; item && item->parent() && item->parent()->parent(); item = item->parent())
        path = path.empty() ? S(item->text(0)) : S(item->text(0)) + "/" + path;
    return path;
}

}  // namespace cobaltern
