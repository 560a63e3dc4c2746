#include "gui/config_window/ConfigWindow.h"

#include "core/platform/ConsoleProcess.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/session/ConnectionCheck.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "core/transfer/UploadJob.h"
#include "gui/config_window/AutoSortRulesDialog.h"
#include "gui/config_window/ConnectionLogDialog.h"
#include "gui/config_window/ProxyOptionsDialog.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/platform/Icons.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/WindowPositions.h"
#include "gui/widgets/ControlBuilders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

using namespace cfgwidgets;

namespace {

constexpr const char* DefaultURLMask = "http://$host$dir$file";
constexpr const char* RootCaption = TrNoop("Cobaltern Servers");
constexpr int IdRole = Qt::UserRole;
constexpr int ImageProgram = 0, ImageServer = 1, ImageFolder = 2;




// A tree node sorted by its caption as the user's language orders words. The collation key is
// made once per caption, so sorting a large catalogue compares bytes, not texts.
class CaptionItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    void setData(int column, int role, const QVariant& value) override
    {
        QTreeWidgetItem::setData(column, role, value);
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) key_.reset();
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* o = dynamic_cast<const CaptionItem*>(&other);
        if (!o) return QTreeWidgetItem::operator<(other);
        return Key().compare(o->Key()) < 0;
    }

private:
    const QCollatorSortKey& Key() const
    {
        if (!key_) key_ = Collator().sortKey(text(0));
        return *key_;
    }
    static const QCollator& Collator()
    {
        static const QCollator collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseSensitive);
            return c;
        }();
        return collator;
    }
    mutable std::optional<QCollatorSortKey> key_;
};

// Keeps the selection where it is when the window refuses to let it move (fields that do not
// validate). Mouse and keyboard both move the selection through the current index.
class GuardedSelection : public QItemSelectionModel {
public:
    GuardedSelection(QAbstractItemModel* model, QObject* parent, std::function<bool()> mayMove)
        : QItemSelectionModel(model, parent), mayMove_(std::move(mayMove))
    {
    }
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (index != currentIndex() && !mayMove_()) return;
        moving_ = true;
        QItemSelectionModel::setCurrentIndex(index, command);
        moving_ = false;
    }
    // A click selects after it has tried to move the current node: only what became current is
    // selected, so a refused move leaves the old node the selected one.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (!moving_ && index.isValid() && index != currentIndex() && (command & QItemSelectionModel::Select)) return;
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        if (!moving_ && (command & QItemSelectionModel::Select))
            for (const QModelIndex& index : selection.indexes())
                if (index != currentIndex()) return;
        QItemSelectionModel::select(selection, command);
    }

private:
    std::function<bool()> mayMove_;
    bool moving_ = false;
};

// Ends an in-place edit by handing the typed caption to the window, which decides what the node
// is called; Escape cancels the edit without asking.
class CaptionDelegate : public QStyledItemDelegate {
public:
    CaptionDelegate(QObject* parent, std::function<void(const QModelIndex&, const QString&)> edited)
        : QStyledItemDelegate(parent), edited_(std::move(edited))
    {
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) edited_(index, line->text());
    }

private:
    std::function<void(const QModelIndex&, const QString&)> edited_;
};

// The path of a folder node: the captions from the node below its server down to it.
std::string NodePath(const QTreeWidgetItem* item)
{
    std::string path;
    for (; item && item->parent() && item->parent()->parent(); item = item->parent())
        path = path.empty() ? S(item->text(0)) : S(item->text(0)) + "/" + path;
    return path;
}

}  // namespace

// The server tree: F2 and Delete reach the window, which decides what they do.
class ServerTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    using QTreeWidget::itemFromIndex;
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
};

ConfigWindow::ConfigWindow(Settings& cfg, QWidget* parent, InputBoxFunction inputBox)
    : QDialog(parent), cfg_(cfg), inputBox_(std::move(inputBox)), serverIcon_(ServerIcon()), folderIcon_(FolderIcon())
{
    BuildWindow();
    // Height 600 where the screen has room for it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() - 40 : 600;
    resize(760, std::max(420, std::min(600, available)));
    RestoreWindowPosition(cfg_, *this, "Options");
    formProxyOptions_ = new ProxyOptionsDialog(cfg_, this);
    formAutoSort_ = new AutoSortRulesDialog(this, inputBox_);
    logTimer_ = new QTimer(this);
    logTimer_->setInterval(100);
    connect(logTimer_, &QTimer::timeout, this, [this] { CopyTestLog(); });
    LoadAll();
}

ConfigWindow::~ConfigWindow()
{
    // The test's thread ends before the window it reports to.
    test_.reset();
}

