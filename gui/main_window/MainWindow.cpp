/*
 * Builds the main upload window: a queue panel, a server and directory group, the Start/Stop
 * buttons, a three-panel status bar and the File, Tools and Help menus. The constructor builds the
 * widgets first, then loads the settings, queues command-line paths and applies a server argument.
 * The first show defers FormPaint, which either starts the upload or runs the update check and
 * welcome question. FillServerBox and CServerChange keep both combo boxes in step with the
 * settings' current server id. RetranslateWindow resets every visible text after a language
 * switch, and log lines collect in log_, saved at the end of construction and of destruction.
 */
#include "gui/main_window/MainWindow.h"

#include "core/history/UploadHistory.h"
#include "core/i18n/Translation.h"
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Text.h"
#include "core/queue/CommandLine.h"
#include "core/queue/QueueBuilder.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/ConfigWindow.h"
#include "gui/dialogs/AboutDialog.h"
#include "gui/dialogs/ExportServersDialog.h"
#include "gui/dialogs/ImportServersDialog.h"
#include "gui/dialogs/MasterPasswordDialog.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/dialogs/ThumbnailProgressDialog.h"
#include "gui/dialogs/UploadQuestionDialog.h"
#include "gui/history_window/HistoryWindow.h"
#include "gui/main_window/LanguageMenu.h"
#include "gui/main_window/QueuePanel.h"
#include "gui/main_window/UploadNotifier.h"
#include "gui/platform/Accessibility.h"
#include "gui/platform/Clipboard.h"
#include "gui/platform/Icons.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/ShellOpen.h"
#include "gui/platform/WebAddresses.h"
#include "gui/platform/WindowPositions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace cobaltern {

