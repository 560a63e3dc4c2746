/*
 * Lets the user tick servers and write them to an export file. The constructor lists the
 * exportable servers with their ids. BOKClick settles the login choice, collects the ticked ids,
 * copies those records, asks for a path, writes the file and can then show it. ChooseTargetFile
 * and ShowTargetFile can replace the file chooser and the show step. ShowInFileManager asks the
 * desktop over D-Bus and falls back to opening the folder.
 */
#include "gui/dialogs/ExportServersDialog.h"

#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerExport.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/ShellOpen.h"
#include "gui/platform/WindowPositions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace cobaltern {

namespace {
// Opens the folder holding the file, with the path made absolute. A ShellOpen error becomes an
// error box, since the D-Bus callback has no caller to report to.
void OpenFolderOf(const std::string& path)
{
    try {
        ShellOpen(QFileInfo(Q(path)).absolutePath().toStdString());
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}
}  // namespace

ExportServersDialog::ExportServersDialog(Settings& cfg, QWidget* parent) : QDialog(parent), cfg_(cfg)
{
    setWindowTitle(TrQ("Export Servers"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    GServers = new QGroupBox(TrQ("Select servers"), this);
    auto* group = new QVBoxLayout(GServers);
    CheckServers = new QListWidget(GServers);
    CheckServers->setAccessibleName(TrQ("Select servers"));
    for (const ServerRecord* server : ExportableServers(cfg_)) {
        auto* item = new QListWidgetItem(Q(server->Description), CheckServers);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        // The record's id, not the row, names the server, so BOKClick does not depend on the
        // list's order.
        item->setData(Qt::UserRole, server->ID);
    }
    group->addWidget(CheckServers);
    layout->addWidget(GServers, 1);

    CIncludeUserPass = new QCheckBox(TrQ("Include usernames and passwords"), this);
    LClearLogins = new QLabel(TrQ("The file will hold the usernames and passwords in clear text: anyone who can "
                                  "read it can use your logins. Keep it safe and delete it when it is no longer "
                                  "needed."),
                              this);
    LClearLogins->setWordWrap(true);
    // Hidden until the login box is ticked; the toggled connection below keeps the two in step.
    LClearLogins->setVisible(false);
    COpenFolder = new QCheckBox(TrQ("Open target folder after export"), this);
    layout->addWidget(CIncludeUserPass);
    layout->addWidget(LClearLogins);
    layout->addWidget(COpenFolder);
    connect(CIncludeUserPass, &QCheckBox::toggled, LClearLogins, &QLabel::setVisible);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BOK = new QPushButton(TrQ("OK"), this);
    BCancel = new QPushButton(TrQ("Cancel"), this);
    BOK->setDefault(true);
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);
    layout->addLayout(buttons);
    connect(BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(380, 420);
    RestoreWindowPosition(cfg_, *this, "Export");
}

ExportServersDialog::~ExportServersDialog() { SaveWindowPosition(cfg_, *this, "Export"); }

void ExportServersDialog::BOKClick()
{
    // No answer means the user backed out, and the window stays open. Whether logins are written
    // follows this answer, not the checkbox directly.
    const std::optional<bool> includeLogins = ConfirmExportLogins(cfg_, CIncludeUserPass->isChecked());
    if (!includeLogins) return;
    std::vector<int32_t> ids;
    for (int i = 0; i < CheckServers->count(); ++i)
        if (CheckServers->item(i)->checkState() == Qt::Checked)
            ids.push_back(CheckServers->item(i)->data(Qt::UserRole).toInt());
    // Records are copied before writing. When there are no copies the user is told, and no file is
    // asked for.
    std::unique_ptr<FolderNodeList> copies = ExportCopies(cfg_, ids);
    if (copies->Count() == 0) {
        ShowMessageBox(Tr(NoServersSelectedText), mb::Information, mb::Ok);
        return;
    }
    // A set ChooseTargetFile takes the place of the save dialog; no path means cancelled, and the
    // window stays open.
    const std::optional<std::string> path = ChooseTargetFile ? ChooseTargetFile() : AskTargetFile();
    if (!path) return;
    try {
        // A write failure keeps the window open, so another path can be tried.
        WriteExportFile(cfg_, *copies, *includeLogins, *path);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        return;
    }
    // Uses ShowTargetFile when set, else ShowInFileManager, and passes it the written path.
    if (COpenFolder->isChecked()) (ShowTargetFile ? ShowTargetFile : ShowInFileManager)(*path);
    accept();
}

std::optional<std::string> ExportServersDialog::AskTargetFile()
{
    QFileDialog dialog(this, TrQ("Save Exported File As"), QDir::homePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    // The save dialog does not ask before replacing an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters({TrQ("XML files (*.xml)"), TrQ("All files (*)")});
    // A cancelled dialog, or one accepted with nothing selected, gives no path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void ShowInFileManager(const std::string& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, the file's folder is opened at once.
    if (!bus.isConnected()) {
        OpenFolderOf(path);
        return;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs and a startup id, here empty.
    call << QStringList {QUrl::fromLocalFile(Q(path)).toString(QUrl::FullyEncoded)} << QString();
    // The window that asked may be gone when the answer comes: the application keeps the watcher.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* answer) {
        if (answer->isError()) OpenFolderOf(path);
        // deleteLater, because the watcher is still inside its finished signal.
        answer->deleteLater();
    });
}

}  // namespace cobaltern