void ConfigWindow::BuildWindow()
{
    setWindowTitle(TrQ("Configuration"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    PageCfg = new QTabWidget(this);
    PageCfg->setAccessibleName(TrQ("Pages"));
    TabServers = new QWidget(PageCfg);
    TabGeneral = new QWidget(PageCfg);
    TabThumbnails = new QWidget(PageCfg);
    TabAdvanced = new QWidget(PageCfg);
    PageCfg->addTab(TabServers, TrQ("&Servers"));
    PageCfg->addTab(TabGeneral, TrQ("&General Options"));
    PageCfg->addTab(TabThumbnails, TrQ("&Thumbnails"));
    PageCfg->addTab(TabAdvanced, TrQ("Ad&vanced"));
    layout->addWidget(PageCfg, 1);
    BuildServersPage();

    BuildGeneralPage();
    BuildThumbnailsPage();
    BuildAdvancedPage();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BSave = new QPushButton(TrQ("OK"), this);
    BCancel = new QPushButton(TrQ("Cancel"), this);
    BApply = new QPushButton(TrQ("&Apply"), this);
    BSave->setDefault(true);
    BApply->setAccessibleName(TrQ("Apply"));
    for (QPushButton* b : {BSave, BCancel, BApply}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(BSave, &QPushButton::clicked, this, [this] { BSaveClick(); });
    connect(BCancel, &QPushButton::clicked, this, [this] { BCancelClick(); });
    connect(BApply, &QPushButton::clicked, this, [this] { BApplyClick(); });
    BuildPopupMenu();
}

void ConfigWindow::BuildServersPage()
{
    auto* page = new QHBoxLayout(TabServers);
    auto* splitter = new QSplitter(Qt::Horizontal, TabServers);
    splitter->setChildrenCollapsible(false);
    page->addWidget(splitter);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    tree_ = new ServerTree(left);
    TreeServers = tree_;
    TreeServers->setHeaderHidden(true);
    TreeServers->setColumnCount(1);
    TreeServers->setAccessibleName(TrQ("Servers and folders"));
    TreeServers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeServers->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeServers->setUniformRowHeights(true);
    TreeServers->setMinimumWidth(180);
    QItemSelectionModel* plainSelection = TreeServers->selectionModel();
    TreeServers->setSelectionModel(
        new GuardedSelection(TreeServers->model(), TreeServers, [this] { return TreeServersChanging(); }));
    delete plainSelection;
    // The tree's own current-item signal belongs to the selection model it was made with.
    connect(TreeServers->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { TreeServersChange(tree_->itemFromIndex(current)); });
    TreeServers->setItemDelegate(new CaptionDelegate(TreeServers, [this](const QModelIndex& index, const QString& text) {
        if (QTreeWidgetItem* item = tree_->itemFromIndex(index)) TreeServersEdited(item, text);
    }));
    TreeServers->installEventFilter(this);
    connect(TreeServers, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowPopup(pos); });
    leftLayout->addWidget(TreeServers, 1);
    ButtonNew = Button(TrNoop("&New Server"), left);
    ButtonFolder = Button(TrNoop("New &Folder"), left);
    BSyncDirs = Button(TrNoop("Synchroni&ze Directories"), left);
    for (QPushButton* b : {ButtonNew, ButtonFolder, BSyncDirs}) leftLayout->addWidget(b);
    connect(ButtonNew, &QPushButton::clicked, this, [this] { PMServerClick(); });
    connect(ButtonFolder, &QPushButton::clicked, this, [this] { PMDirectoryClick(); });
    connect(BSyncDirs, &QPushButton::clicked, this, [this] { PMSyncDirsClick(); });

    auto* scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    PServer = new QWidget(scroll);
    scroll->setWidget(PServer);
    auto* panel = new QVBoxLayout(PServer);
    panel->setContentsMargins(4, 0, 4, 0);

    auto* kindRow = new QFormLayout;
    kindRow->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    CServerKind = new QComboBox(PServer);
    CServerKind->addItems({TrQ("FTP"), TrQ("SFTP (experimental)"),
                    TrQ("HTTP Form (advanced users only)")});
    CServerKind->setAccessibleName(TrQ("Server type"));
    auto* kindLabel = new QLabel(TrQ("Server t&ype:"), PServer);
    kindLabel->setBuddy(CServerKind);
    kindRow->addRow(kindLabel, CServerKind);
    panel->addLayout(kindRow);
    connect(CServerKind, &QComboBox::activated, this, [this] { ServerKindChange(); });

    GConnection = new QGroupBox(TrQ("Connection"), PServer);
    auto* connection = Form(GConnection);
    EHost = Field(connection, TrNoop("&Hostname:"), GConnection);
    EPort = Field(connection, TrNoop("P&ort:"), GConnection);
    EditUser = Field(connection, TrNoop("&Username:"), GConnection);
    EditPass = Field(connection, TrNoop("Pass&word:"), GConnection);
    EditPass->setEchoMode(QLineEdit::Password);
    EditPass->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    EPort->setMaximumWidth(90);
    EHost->setToolTip(TrQ("Required value.\n\nUsually your domain name."));
    auto* connectionButtons = new QHBoxLayout;
    BTest = Button(TrNoop("T&est"), GConnection);
    BProxyOptions = Button(TrNoop("Proxy options..."), GConnection);
    BProxyOptions->setVisible(false);
    connectionButtons->addWidget(BTest);
    connectionButtons->addStretch(1);
    connection->addRow(connectionButtons);
    connect(BTest, &QPushButton::clicked, this, [this] { BTestClick(); });
    panel->addWidget(GConnection);

    GFTPOptions = new QGroupBox(TrQ("FTP Options"), PServer);
    auto* ftp = Form(GFTPOptions);
    ChPassive = new QCheckBox(TrQ("Use pass&ive mode"), GFTPOptions);
    ChPassive->setAccessibleName(TrQ("Use passive mode"));
    ftp->addRow(ChPassive);
    CUseTLS = new QComboBox(GFTPOptions);
    CUseTLS->addItems({TrQ("(No TLS)"), TrQ("Implicit TLS"), TrQ("Require TLS"),
                       TrQ("Explicit TLS")});
    CUseTLS->setAccessibleName(TrQ("TLS mode"));
    auto* tlsLabel = new QLabel(TrQ("TLS &mode:"), GFTPOptions);
    tlsLabel->setBuddy(CUseTLS);
    ftp->addRow(tlsLabel, CUseTLS);
    panel->addWidget(GFTPOptions);

    GSFTPOptions = new QGroupBox(TrQ("SFTP Options"), PServer);
    ESFTPKeyFile = Field(Form(GSFTPOptions), TrNoop("Path to private &key file"), GSFTPOptions);
    GSFTPOptions->setVisible(false);
    panel->addWidget(GSFTPOptions);

    GHTTPOptions = new QGroupBox(TrQ("HTTP Options"), PServer);
    auto* http = Form(GHTTPOptions);
    EHTTPActionURL = Field(http, TrNoop("Form A&ction URL:"), GHTTPOptions);
    EHTTPFormFile = Field(http, TrNoop("Form F&ield:"), GHTTPOptions);
    auto* httpButtons = new QHBoxLayout;
    BHTTPFileURL = Button(TrNoop("File &URL Settings..."), GHTTPOptions);
    BHTTPAdditionalFields = Button(TrNoop("Additional Form Fie&lds..."), GHTTPOptions);
    httpButtons->addWidget(BHTTPFileURL);
    httpButtons->addWidget(BHTTPAdditionalFields);
    httpButtons->addStretch(1);
    http->addRow(httpButtons);
    panel->addWidget(GHTTPOptions);

    GDirectories = new QGroupBox(TrQ("Directories"), PServer);
    auto* dirs = Form(GDirectories);
    EditDir = Field(dirs, TrNoop("&Document Root Directory:"), GDirectories);
    EditDefaultDir = Field(dirs, TrNoop("Defau&lt Directory:"), GDirectories);
    EditURL = Field(dirs, TrNoop("URL Mas&k:"), GDirectories);
    EditURL->setToolTip(TrQ("If the URLs generated by Cobaltern are incorrect,you can define the proper mask "
                            "here.\nVariables: $host, $user, $dir, $file\nLeave blank for default mask."));
    auto* dirButtons = new QHBoxLayout;
    BTestUrl = Button(TrNoop("&Preview"), GDirectories);
    BAutoSort = Button(TrNoop("Auto-Sort &Rules..."), GDirectories);
    dirButtons->addWidget(BTestUrl);
    dirButtons->addWidget(BAutoSort);
    dirButtons->addStretch(1);
    dirs->addRow(dirButtons);
    connect(BTestUrl, &QPushButton::clicked, this, [this] { BTestUrlClick(); });
    panel->addWidget(GDirectories);
    panel->addStretch(1);

    connect(BAutoSort, &QPushButton::clicked, this, [this] { BAutoSortClick(); });
    connect(BHTTPFileURL, &QPushButton::clicked, this, [this] { BHTTPFileURLClick(); });
    connect(BHTTPAdditionalFields, &QPushButton::clicked, this, [this] { BHTTPAdditionalFieldsClick(); });

    for (QLineEdit* edit : {EHost, EPort, EditUser, EditPass, EHTTPActionURL, EHTTPFormFile, EditDir, EditDefaultDir, EditURL})
        connect(edit, &QLineEdit::textEdited, this, [this] { ServerFieldChange(); });
    connect(ChPassive, &QCheckBox::clicked, this, [this] { ServerFieldChange(); });
    connect(CUseTLS, &QComboBox::activated, this, [this] { ServerFieldChange(); });
    for (QLineEdit* edit : {EPort, EditURL}) edit->installEventFilter(this);

    splitter->addWidget(left);
    splitter->addWidget(scroll);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({240, 480});

    QWidget::setTabOrder(TreeServers, ButtonNew);
    QWidget::setTabOrder(ButtonNew, ButtonFolder);
    QWidget::setTabOrder(ButtonFolder, BSyncDirs);
    QWidget::setTabOrder(BSyncDirs, CServerKind);
}

void ConfigWindow::BuildPopupMenu()
{
    PopupServer = new QMenu(this);
    PMRename = PopupServer->addAction(TrQ("Rename"), this, [this] { PMRenameClick(); });
    PMRename->setShortcut(QKeySequence(Qt::Key_F2));
    PopupServer->setDefaultAction(PMRename);
    PopupServer->addSeparator();
    QMenu* newMenu = PopupServer->addMenu(TrQ("New"));
    PMNew = newMenu->menuAction();
    PMServer = newMenu->addAction(TrQ("Server"), this, [this] { PMServerClick(); });
    PMDirectory = newMenu->addAction(TrQ("Folder"), this, [this] { PMDirectoryClick(); });
    PMDuplicate = PopupServer->addAction(TrQ("Duplicate"), this, [this] { PMDuplicateClick(); });
    PMSyncDirs = PopupServer->addAction(TrQ("Synchronize Directories"), this, [this] { PMSyncDirsClick(); });
    PopupServer->addSeparator();
    PMDelete = PopupServer->addAction(TrQ("Delete"), this, [this] { PMDeleteClick(); });
    PMDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    // Shown in the menu for the user to learn; the tree handles the keys itself.
    for (QAction* a : {PMRename, PMDelete}) a->setShortcutContext(Qt::WidgetShortcut);
}

// --- loading and the tree ---

void ConfigWindow::LoadAll()
{
    LoadOptions();
    currentServerId_ = -1;
    FillServerTree();
    TreeServersChange(nullptr);
    fieldsPending_ = false;
    SetModified(false);
}

void ConfigWindow::FillServerTree()
{
    const QSignalBlocker blocker(TreeServers->selectionModel());
    TreeServers->setSortingEnabled(false);
    TreeServers->clear();
    CServer->clear();
    root_ = new CaptionItem(TreeServers, QStringList{TrQ(RootCaption)});
    root_->setIcon(0, ProgramIcon());

    int32_t defaultServer = -1;
    try {
        defaultServer = cfg_.GetSetting("DefaultServer").AsInt();
    } catch (const Error&) {
    }
    int selected = -1;
    QList<QTreeWidgetItem*> serverNodes;
    for (const auto& item : cfg_.Servers()) {
        const auto& server = static_cast<const ServerRecord&>(*item);
        if (server.Deleted) continue;
        CServer->addItem(serverIcon_, Q(server.Description), server.ID);
        if (server.ID == defaultServer) selected = CServer->count() - 1;
        auto* node = new CaptionItem(QStringList{Q(server.Description)});
        node->setIcon(0, serverIcon_);
        node->setData(0, IdRole, server.ID);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        AddFolderNodes(node, server);
        serverNodes.append(node);
    }
    root_->addChildren(serverNodes);
    if (CServer->count() == 0) {
        CServer->addItem(TrQ("No servers available"));
        CServer->setCurrentIndex(0);
        CServer->setEnabled(false);
    } else {
        CServer->setEnabled(true);
        CServer->model()->sort(0);
        if (selected >= 0) selected = CServer->findData(defaultServer);
        CServer->setCurrentIndex(selected >= 0 ? selected : 0);
    }
    TreeServers->setSortingEnabled(true);
    TreeServers->sortByColumn(0, Qt::AscendingOrder);
    root_->setExpanded(true);
}

void ConfigWindow::AddFolderNodes(QTreeWidgetItem* parent, const FolderNode& folder)
{
    if (!folder.Children) return;
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(folder.ChildCount());
    for (const auto& child : *folder.Children) {
        auto* node = new CaptionItem(QStringList{Q(child->Name)});
        node->setIcon(0, folderIcon_);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        AddFolderNodes(node, *child);
        nodes.append(node);
    }
    parent->addChildren(nodes);
}

int ConfigWindow::Level(const QTreeWidgetItem* item)
{
    if (!item) return -1;
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++level;
    return level;
}

QTreeWidgetItem* ConfigWindow::ServerItem(QTreeWidgetItem* item) const
{
    while (item && Level(item) > 1) item = item->parent();
    return Level(item) == 1 ? item : nullptr;
}

FolderNode* ConfigWindow::FolderOf(QTreeWidgetItem* item)
{
    QTreeWidgetItem* serverItem = ServerItem(item);
    if (!serverItem || serverItem == item) return nullptr;
    return WorkingCopy(serverItem->data(0, IdRole).toInt(), AnyKind).FindPath(NodePath(item));
}

ServerRecord& ConfigWindow::WorkingCopy(int32_t id, int kind)
{
    for (int i = 0; i < workingCopies_.Count(); ++i) {
        auto& copy = static_cast<ServerRecord&>(*workingCopies_.At(i));
        if (copy.ID != id) continue;
        if (kind == AnyKind || kind == copy.Protocol) return copy;
        std::unique_ptr<ServerRecord> converted = CloneServer(kind, copy);
        ServerRecord& result = *converted;
        workingCopies_.RemoveAt(i);  // the old copy is freed here
        workingCopies_.Add(std::move(converted));
        return result;
    }
    std::unique_ptr<ServerRecord> copy;
    if (const ServerRecord* live = cfg_.FindById(id))
        copy = CloneServer(kind == AnyKind ? live->Protocol : kind, *live);
    else {
        copy = CreateServer(kind == AnyKind ? 0 : kind);
        copy->ID = id;
    }
    return static_cast<ServerRecord&>(*workingCopies_.Add(std::move(copy)));
}

void ConfigWindow::SetModified(bool modified)
{
    modified_ = modified;
    BApply->setEnabled(modified);
}

void ConfigWindow::ServerFieldChange()
{
    fieldsPending_ = true;
    SetModified(true);
}

bool ConfigWindow::TreeServersChanging()
{
    if (!fieldsPending_) return true;
    return StoreServerFields();
}

void ConfigWindow::EnableServerControls(int level)
{
    const bool node = level >= 1;
    PServer->setVisible(node);
    PServer->setEnabled(node);
    BTest->setEnabled(node && !TestRunning());
    BTestUrl->setEnabled(node);
    PMDelete->setEnabled(node);
    PMRename->setEnabled(node);
    bool http = false;
    if (node) http = WorkingCopy(currentServerId_, AnyKind).Protocol == 2;
    ButtonFolder->setEnabled(node && !http);
    PMDirectory->setEnabled(node && !http);
    PMDuplicate->setEnabled(level == 1);
    PMSyncDirs->setEnabled(level == 1);
    BSyncDirs->setEnabled(level == 1);
}

void ConfigWindow::ClearServerFields()
{
    for (QLineEdit* edit :
         {EHost, EPort, EditUser, EditPass, EditDir, EditDefaultDir, EditURL, EHTTPActionURL, EHTTPFormFile, ESFTPKeyFile}) {
        edit->clear();
        edit->setPlaceholderText(QString());
    }
    placeholderDefaults_.clear();
    httpAdditionalFields_.clear();
    httpFileUrlRegex_.clear();
    httpFileUrlMatchPos_ = 0;
    ChPassive->setChecked(true);
    CUseTLS->setCurrentIndex(0);
    formProxyOptions_->CProxyType->setCurrentIndex(0);
    for (QLineEdit* edit : {formProxyOptions_->EProxyHostname, formProxyOptions_->EProxyPort,
                            formProxyOptions_->EProxyUsername, formProxyOptions_->EProxyPassword})
        edit->clear();
}

void ConfigWindow::TreeServersChange(QTreeWidgetItem* item)
{
    const bool wasModified = modified_;
    const int level = Level(item);
    ClearServerFields();
    if (level >= 1) {
        currentServerId_ = ServerItem(item)->data(0, IdRole).toInt();
        ServerRecord& copy = WorkingCopy(currentServerId_, AnyKind);
        EnableServerControls(level);
        if (copy.Deleted) {
            ShowMessageBox(std::string("Server does not exist! Please contact ") + SupportAddress, mb::ErrorBox, mb::Ok);
        } else if (auto* http = dynamic_cast<FormServer*>(&copy)) {
            EHTTPActionURL->setText(Q(http->ActionURL));
            EHTTPFormFile->setText(Q(http->FormFieldFile));
            httpAdditionalFields_ = http->AdditionalFormFields;
            httpFileUrlRegex_ = http->FileURLRegex;
            httpFileUrlMatchPos_ = http->FileURLMatchPos;
        } else if (auto* login = dynamic_cast<ServerWithLogin*>(&copy)) {
            EHost->setText(Q(login->Hostname));
            EPort->setText(QString::number(login->Port));
            EditUser->setText(Q(login->Username));
            EditPass->setText(Q(login->Password));
            EditDir->setText(Q(copy.RootDir));
            EditDefaultDir->setText(Q(copy.DefaultDir));
            EditURL->setText(Q(copy.URLMask));
            if (auto* ftp = dynamic_cast<FtpServer*>(&copy)) {
                ChPassive->setChecked(ftp->UsePassiveMode);
                CUseTLS->setCurrentIndex(std::clamp<int>(ftp->UseTLS, 0, 3));
                ProxyOptionsDialog& proxy = *formProxyOptions_;
                proxy.CProxyType->setCurrentIndex(std::clamp<int>(ftp->ProxyType, 0, 5));
                proxy.EProxyHostname->setText(Q(ftp->ProxyHost));
                proxy.EProxyPort->setText(QString::number(ftp->ProxyPort));
                proxy.EProxyUsername->setText(Q(ftp->ProxyUsername));
                proxy.EProxyPassword->setText(Q(ftp->ProxyPassword));
            }
            if (auto* sftp = dynamic_cast<SftpServer*>(&copy)) ESFTPKeyFile->setText(Q(sftp->KeyFile));
        }
        CServerKind->setCurrentIndex(std::clamp<int>(copy.Protocol, 0, 2));
    } else {
        currentServerId_ = -1;
        EnableServerControls(level);
    }
    ShowDefaultPlaceholder(*EditURL, DefaultURLMask);
    ShowKindGroups(CServerKind->currentIndex());
    SetModified(wasModified);
    fieldsPending_ = false;
}

void ConfigWindow::ShowKindGroups(int kind)
{
    GConnection->setVisible(kind != 2);
    GFTPOptions->setVisible(kind == 0);
    GHTTPOptions->setVisible(kind == 2);
    GDirectories->setVisible(kind != 2);
    GSFTPOptions->setVisible(false);
    if (kind == 0) ShowDefaultPlaceholder(*EPort, "21");
    if (kind == 1) ShowDefaultPlaceholder(*EPort, "22");
    if (currentServerId_ >= 0) {
        ButtonFolder->setEnabled(kind != 2 && WorkingCopy(currentServerId_, AnyKind).Protocol != 2);
        PMDirectory->setEnabled(ButtonFolder->isEnabled());
    }
}

void ConfigWindow::ServerKindChange()
{
    const int kind = CServerKind->currentIndex();
    if (kind == 1 && FindProgram(cfg_.ProgramDir, "psftp").empty()) {
        ShowMessageBox(Format1(Tr("psftp was not found. SFTP servers are reached through psftp: install it (on Debian "
                                  "and Ubuntu the package putty-tools), or put the program psftp into %s."),
                               cfg_.ProgramDir),
                       mb::ErrorBox, mb::Ok);
        CServerKind->setCurrentIndex(0);
        return;
    }
    // The port's placeholder follows the kind: the default of the old kind is the default of
    // the new one.
    if (EPort->text().isEmpty()) placeholderDefaults_.remove(EPort);
    ShowKindGroups(kind);
    fieldsPending_ = true;
    SetModified(true);
}

// --- "Default" placeholders ---

void ConfigWindow::ShowDefaultPlaceholder(QLineEdit& field, const std::string& defaultValue)
{
    const QString value = Q(defaultValue);
    if (field.text().isEmpty() && placeholderDefaults_.contains(&field)) field.setText(placeholderDefaults_.value(&field));
    if (!field.text().isEmpty() && field.text() != value) {
        field.setPlaceholderText(QString());
        placeholderDefaults_.remove(&field);
        return;
    }
    field.clear();
    field.setPlaceholderText(TrQ("Default"));
    placeholderDefaults_.insert(&field, value);
}

void ConfigWindow::DefaultEnter(QLineEdit& field)
{
    if (!field.text().isEmpty() || !placeholderDefaults_.contains(&field)) return;
    field.setText(placeholderDefaults_.take(&field));
    field.setPlaceholderText(QString());
}

std::string ConfigWindow::FieldValue(const QLineEdit& field) const
{
    auto* key = const_cast<QLineEdit*>(&field);
    if (field.text().isEmpty() && placeholderDefaults_.contains(key)) return S(placeholderDefaults_.value(key));
    return S(field.text());
}

bool ConfigWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeServers && event->type() == QEvent::KeyPress && !tree_->Editing()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F2) {
            PMRenameClick();
            return true;
        }
        if (key == Qt::Key_Delete) {
            PMDeleteClick();
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn && (watched == EPort || watched == EditURL))
        DefaultEnter(*static_cast<QLineEdit*>(watched));
    if (event->type() == QEvent::FocusOut) {
        if (watched == EditURL) ShowDefaultPlaceholder(*EditURL, DefaultURLMask);
        if (watched == EPort && CServerKind->currentIndex() != 2)
            ShowDefaultPlaceholder(*EPort, CServerKind->currentIndex() == 1 ? "22" : "21");
    }
    return QDialog::eventFilter(watched, event);
}