namespace {

// Reports a failure to open the address in a box, so no exception leaves the menu slot.
void OpenAddress(const char* address)
{
    try {
        ShellOpen(address);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

// "/" followed by the root directory, ending in "/".
QString RootDirLabel(const std::string& rootDir)
{
    // Adds a leading and a trailing slash where missing: "pub" gives "/pub/", "/pub/" stays, and
    // an empty root gives "/".
    std::string label = !rootDir.empty() && rootDir[0] == '/' ? rootDir : "/" + rootDir;
    if (label.back() != '/') label += '/';
    return Q(label);
}

// Marked for translation only; Tr translates it at the point of use, in the language current then.
constexpr const char* WelcomeQuestion = TrNoop(
    "Welcome to Cobaltern!\r\n\r\n\r\nYou will need to add a server before you can upload any files. Would you like "
    "to open the server management window now?");
constexpr const char* DebugWarning = TrNoop(
    "This option may pose a security risk and should not be enabled unless it is required for debugging.");

}  // namespace

const char* MainWindow::Version() { return Settings::VersionText(); }

MainWindow::MainWindow(Setup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup))
{
    BuildWindow();

    setWindowIcon(ProgramIcon());

    // These two lines are logged whatever the Log setting holds, since the settings are not loaded
    // yet.
    log_.Append(std::string("# Cobaltern v") + Version());
    log_.Append("# Language: " + translation::CurrentLanguage());

    // closeEvent opens PendingInstaller only when it is not empty.
    PendingInstaller.clear();
    setWindowTitle(QStringLiteral("Cobaltern ") + QString::fromLatin1(Version()));

    // The widgets already exist, so a language change while loading can retranslate them.
    LoadSettings();

    // LogOn reads the loaded settings; it is false while cfg_ is still null.
    if (LogOn()) {
        log_.Append("# Command: " + CommandLineText(setup_.Arguments));
        log_.Append(cfg_->ContextMenuRegistered ? "# DLL is registered" : "# DLL is not registered");
    }

    // The order is fixed: index 1 is used for servers and index 2 for folders in the two combo
    // boxes.
    ImageServers = {windowIcon(), ServerIcon(), FolderIcon()};
    if (LogOn()) log_.Append("# Extracted " + std::to_string(ImageServers.size()) + " icons.");

    RestoreWindowPosition(*cfg_, *this, "Main");

    // Locked logins reveal the menu item that reloads the settings with the master password.
    if (cfg_->Master().LoginsLocked) {
        if (LogOn()) log_.Append("# Master password missing.");
        MenuLoadEncryptedSeparator->setVisible(true);
        MenuLoadEncrypted->setVisible(true);
    }

    FillServerBox();
    languageMenu_->Rebuild();

    // showEvent schedules FormPaint only while this flag is set, so it runs once.
    firstPaintPending_ = true;
    autoStart_ = false;

    const CommandLine commandLine = ParseCommandLine(setup_.Arguments);
    for (const std::string& path : commandLine.Paths) GroupQueue->AddPathToQueue(path, 0);

    // Programmatic index changes do not emit activated, so the current server id and the directory
    // box are brought into line here explicitly.
    CServerChange();

    // The argument may set autoStart_ or autoSort_ and the target directory.
    if (commandLine.ServerArgument) ApplyServerArgument(*commandLine.ServerArgument);
    // Without paths the server argument only chooses the server: there is nothing to upload.
    if (commandLine.Paths.empty()) autoStart_ = false;

    if (autoSort_) log_.Append("# Auto-sort enabled.");
    if (autoStart_ && LogOn()) log_.Append("# Auto-starting upload.");
    log_.Append("# ------------------------------");
    cfg_->Log().Save(log_);
}

// The settings store and config.xml, then the stored language where it differs from the system's.
void MainWindow::LoadSettings()
{
    cfg_ = std::make_unique<Settings>(setup_.ConfigDir);
    // A prompt passed in Setup replaces the master-password dialog.
    if (setup_.AskMasterPassword)
        cfg_->Master().OnAsk = setup_.AskMasterPassword;
    else
        cfg_->Master().OnAsk = [this](const std::string& shownText) { return AskMasterPassword(this, shownText); };
    try {
        cfg_->LoadConfig(false);
    } catch (const Error& e) {
        // An unreadable file: the defaults stay and the start goes on.
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
    log_.Append(LogOn() ? "# Finished loading CFG." : "# LOGGING DISABLED.");

    // SwitchAtStart decides from the stored and the current language whether a switch is needed.
    const std::string language = cfg_->Get(setting::Language);
    if (translation::SwitchAtStart(language, translation::CurrentLanguage())) {
        if (LogOn()) log_.Append("# Changing language to " + language);
        translation::UseLanguage(language);
        FollowLanguageInQt();
        RetranslateWindow();
    }
}

MainWindow::~MainWindow()
{
    // The worker's last lines belong in the log: it ends before the log is closed and written.
    worker_.reset();
    log_.Append("");
    log_.Append("# EOF");
    cfg_->Log().Save(log_);
    // The grid reads the queue; it goes before the queue does.
    delete std::exchange(GroupQueue, nullptr);
}

// --- the window's controls ---

void MainWindow::BuildWindow()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(8);
    // The stretch factor gives the queue panel all extra height.
    layout->addWidget(BuildQueuePanel(central), 1);
    layout->addWidget(BuildServerGroup(central));
    layout->addLayout(BuildButtons(central));
    setCentralWidget(central);

    BuildStatusBar();

    TimerETA = new QTimer(this);
    // Ticks once a second while running; the timer is started and stopped outside this method.
    TimerETA->setInterval(1000);
    connect(TimerETA, &QTimer::timeout, this, [this] { TimerETATimer(); });

    BuildMenus();
    BindDialogKeys();
    // activated fires only on a choice by the user, not on setCurrentIndex in FillServerBox.
    connect(CServer, &QComboBox::activated, this, [this] { CServerChange(); });

    resize(560, 500);
    // The widgets are created without text; this sets every caption.
    RetranslateWindow();
}

QWidget* MainWindow::BuildQueuePanel(QWidget* central)
{
    QueuePanel::Hooks hooks;
    // The hooks let the panel ask for the upload state, set the status text and write log lines
    // without knowing this window.
    hooks.UploadRunning = [this] { return UploadRunning(); };
    hooks.ShowStatusText = [this](const std::string& text) { ShowStatusText(text); };
    hooks.Log = [this](const std::string& line) {
        // Panel lines reach the log only when the Log setting is on.
        if (LogOn()) log_.Append(line);
    };
    GroupQueue = new QueuePanel(queue_, std::move(hooks), central);
    GroupQueue->TakeDropsOn(*this);
    return GroupQueue;
}

// "Start Upload" and, in its place while an upload runs, "Stop Upload", at the bottom right.
QLayout* MainWindow::BuildButtons(QWidget* central)
{
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    BUpload = new QPushButton(central);
    BUpload->setFixedWidth(150);
    // The default button is what Enter clicks through the shortcuts in BindDialogKeys.
    BUpload->setDefault(true);
    BStop = new QPushButton(central);
    BStop->setFixedWidth(150);
    // Only one of the two buttons is visible at a time; Start shows first.
    BStop->hide();
    buttons->addWidget(BUpload);
    buttons->addWidget(BStop);
    connect(BUpload, &QPushButton::clicked, this, [this] { BUploadClick(); });
    connect(BStop, &QPushButton::clicked, this, [this] { BStopClick(); });
    return buttons;
}

// As in a dialog, Enter anywhere in the window presses the default button and Escape the cancel
// button, whichever of the two is showing; the menu bar keeps both keys while it has the keyboard.
void MainWindow::BindDialogKeys()
{
    QList<QShortcut*> dialogKeys;
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                   QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)}) {
        // Three keys click Start: Return, Enter and keypad Enter.
        dialogKeys.append(new QShortcut(key, this));
        connect(dialogKeys.back(), &QShortcut::activated, this, [this] {
            if (BUpload->isVisible() && BUpload->isEnabled()) BUpload->click();
        });
    }
    dialogKeys.append(new QShortcut(QKeySequence(Qt::Key_Escape), this));
    connect(dialogKeys.back(), &QShortcut::activated, this, [this] {
        if (BStop->isVisible() && BStop->isEnabled()) BStop->click();
    });
    // The QPointer turns null if the menu bar is deleted, and the check below then leaves the keys
    // enabled.
    const QPointer<QMenuBar> bar = menuBar();
    for (QShortcut* key : dialogKeys)
        connect(qApp, &QApplication::focusChanged, key, [key, bar](QWidget*, QWidget* now) {
            // Disables the keys while the menu bar holds the focus, so Enter and Escape act in the
            // menu: focus on the bar gives false, and anywhere else gives true.
            key->setEnabled(!bar || now != bar);
        });
}

QWidget* MainWindow::BuildServerGroup(QWidget* central)
{
    // Kept as a member so RetranslateWindow can set its title.
    auto* serverGroup = serverGroup_ = new QGroupBox(central);
    auto* serverLayout = new QHBoxLayout(serverGroup);
    serverLayout->setSpacing(6);
    // The boxes' labels name them for a screen reader too (on Linux a combo box's own name is
    // its value).
    auto* serverLabel = serverLabel_ = new QLabel(serverGroup);
    serverLayout->addWidget(serverLabel);
    CServer = new QComboBox(serverGroup);
    serverLabel->setBuddy(CServer);
    CServer->setFixedWidth(150);
    CServer->setIconSize(QSize(16, 16));
    serverLayout->addWidget(CServer);
    auto* directoryLabel = directoryLabel_ = new QLabel(serverGroup);
    serverLayout->addWidget(directoryLabel);

    PRootDir = new QWidget(serverGroup);
    auto* rootLayout = new QHBoxLayout(PRootDir);
    rootLayout->setContentsMargins(4, 0, 0, 0);
    LRootDir = new QLabel(QStringLiteral("/"), PRootDir);
    // Plain text keeps a root directory containing '<' from being read as markup.
    LRootDir->setTextFormat(Qt::PlainText);
    rootLayout->addWidget(LRootDir);
    serverLayout->addWidget(PRootDir);

    CSubdir = new QComboBox(serverGroup);
    CSubdir->setEditable(true);
    directoryLabel->setBuddy(CSubdir);
    // NoInsert keeps a typed directory from being added to the list.
    CSubdir->setInsertPolicy(QComboBox::NoInsert);
    CSubdir->setIconSize(QSize(16, 16));
    CSubdir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box keeps room for at least 12 characters even when the group is narrow.
    CSubdir->setMinimumContentsLength(12);
    serverLayout->addWidget(CSubdir, 1);
    return serverGroup;
}