// --- storing the fields ---

bool ConfigWindow::StoreServerFields()
{
    if (currentServerId_ < 0) return true;
    const int kind = CServerKind->currentIndex();
    // Validated before the working copy changes kind, so a refused value leaves it as it was.
    int32_t port = 0;
    if (kind != 2) {
        if (EHost->text().trimmed().isEmpty()) {
            ShowMessageBox(Tr("Please enter a hostname."), mb::ErrorBox, mb::Ok);
            EHost->setFocus();
            return false;
        }
        if (!ParseInt(FieldValue(*EPort), port) || port < 1 || port > 65535) {
            ShowMessageBox(Tr("Please enter a valid port number."), mb::ErrorBox, mb::Ok);
            EPort->setFocus();
            return false;
        }    }
    // The proxy's values, carried through for FTP servers.
    const ProxyOptionsDialog& proxy = *formProxyOptions_;
    const std::string proxyPortText = S(proxy.EProxyPort->text().trimmed());
    int32_t proxyPort = 0;
    if (kind == 0 && !proxyPortText.empty() && (!ParseInt(proxyPortText, proxyPort) || proxyPort < 0 || proxyPort > 65535)) {
        ShowMessageBox(Tr("Please enter a valid proxy port number."), mb::ErrorBox, mb::Ok);
        BProxyOptions->setFocus();
        return false;
    }
    ServerRecord& copy = WorkingCopy(currentServerId_, kind);
    if (auto* http = dynamic_cast<FormServer*>(&copy)) {
        http->ActionURL = S(EHTTPActionURL->text());
        http->FormFieldFile = S(EHTTPFormFile->text());
        http->AdditionalFormFields = httpAdditionalFields_;
        http->FileURLRegex = httpFileUrlRegex_;
        http->FileURLMatchPos = httpFileUrlMatchPos_;
    } else if (auto* login = dynamic_cast<ServerWithLogin*>(&copy)) {
        login->Port = port;
        login->Hostname = S(EHost->text().trimmed());
        login->Username = S(EditUser->text());
        login->Password = S(EditPass->text());
        copy.RootDir = S(EditDir->text());
        copy.DefaultDir = S(EditDefaultDir->text());
        copy.URLMask = FieldValue(*EditURL);
        if (auto* ftp = dynamic_cast<FtpServer*>(&copy)) {
            ftp->UsePassiveMode = ChPassive->isChecked();
            ftp->UseTLS = static_cast<uint8_t>(CUseTLS->currentIndex());
            if (!proxyPortText.empty()) ftp->ProxyPort = proxyPort;
            ftp->ProxyHost = S(proxy.EProxyHostname->text());
            ftp->ProxyType = static_cast<uint8_t>(std::max(0, proxy.CProxyType->currentIndex()));
            ftp->ProxyUsername = S(proxy.EProxyUsername->text());
            ftp->ProxyPassword = S(proxy.EProxyPassword->text());
        }
    }
    SetModified(true);
    EnableServerControls(Level(TreeServers->currentItem()));
    fieldsPending_ = false;
    return true;
}