void MainWindow::BuildStatusBar()
{
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(this);
        StatusPanels[i]->setTextFormat(Qt::PlainText);
        StatusPanels[i]->setContentsMargins(4, 0, 4, 0);
    }
    StatusPanels[0]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A minimum width of 1 lets a long status text be clipped instead of widening the window.
    StatusPanels[0]->setMinimumWidth(1);
    statusBar()->addWidget(StatusPanels[0], 1);
    for (int i = 1; i < 3; ++i) {
        StatusPanels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // At least the designed 100 pixels, and as wide as the text: speeds at LAN rates need more.
        StatusPanels[i]->setMinimumWidth(100);
        // Permanent widgets sit on the right and are not covered by temporary messages.
        statusBar()->addPermanentWidget(StatusPanels[i]);
    }
}

void MainWindow::BuildMenus()
{
    // Titles and texts stay empty here; RetranslateWindow sets them.
    QMenu* file = fileMenu_ = menuBar()->addMenu(QString());
    MenuAddFiles = file->addAction(QString(), this, [this] { MenuAddFilesClick(); });
    MenuAddFiles->setShortcut(QKeySequence::Open);
    MenuHistory = file->addAction(QString(), this, [this] { MenuHistoryClick(); });
    file->addSeparator();
    MenuExit = file->addAction(QString(), this, [this] { close(); });
    MenuExit->setShortcut(QKeySequence::Quit);

    MenuTools = menuBar()->addMenu(QString());
    MenuLanguage = MenuTools->addMenu(QString());
    languageMenu_ = new LanguageMenu(*MenuLanguage, [this](const std::string& language) { SelectLanguage(language); });
    QMenu* transfer = transferMenu_ = MenuTools->addMenu(QString());
    transferTypes_ = new QActionGroup(this);
    transferTypes_->setExclusive(true);
    const std::pair<QAction**, TransferTypeSetting> transferItems[] = {{&MenuTransferAscii, TransferTypeSetting::Ascii},
                                                                       {&MenuTransferBinary, TransferTypeSetting::Binary},
                                                                       {&MenuTransferAuto, TransferTypeSetting::Auto}};
    for (const auto& [action, value] : transferItems) {
        *action = transfer->addAction(QString(), this, [this, value = value] { TransferTypeClick(value); });
        (*action)->setCheckable(true);
        transferTypes_->addAction(*action);
    }
    MenuTools->addSeparator();
    // This literal text is replaced by the translated one in RetranslateWindow.
    MenuExport = MenuTools->addAction(QStringLiteral("Export servers..."), this, [this] { MenuExportClick(); });
    MenuImport = MenuTools->addAction(QStringLiteral("Import servers..."), this, [this] { MenuImportClick(); });
    MenuTools->addSeparator();
    // The configuration window; the server box shows what it committed.
    const auto configure = [this](ConfigPage page) {
        // The server box is refilled only when OpenConfiguration returns true.
        if (OpenConfiguration(*cfg_, this, page, setup_.InputBox, ManualUpdateCheck)) FillServerBox();
    };
    MenuOptions = MenuTools->addAction(QString(), this, [configure] { configure(ConfigPage::General); });
    MenuManageServers = MenuTools->addAction(QString(), this, [configure] { configure(ConfigPage::Servers); });
    // Hidden until the constructor finds the logins locked, and hidden again once
    // MenuLoadEncryptedClick unlocks them.
    MenuLoadEncryptedSeparator = MenuTools->addSeparator();
    MenuLoadEncryptedSeparator->setVisible(false);
    MenuLoadEncrypted = MenuTools->addAction(QString(), this, [this] { MenuLoadEncryptedClick(); });
    MenuLoadEncrypted->setVisible(false);

    QMenu* help = helpMenu_ = menuBar()->addMenu(QString());
    MenuSupportForums = help->addAction(QString(), this, [] { OpenAddress(SupportForumsAddress); });
    MenuWebsite = help->addAction(QString(), this, [] { OpenAddress(WebsiteAddress); });
    help->addSeparator();
    MenuOpenTempDir = help->addAction(QString(), this, [this] { MenuOpenTempDirClick(); });
    MenuUploadDebugging = help->addAction(QString(), this, [this] { MenuUploadDebuggingClick(); });
    MenuUploadDebugging->setCheckable(true);
    help->addSeparator();
    MenuAbout = help->addAction(QString(), this, [this] { MenuAboutClick(); });
}

// Runs once when the window is built, after a language switch at load, and on each menu choice;
// every text set here must also be restored here.
void MainWindow::RetranslateWindow()
{
    BUpload->setText(TrQ("Start Upload"));
    BStop->setText(TrQ("Stop Upload"));
    GroupQueue->Retranslate();
    serverGroup_->setTitle(TrQ("Server Settings"));
    serverLabel_->setText(TrQ("Server:"));
    CServer->view()->setAccessibleName(TrQ("Servers"));
    directoryLabel_->setText(TrQ("Directory:"));
    PRootDir->setAccessibleName(TrQ("Root directory"));
    PRootDir->setToolTip(TrQ("This is the root directory from your server settings"));
    CSubdir->lineEdit()->setAccessibleName(TrQ("Directory"));
    CSubdir->view()->setAccessibleName(TrQ("Folders"));
    CSubdir->setToolTip(TrQ("Directory to upload to. Usually, you can leave this blank."));
    const char* const panelCaptions[] = {TrNoop("Status"), TrNoop("Time left"), TrNoop("Speed")};
    // The three captions follow StatusPanels' order: 0 Status, 1 Time left, 2 Speed.
    for (int i = 0; i < 3; ++i) SetPanelCaption(*StatusPanels[i], TrQ(panelCaptions[i]));
    statusBar()->setAccessibleName(TrQ("Status bar"));

    fileMenu_->setTitle(TrQ("&File"));
    MenuAddFiles->setText(TrQ("&Add files to queue"));
    MenuHistory->setText(TrQ("&History..."));
    MenuExit->setText(TrQ("E&xit"));
    MenuTools->setTitle(TrQ("&Tools"));
    MenuLanguage->setTitle(TrQ("Language"));
    transferMenu_->setTitle(TrQ("Set transfer type"));
    MenuTransferAscii->setText(TrQ("ASCII"));
    MenuTransferBinary->setText(TrQ("Binary"));
    MenuTransferAuto->setText(TrQ("Auto"));
    MenuExport->setText(TrQ("Export servers..."));
    MenuImport->setText(TrQ("Import servers..."));
    MenuOptions->setText(TrQ("&Options..."));
    MenuManageServers->setText(TrQ("Manage &servers..."));
    MenuLoadEncrypted->setText(TrQ("Load &encrypted settings"));
    helpMenu_->setTitle(TrQ("&Help"));
    MenuSupportForums->setText(TrQ("&Support Forums..."));
    MenuWebsite->setText(TrQ("Cobaltern &Website..."));
    MenuOpenTempDir->setText(TrQ("Open Temp Directory..."));
    MenuUploadDebugging->setText(TrQ("Enable Upload Debugging"));
    MenuAbout->setText(TrQ("&About Cobaltern"));

    // The designed minimum, or more where the texts of a language need it: nothing is clipped.
    setMinimumSize(QSize(400, 340).expandedTo(minimumSizeHint()));
}