// --- tree operations ---

void ConfigWindow::AddServerItem(const ServerRecord& server)
{
    if (!CServer->isEnabled()) {
        CServer->clear();
        CServer->setEnabled(true);
    }
    const int32_t selectedId = CServer->currentIndex() >= 0 ? CServer->currentData().toInt() : -1;
    CServer->addItem(serverIcon_, Q(server.Description), server.ID);
    CServer->model()->sort(0);
    const int selected = CServer->findData(selectedId);
    CServer->setCurrentIndex(selected >= 0 ? selected : 0);
}

int ConfigWindow::ServerItemIndex(int32_t id) const { return CServer->isEnabled() ? CServer->findData(id) : -1; }

QTreeWidgetItem* ConfigWindow::AddServerNode(const ServerRecord& server)
{
    auto* node = new CaptionItem(QStringList{Q(server.Description)});
    node->setIcon(0, serverIcon_);
    node->setData(0, IdRole, server.ID);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    AddFolderNodes(node, server);
    root_->addChild(node);
    root_->sortChildren(0, Qt::AscendingOrder);
    return node;
}

void ConfigWindow::PMServerClick()
{
    if (fieldsPending_ && !StoreServerFields()) return;
    const int32_t id = cfg_.NextServerId();
    ServerRecord& server = WorkingCopy(id, AnyKind);
    server.Description = Tr("New Server");
    AddServerItem(server);
    QTreeWidgetItem* node = AddServerNode(server);
    TreeServers->setCurrentItem(node);
    root_->setExpanded(true);
    TreeServers->setFocus();
    TreeServers->editItem(node, 0);
    SetModified(true);
}