void MainWindow::SelectLanguage(const std::string& language)
{
    // The language is stored in the settings in every case, and written to disk only below.
    cfg_->SetSetting(setting::Language, SettingValue(language));
    // While the logins are locked a save would have nothing right to write: the choice holds
    // for this run only.
    if (!cfg_->Master().LoginsLocked) {
        try {
            cfg_->SaveConfig();
        } catch (const Error& e) {
            ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        }
    }
    translation::UseLanguage(language);
    FollowLanguageInQt();
    RetranslateWindow();
    // Sets the status again so "Ready" or "No server selected!" appears in the new language.
    ShowStatusText("");
    // The About and results windows are kept hidden between uses: made again, they come up in
    // the new language.
    if (FormAbout && !FormAbout->isVisible()) {
        // FormAbout is a raw pointer and is deleted by hand, while the two unique_ptr windows are
        // reset. A window that is visible is kept and stays in the old language.
        delete FormAbout;
        FormAbout = nullptr;
    }
    if (formSuccess_ && !formSuccess_->isVisible()) formSuccess_.reset();
    if (formHistory_ && !formHistory_->isVisible()) formHistory_.reset();
}

void MainWindow::MenuHistoryClick()
{
    if (!formHistory_) {
        // Created without a parent as its own top-level window; the program icon is copied to it.
        formHistory_ = std::make_unique<HistoryWindow>(*cfg_);
        formHistory_->setWindowIcon(windowIcon());
    }
    // Each menu choice reloads the default history database.
    formHistory_->Open(UploadHistory::DefaultPath());
}

void MainWindow::MenuExportClick()
{
    ExportServersDialog window(*cfg_, this);
    window.exec();
}

void MainWindow::MenuImportClick()
{
    {
        // The inner scope destroys the dialog before the server box is refilled.
        ImportServersDialog window(*cfg_, this);
        window.exec();
    }
    FillServerBox();
}

void MainWindow::MenuAboutClick()
{
    // Created on first use and kept: it is modeless, like the Help menu that opens it.
    if (!FormAbout) FormAbout = new AboutDialog(this);
    FormAbout->show();
    FormAbout->raise();
    FormAbout->activateWindow();
}

// The cfg_ check makes this false before LoadSettings has created the settings.
bool MainWindow::LogOn() const { return cfg_ && cfg_->Get(setting::Log); }

bool MainWindow::UploadRunning() const { return uploadRunning_; }

bool MainWindow::UploadDebugging() const { return MenuUploadDebugging->isChecked(); }

std::string MainWindow::TargetDir() const { return CSubdir->currentText().toStdString(); }

// --- status, server and directory ---

void MainWindow::ShowStatusText(const std::string& text)
{
    // When no server is valid, this warning replaces any text passed in.
    if (!cfg_->Servers().Valid())
        StatusPanels[0]->setText(TrQ("No server selected!"));
    else
        StatusPanels[0]->setText(text.empty() ? TrQ("Ready") : Q(text));
}

void MainWindow::FillServerBox()
{
    CServer->clear();
    const FolderNodeList& servers = cfg_->Servers().List();
    if (servers.Count() > 0) {
        // With no valid current server, the stored default server becomes current.
        if (!cfg_->Servers().Valid()) cfg_->Servers().CurrentId = cfg_->Get(setting::DefaultServer);
        int selected = -1;
        for (const auto& item : servers) {
            const auto& server = static_cast<const ServerRecord&>(*item);
            if (server.Deleted) continue;
            // Deleted servers are skipped, and each item stores its server ID as data, read back
            // in CServerChange and SelectServerInBox.
            CServer->addItem(ImageServers.value(1), Q(server.Description), server.ID);
            if (server.ID == cfg_->Servers().CurrentId) selected = CServer->count() - 1;
        }
        // With no current server (-1), the first listed server is chosen. An id absent from the
        // box leaves selected at -1, so no server shows as chosen.
        if (cfg_->Servers().CurrentId == -1 && CServer->count() > 0) selected = 0;
        CServer->setCurrentIndex(selected);
    }

    // Ticks the transfer-type item matching the stored setting, which the exclusive group keeps to
    // one.
    const auto transferType = static_cast<TransferTypeSetting>(cfg_->Get(setting::TransferType));
    MenuTransferAscii->setChecked(transferType == TransferTypeSetting::Ascii);
    MenuTransferBinary->setChecked(transferType == TransferTypeSetting::Binary);
    MenuTransferAuto->setChecked(transferType == TransferTypeSetting::Auto);
}

void MainWindow::CServerChange()
{
    // A directory box still showing the old server's default is cleared, so the new server's
    // default replaces it. With old default "img", the text "img" is cleared, while a typed "mine"
    // is kept.
    if (cfg_->Servers().Valid() && TargetDir() == cfg_->Servers().Current().DefaultDir) CSubdir->setEditText(QString());
    if (CServer->currentIndex() >= 0) cfg_->Servers().CurrentId = CServer->currentData().toInt();
    if (cfg_->Servers().Valid()) {
        const ServerRecord& server = cfg_->Servers().Current();
        // Only servers with a login have folders and a root directory; for any other server the
        // directory box is disabled and the root label hidden.
        if (dynamic_cast<const ServerWithLogin*>(&server)) {
            const QString typed = CSubdir->currentText();
            std::vector<std::string> folders;
            CollectPaths(server, folders);
            // A stable sort in locale order keeps equal-comparing folders in the order
            // CollectPaths gave them.
            std::stable_sort(folders.begin(), folders.end(),
                             [](const std::string& a, const std::string& b) { return CompareLocale(a, b) < 0; });
            CSubdir->clear();
            for (const std::string& folder : folders) CSubdir->addItem(ImageServers.value(2), Q(folder));
            // No list item is selected; the edit text then shows the typed text or, when nothing
            // was typed, the server's default directory.
            CSubdir->setCurrentIndex(-1);
            CSubdir->setEditText(typed.isEmpty() ? Q(server.DefaultDir) : typed);
            LRootDir->setText(RootDirLabel(server.RootDir));
            PRootDir->show();
            CSubdir->setEnabled(true);
        } else {
            CSubdir->setEnabled(false);
            PRootDir->hide();
        }
    }
    ShowStatusText("");
}

// findData returns -1 for an unknown id, which leaves the box without a selection.
void MainWindow::SelectServerInBox(int32_t id) { CServer->setCurrentIndex(CServer->findData(id)); }

void MainWindow::ApplyServerArgument(const std::string& argument)
{
    if (LogOn()) log_.Append("# Server parameter: " + argument);
    const ServerArgumentParts parts = SplitServerArgument(argument);
    // Text that does not give a positive id is ignored without a message.
    const std::optional<int32_t> id = PositiveServerId(parts.IdText);
    if (!id) return;
    if (!cfg_->Servers().Valid(*id)) {
        ShowMessageBox(Format(Tr("Invalid parameter - server \"%s\" not found."), {parts.IdText}), mb::ErrorBox, mb::Ok);
        return;
    }
    SelectServerInBox(*id);
    CServerChange();
    // Auto-start is set here; the constructor clears it again when no paths were given.
    autoStart_ = true;
    const std::string defaultDir = cfg_->Servers().Current().DefaultDir;
    if (parts.Dir == "?_ask") {
        const std::string answer = AskInput(Tr("Target Directory"), Tr("Upload files to:"), defaultDir);
        // Cancelling the prompt returns the default too, so both an unchanged answer and a cancel
        // stop the auto-start.
        if (answer == defaultDir) autoStart_ = false;
        CSubdir->setEditText(Q(answer));
    } else if (parts.Dir == "?_auto") {
        // "?_auto" turns on sorting and leaves the directory box as it is.
        autoSort_ = true;
    } else if (!parts.Dir.empty()) {
        CSubdir->setEditText(Q(parts.Dir));
    }
}