void ConfigWindow::PMDirectoryClick() { AskNewFolder(std::string()); }

std::string ConfigWindow::AskInput(const std::string& caption, const std::string& prompt, const std::string& text)
{
    return cfgwidgets::AskInput(this, inputBox_, caption, prompt, text);
}

void ConfigWindow::AskNewFolder(const std::string& suggestion)
{
    QTreeWidgetItem* item = TreeServers->currentItem();
    const int level = Level(item);
    if (level < 1 || WorkingCopy(currentServerId_, AnyKind).Protocol == 2) return;
    std::string proposal = suggestion;
    for (;;) {
        const std::string name = AskInput(Tr("New Folder"), Tr("Please enter the name of the folder:"), proposal);
        if (name.empty() || name == proposal) return;
        // Looked up again after each question: nothing may have changed, but pointers are cheap.
        FolderNode* parent = level == 1 ? &WorkingCopy(currentServerId_, AnyKind) : FolderOf(item);
        if (!parent) return;
        std::string error;
        if (name.find('/') != std::string::npos)
            error = Tr("This folder name contains an illegal character (\"/\").");
        else if (parent->FindChild(name))
            error = Tr("This folder already exists here!");
        if (!error.empty()) {
            if (ShowMessageBox(error, mb::ErrorBox, mb::Ok | mb::Cancel) != mb::IdOk) return;
            proposal = name;
            continue;
        }
        auto folder = std::make_unique<FolderNode>();
        folder->Name = name;
        parent->AddChild(std::move(folder));
        auto* node = new CaptionItem(QStringList{Q(name)});
        node->setIcon(0, folderIcon_);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        item->addChild(node);
        item->sortChildren(0, Qt::AscendingOrder);
        item->setExpanded(true);
        SetModified(true);
        return;
    }
}