std::string MainWindow::AskInput(const std::string& caption, const std::string& prompt, const std::string& text)
{
    if (setup_.InputBox) return setup_.InputBox(caption, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, Q(caption), Q(prompt), QLineEdit::Normal, Q(text), &ok);
    // A cancelled dialog returns the text passed in, unchanged.
    return ok ? answer.toStdString() : text;
}

// --- menus ---

void MainWindow::MenuAddFilesClick()
{
    std::vector<std::string> files;
    if (setup_.ChooseFiles) {
        // A file chooser passed in Setup replaces the file dialog; a cancelled dialog gives an
        // empty list.
        files = setup_.ChooseFiles();
    } else {
        for (const QString& f : QFileDialog::getOpenFileNames(this, TrQ("Select File(s) to upload")))
            files.push_back(f.toStdString());
    }
    GroupQueue->AddPaths(files);
}

void MainWindow::TransferTypeClick(TransferTypeSetting transferType)
{
    // Stored as the enum's integer value and saved at once; FillServerBox reads it back to tick
    // the item.
    cfg_->Set(setting::TransferType, static_cast<int32_t>(transferType));
    try {
        cfg_->SaveConfig();
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

void MainWindow::MenuLoadEncryptedClick()
{
    // Reading the file again sets the current server to the default one; the user's choice in
    // the server box is kept when the server is still there.
    const int32_t chosen = cfg_->Servers().CurrentId;
    try {
        // Errors are shown, and the server box is refilled with whatever settings were loaded.
        cfg_->LoadConfig(true);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
    // The earlier server stays current only when it is still valid after the reload.
    if (cfg_->Servers().Valid(chosen)) cfg_->Servers().CurrentId = chosen;
    FillServerBox();
    CServerChange();
    // The reload item stays visible while the logins are still locked.
    MenuLoadEncryptedSeparator->setVisible(cfg_->Master().LoginsLocked);
    MenuLoadEncrypted->setVisible(cfg_->Master().LoginsLocked);
}

void MainWindow::MenuOpenTempDirClick()
{
    try {
        ShellOpen(cfg_->TempDir);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

void MainWindow::MenuUploadDebuggingClick()
{
    // Qt has ticked or unticked the item already: a new tick must be confirmed.
    if (MenuUploadDebugging->isChecked() && ShowMessageBox(Tr(DebugWarning), mb::Warning, mb::Ok | mb::Cancel) != mb::IdOk)
        MenuUploadDebugging->setChecked(false);
}

// --- window events ---

void MainWindow::FormPaint()
{
    // Runs once, on the first call after the first show.
    if (!firstPaintPending_) return;
    firstPaintPending_ = false;
    if (autoStart_) {
        autoStart_ = false;
        // An auto-start skips both the update check and the welcome question.
        BUploadClick();
        if (cfg_->Get(setting::Minimize)) showMinimized();
        return;
    }
    if (cfg_->Get(setting::AutoUpdate)) RunUpdateCheck();
    // The welcome question appears only when no servers are configured; Yes opens the Servers
    // page.
    if (cfg_->Servers().Count() == 0 && ShowMessageBox(Tr(WelcomeQuestion), mb::Confirmation, mb::Yes | mb::No) == mb::IdYes)
        MenuManageServers->trigger();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (firstPaintPending_) {
        // The directory box gets the focus when the window first appears.
        CSubdir->setFocus();
        // A zero-delay timer runs FormPaint from the event loop, after the window has been shown.
        QTimer::singleShot(0, this, [this] { FormPaint(); });
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Clears the running flag as the window closes.
    uploadRunning_ = false;
    SaveWindowPosition(*cfg_, *this, "Main");
    if (!PendingInstaller.empty()) {
        try {
            // A pending installer is started as the window closes; a failure to start it is shown
            // in a box.
            ShellOpen(PendingInstaller);
        } catch (const Error& e) {
            ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        }
    }
    event->accept();
    // Closing the main window ends the program, whatever other windows are still open.
    QCoreApplication::quit();
}

}  // namespace cobaltern