void ConfigWindow::PMRenameClick()
{
    QTreeWidgetItem* item = TreeServers->currentItem();
    if (Level(item) < 1) return;
    TreeServers->editItem(item, 0);
}

void ConfigWindow::TreeServersEdited(QTreeWidgetItem* item, const QString& caption)
{
    const int level = Level(item);
    if (level <= 0) {
        ShowMessageBox("invalid action - level <= 0", mb::ErrorBox, mb::Ok);
        return;
    }
    if (caption == item->text(0)) return;
    const std::string name = S(caption);
    if (level == 1) {
        if (name.empty()) return;
        const int32_t id = item->data(0, IdRole).toInt();
        WorkingCopy(id, AnyKind).Description = name;
        item->setText(0, caption);
        const int index = ServerItemIndex(id);
        if (index >= 0) {
            const int32_t selectedId = CServer->currentData().toInt();
            CServer->setItemText(index, caption);
            CServer->model()->sort(0);
            CServer->setCurrentIndex(CServer->findData(selectedId));
        }
        // After the editor has closed, which gives the focus back to the tree.
        QTimer::singleShot(0, this, [this] { CServerKind->setFocus(); });
    } else {
        FolderNode* folder = FolderOf(item);
        if (!folder) {
            ShowMessageBox("Folder not found", mb::ErrorBox, mb::Ok);
            return;
        }
        if (name.empty()) {
            // Removed once the editor has let go of the node.
            const QPersistentModelIndex index = TreeServers->model()->index(item->parent()->indexOfChild(item), 0,
                                                                            TreeServers->indexFromItem(item->parent()));
            QTimer::singleShot(0, this, [this, index] {
                if (!index.isValid()) return;
                QTreeWidgetItem* node = tree_->itemFromIndex(index);
                TreeServers->setCurrentItem(node);
                if (TreeServers->currentItem() == node) PMDeleteClick();
            });
            return;
        }
        FolderNode* other = folder->Parent ? folder->Parent->FindChild(name) : nullptr;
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
    }
    item->parent()->sortChildren(0, Qt::AscendingOrder);
    TreeServers->setCurrentItem(item);
    SetModified(true);
}

void ConfigWindow::PMDuplicateClick()
{
    QTreeWidgetItem* item = TreeServers->currentItem();
    if (Level(item) != 1) {
        ShowMessageBox("Unexpected error!", mb::ErrorBox, mb::Ok);
        return;
    }
    if (fieldsPending_ && !StoreServerFields()) return;
    const ServerRecord& source = WorkingCopy(item->data(0, IdRole).toInt(), AnyKind);
    std::unique_ptr<ServerRecord> copy = CreateServer(source.Protocol);
    copy->Assign(source);
    copy->ID = cfg_.NextServerId();
    copy->Description = Format1(Tr("Copy of %s"), source.Description);
    ServerRecord& added = static_cast<ServerRecord&>(*workingCopies_.Add(std::move(copy)));
    AddServerItem(added);
    QTreeWidgetItem* node = AddServerNode(added);
    root_->setExpanded(true);
    TreeServers->setCurrentItem(node);
    TreeServers->setFocus();
    TreeServers->editItem(node, 0);
    SetModified(true);
}

void ConfigWindow::PMDeleteClick()
{
    QTreeWidgetItem* item = TreeServers->currentItem();
    const int level = Level(item);
    if (level < 0) return;
    if (level == 0) {
        ShowMessageBox("Cannot delete here!", mb::ErrorBox, mb::Ok);
        return;
    }
    if (level == 1) {
        if (ShowMessageBox(Format1(Tr("Delete server \"%s\"?"), S(item->text(0))), mb::Confirmation, mb::Yes | mb::No) != mb::IdYes)
            return;
        const int32_t id = item->data(0, IdRole).toInt();
        MarkDeleted(WorkingCopy(id, AnyKind));
        const int index = ServerItemIndex(id);
        if (index >= 0) CServer->removeItem(index);
        if (CServer->isEnabled() && CServer->count() == 0) {
            CServer->addItem(TrQ("No servers available"));
            CServer->setEnabled(false);
        }
        // Nothing of the deleted server is left to store.
        fieldsPending_ = false;
        delete item;
    } else {
        FolderNode* folder = FolderOf(item);
        if (!folder) {
            ShowMessageBox("Folder not found", mb::ErrorBox, mb::Ok);
            return;
        }
        folder->DropSubtree(true);
        fieldsPending_ = false;
        delete item;
    }
    SetModified(true);
}

void ConfigWindow::ShowPopup(const QPoint& pos)
{
    QTreeWidgetItem* item = TreeServers->itemAt(pos);
    if (!item) return;
    TreeServers->setCurrentItem(item);
    if (TreeServers->currentItem() != item) return;
    if (fieldsPending_ && !StoreServerFields()) return;
    EnableServerControls(Level(item));
    PopupServer->popup(TreeServers->viewport()->mapToGlobal(pos));
}

// --- committing and closing ---

bool ConfigWindow::SaveAll()
{
    if (!OptionsAcceptable()) return false;
    // The option part first. What it changes is put back when the file cannot be written, so that
    // the store agrees with the file and the window keeps every edit.
    const Settings::SettingsSnapshot oldSettings = cfg_.SnapshotSettings();
    const std::string oldMasterPassword = cfg_.MasterPassword;
    const bool oldEncrypted = cfg_.LoginsEncrypted, oldLocked = cfg_.LoginsLocked;
    const bool oldUseAppData = cfg_.UseAppData();
    const std::string oldConfigDir = cfg_.CustomConfigDir();
    auto restoreOptions = [&] {
        cfg_.RestoreSettings(oldSettings);
        cfg_.MasterPassword = oldMasterPassword;
        cfg_.LoginsEncrypted = oldEncrypted;
        cfg_.LoginsLocked = oldLocked;
        try {
            if (cfg_.UseAppData() != oldUseAppData) cfg_.SetUseAppData(oldUseAppData);
            if (cfg_.CustomConfigDir() != oldConfigDir) cfg_.SetConfigDir(oldConfigDir);
        } catch (const Error&) {
            // The registry refused the choice just now as well; nothing was changed there.
        }
    };
    try {
        SaveOptions();
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        restoreOptions();
        return false;
    }

    // Each copy takes its record's place; the records it replaces are kept until the file is
    // written, so a failed write can put them back. The list is sorted once at the end rather than
    // after every record (no upload runs while this modal window is open, so nothing else reads it).
    FolderNodeList& live = cfg_.Servers();
    std::vector<std::pair<int32_t, std::unique_ptr<FolderNode>>> previous;
    previous.reserve(static_cast<size_t>(workingCopies_.Count()));
    for (const auto& item : workingCopies_) {
        const auto& copy = static_cast<const ServerRecord&>(*item);
        std::unique_ptr<FolderNode> old;
        if (ServerRecord* record = cfg_.FindById(copy.ID)) old = live.Remove(record);
        previous.emplace_back(copy.ID, std::move(old));
        live.Add(CloneServer(copy.Protocol, copy));
    }
    live.SortServers();
    bool saved = false;
    try {
        saved = cfg_.SaveConfig();
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
    if (!saved) {
        for (auto& [id, old] : previous) {
            live.Remove(cfg_.FindById(id));  // the committed copy, freed here
            if (old) live.Add(std::move(old));
        }
        live.SortServers();
        restoreOptions();
        return false;
    }
    passwordChanged_ = false;
    passwordSet_ = cfg_.LoginsEncrypted;
    workingCopies_.Clear();
    fieldsPending_ = false;
    SetModified(false);
    return true;
}

void ConfigWindow::BApplyClick()
{
    if (fieldsPending_ && !StoreServerFields()) return;
    SaveAll();
}

void ConfigWindow::BSaveClick()
{
    if (fieldsPending_ && !StoreServerFields()) return;
    if (!SaveAll()) return;
    accept();
}

void ConfigWindow::BCancelClick()
{
    fieldsPending_ = false;
    SetModified(false);
    reject();
}

bool ConfigWindow::FormCloseQuery()
{
    if (fieldsPending_ && !StoreServerFields()) return false;
    if (!modified_) return true;
    switch (ShowMessageBox(Tr("Do you want to save your changes?"), mb::Confirmation, mb::Yes | mb::No | mb::Cancel)) {
    case mb::IdYes: return SaveAll();
    case mb::IdNo: return true;
    default: return false;
    }
}

void ConfigWindow::reject()
{
    if (tree_->Editing()) return;  // Escape ends the edit only
    if (!FormCloseQuery()) return;
    QDialog::reject();
}

void ConfigWindow::done(int result)
{
    test_.reset();
    formLog_.reset();
    logTimer_->stop();
    SaveWindowPosition(cfg_, *this, "Options");
    QDialog::done(result);
}

// --- connection test and preview ---

bool ConfigWindow::TestRunning() const { return test_ != nullptr; }

void ConfigWindow::BTestClick()
{
    if (test_) return;
    BTest->setEnabled(false);
    const int kind = CServerKind->currentIndex();
    std::unique_ptr<ServerRecord> record = CreateServer(kind);
    record->Description = "(testing)";
    if (auto* login = dynamic_cast<ServerWithLogin*>(record.get())) {
        int32_t port = 0;
        if (!ParseInt(FieldValue(*EPort), port)) {
            ShowMessageBox(Format1(Tr("An error occurred: \r\n%s"), "\"" + FieldValue(*EPort) + "\" is not a valid integer value."),
                           mb::ErrorBox, mb::Ok);
            ReportTest(ConnectResult::Failed);
            return;
        }
        login->Hostname = S(EHost->text().trimmed());
        login->Port = port;
        login->Username = S(EditUser->text());
        login->Password = S(EditPass->text());
        if (auto* ftp = dynamic_cast<FtpServer*>(login)) {
            ftp->UsePassiveMode = ChPassive->isChecked();
            ftp->UseTLS = static_cast<uint8_t>(CUseTLS->currentIndex());
            // The proxy as the proxy options hold it.
            const ProxyOptionsDialog& proxy = *formProxyOptions_;
            int32_t proxyPort = 0;
            if (!proxy.EProxyPort->text().trimmed().isEmpty() && ParseInt(S(proxy.EProxyPort->text().trimmed()), proxyPort))
                ftp->ProxyPort = proxyPort;
            ftp->ProxyHost = S(proxy.EProxyHostname->text());
            ftp->ProxyType = static_cast<uint8_t>(std::max(0, proxy.CProxyType->currentIndex()));
            ftp->ProxyUsername = S(proxy.EProxyUsername->text());
            ftp->ProxyPassword = S(proxy.EProxyPassword->text());
        }
    }
    formLog_ = std::make_unique<ConnectionLogDialog>(this);
    formLog_->show();
    test_ = std::make_unique<ConnectionCheck>(dispatcher_, std::move(record),
                                              ConnectionTestPlaces{cfg_.TempDir, cfg_.ConfigDir(), cfg_.ProgramDir});
    // Reported from the window's own queue, once the test has let go of its handler.
    test_->OnDone = [this](int result, const std::string& error) {
        QMetaObject::invokeMethod(this, [this, result, error] { FinishTest(result, error); }, Qt::QueuedConnection);
    };
    test_->Start();
    logTimer_->start();
}

void ConfigWindow::CopyTestLog()
{
    if (test_ && formLog_) formLog_->ShowLines(test_->Lines().Snapshot());
}

void ConfigWindow::FinishTest(int result, const std::string& error)
{
    if (!test_) return;  // ended with the window: nobody waits for a report
    logTimer_->stop();
    CopyTestLog();
    test_.reset();
    if (!error.empty()) ShowMessageBox(Format1(Tr("An error occurred: \r\n%s"), error), mb::ErrorBox, mb::Ok);
    ReportTest(result);
}

void ConfigWindow::ReportTest(int result)
{
    switch (result) {
    case ConnectResult::Connected:
        ShowMessageBox(Tr("Login successful; your login information appears to be correct!"), mb::Information, mb::Ok);
        break;
    case ConnectResult::Unreachable:
        ShowMessageBox(Tr("Connection to server failed! Please check the hostname and port you entered."), mb::ErrorBox,
                       mb::Ok);
        EHost->setFocus();
        break;
    case ConnectResult::LoginRefused:
        ShowMessageBox(Tr("Login failed! Please check the login information you entered."), mb::ErrorBox, mb::Ok);
        EditUser->setFocus();
        break;
    default:
        ShowMessageBox(Tr("Could not connect to server! Please check the settings you entered."), mb::ErrorBox, mb::Ok);
        EditUser->setFocus();
        break;
    }
    formLog_.reset();
    BTest->setEnabled(currentServerId_ >= 0);
}

void ConfigWindow::BTestUrlClick()
{
    if (!formSuccess_) {
        formSuccess_ = new ResultsWindow(cfg_, this);
        formSuccess_->setWindowFlags(Qt::Window);
        formSuccess_->setWindowIcon(windowIcon());
    }
    previewEntries_.clear();
    auto file = std::make_unique<QueueEntry>();
    file->FileName = file->RemoteName = "exampleFile.exe";
    file->Status = FileStatus::Done;
    auto picture = std::make_unique<QueueEntry>();
    picture->FileName = picture->RemoteName = "examplePicture.jpg";
    picture->Status = FileStatus::Done;
    picture->ThumbState = ThumbStates::Uploaded;
    picture->ThumbRemoteName = "examplePicture_thumb.jpg";
    previewEntries_.push_back(std::move(file));
    previewEntries_.push_back(std::move(picture));

    UploadOutcome preview;
    preview.Entries = &previewEntries_;
    preview.Context = UrlContext{FieldValue(*EditURL), S(EHost->text().trimmed()), S(EditUser->text()),
                                 S(EditDefaultDir->text()) + "/exampleDirectory"};
    preview.Renamed = {{"exampleFile.exe", "exampleFile_003.exe"}};
    preview.Style = std::max(0, CDefaultTag->currentIndex());
    preview.Preview = true;
    formSuccess_->Open(preview);
}

// --- opening ---

bool OpenConfiguration(Settings& cfg, QWidget* parent, ConfigPage page, ConfigWindow::InputBoxFunction inputBox,
                       std::function<void()> checkForUpdates)
{
    const std::string dir = cfg.ConfigDir();
    const std::string file = dir + "config.xml";
    struct stat st {};
    // Saving replaces the file, so a directory we cannot write counts as much as the file's own
    // read-only mode (which root would otherwise write through).
    if (stat(file.c_str(), &st) == 0 &&
        ((st.st_mode & 0222) == 0 || access(file.c_str(), W_OK) != 0 || access(dir.c_str(), W_OK) != 0)) {
        ShowMessageBox(Format1(Tr("The configuration file (located in %s) is not writable. Please check your "
                                  "installation or ask your system administrator for help."),
                               dir),
                       mb::ErrorBox, mb::Ok);
        return false;
    }
    if (cfg.LoginsLocked &&
        ShowMessageBox(Tr("You have not entered your master password.\r\n\r\nIf your edit your configuration now, you will "
                       "lose all usernames and passwords and encryption will be disabled until you create a new master "
                       "password!\r\n\r\nTo enter your master password, use the option \"Load encrypted settings\" "
                       "from the \"Tools\" menu."),
                       mb::Warning, mb::Ok | mb::Cancel) == mb::IdCancel)
        return false;
    ConfigWindow window(cfg, parent, std::move(inputBox));
    window.SetUpdateCheck(std::move(checkForUpdates));
    window.PageCfg->setCurrentWidget(page == ConfigPage::Servers ? window.TabServers : window.TabGeneral);
    if (page == ConfigPage::Servers) window.TreeServers->setFocus();
    window.exec();
    return true;
}

}  // namespace cobaltern
