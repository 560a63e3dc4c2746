/*
 * Builds the Advanced options page and moves its state between the controls and the settings
 * store: Load fills the controls, InvalidField vets the custom directory, Store writes them back.
 * Eight check boxes are paired by index between StoredBoxes and BoxSettings, so both lists must
 * keep one order. The context-menu box stays outside that flow: a click installs or removes the
 * GNOME Files extension at once, falling back to an elevated cobaltern-cli run, and afterwards the
 * box is reset from what ContextMenuInstalled reports rather than from what was asked.
 */
#include "gui/config_window/AdvancedPage.h"

#include "core/context_menu/Registration.h"
#include "core/history/UploadHistory.h"
#include "core/platform/ConsoleProcess.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/Settings.h"
#include "gui/config_window/OptionControls.h"
#include "gui/widgets/ControlBuilders.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QProcess>

#include <unistd.h>

namespace cobaltern {

using namespace cfgwidgets;
using namespace optioncontrols;

namespace {

// Items of CoUseAppData.
constexpr int AppDataItem = 0, ProgramDirItem = 1, CustomDirItem = 2;

// The settings of the boxes StoredBoxes gives, in its order.
constexpr BoolKey BoxSettings[] = {setting::SimpleMenu, setting::Minimize, setting::AutoClose, setting::AutoCloseCopy,
                                   setting::KeepOpen, setting::RememberWindowPositions, setting::Log, setting::History};

}  // namespace

// The three groups are stacked in this order; the final stretch keeps them at the top when the
// page is taller than its contents.
AdvancedPage::AdvancedPage(Settings& cfg, QWidget* parent) : OptionPage(cfg, parent)
{
    auto* page = new QVBoxLayout(this);
    BuildContextMenuAndBehaviour(page);
    BuildLogging(page);
    BuildConfigurationPlace(page);
    page->addStretch(1);
}

void AdvancedPage::BuildContextMenuAndBehaviour(QVBoxLayout* page)
{
    auto* context = Group(TrNoop("Context Menu"), this, page);
    auto* contextLayout = new QVBoxLayout(context);
    ChContextShow = CheckBox(TrNoop("Add Cobaltern to the &context menu of GNOME Files"), context);
    ChContextSimple = CheckBox(TrNoop("Use si&mple context menu (no custom folders)"), context);
    contextLayout->addWidget(ChContextShow);
    contextLayout->addWidget(ChContextSimple);

    auto* behaviour = Group(TrNoop("Behaviour"), this, page);
    auto* behaviourLayout = new QVBoxLayout(behaviour);
    ChMinimize = CheckBox(TrNoop("M&inimize during upload from context menu"), behaviour);
    ChAutoClose = CheckBox(TrNoop("&Quit immediately after upload"), behaviour);
    ChAutoCloseCopy = CheckBox(TrNoop("... and c&opy all links to clipboard"), behaviour);
    ChKeepOpen = CheckBox(TrNoop("&Keep Cobaltern open after upload"), behaviour);
    ChRememberPositions = CheckBox(TrNoop("&Remember window positions"), behaviour);
    for (QCheckBox* box : {ChMinimize, ChAutoClose, ChAutoCloseCopy, ChKeepOpen, ChRememberPositions})
        behaviourLayout->addWidget(box);
    ChAutoCloseCopy->setContentsMargins(20, 0, 0, 0);

    // Connected to ChangeContextMenu rather than Changed, so the change happens on the click and
    // not on Store; clicked fires only for the user, so Load's setChecked installs or removes
    // nothing.
    connect(ChContextShow, &QCheckBox::clicked, this, [this] { ChangeContextMenu(); });
    for (QCheckBox* box : {ChContextSimple, ChMinimize, ChAutoClose, ChAutoCloseCopy, ChKeepOpen, ChRememberPositions})
        connect(box, &QCheckBox::clicked, this, &AdvancedPage::Changed);
    // toggled fires only when the state changes, so Load also sets the enabled state itself, for
    // the case where loading leaves the box as it was.
    connect(ChAutoClose, &QCheckBox::toggled, ChAutoCloseCopy, &QWidget::setEnabled);
}

void AdvancedPage::BuildLogging(QVBoxLayout* page)
{
    auto* logging = Group(TrNoop("Logging"), this, page);
    auto* loggingLayout = new QVBoxLayout(logging);
    ChLog = CheckBox(TrNoop("Create &log file"), logging);
    loggingLayout->addWidget(ChLog);
    auto* historyRow = new QHBoxLayout();
    ChHistory = CheckBox(TrNoop("Keep an upload &history"), logging);
    BClearHistory = Button(TrNoop("Cl&ear history"), logging);
    historyRow->addWidget(ChHistory);
    historyRow->addStretch(1);
    historyRow->addWidget(BClearHistory);
    loggingLayout->addLayout(historyRow);
    for (QCheckBox* box : {ChLog, ChHistory}) connect(box, &QCheckBox::clicked, this, &AdvancedPage::Changed);
    connect(BClearHistory, &QPushButton::clicked, this, [this] { ClearHistory(); });
}

void AdvancedPage::BuildConfigurationPlace(QVBoxLayout* page)
{
    auto* place = Group(TrNoop("Save Configuration Files To:"), this, page);
    auto* placeForm = Form(place);
    CoUseAppData = new QComboBox(place);
    CoUseAppData->addItems({TrQ("Use private application data directory (recommended)"),
                            TrQ("Use program files directory"), TrQ("Use custom directory:")});
    CoUseAppData->setAccessibleName(TrQ("Save Configuration Files To").remove(QLatin1Char(':')));
    placeForm->addRow(CoUseAppData);
    EConfigDir = new QLineEdit(place);
    BConfigDir = Button(TrNoop("&Browse..."), place);
    auto* dirRow = new QWidget(place);
    auto* dirLayout = new QHBoxLayout(dirRow);
    dirLayout->setContentsMargins(0, 0, 0, 0);
    dirLayout->addWidget(EConfigDir, 1);
    dirLayout->addWidget(BConfigDir);
    auto* dirLabel = new QLabel(TrQ("&Directory:"), place);
    dirLabel->setBuddy(EConfigDir);
    EConfigDir->setAccessibleName(SpokenName(TrNoop("&Directory:")));
    placeForm->addRow(dirLabel, dirRow);

    // activated fires only for the user's choice, not for setCurrentIndex in Load, which therefore
    // calls ShowConfigurationPlace itself.
    connect(CoUseAppData, &QComboBox::activated, this, [this] {
        ShowConfigurationPlace();
        Q_EMIT Changed();
    });
    // textEdited ignores setText, so Load does not mark the page changed;
    // BrowseConfigurationDirectory sets the text in code and emits Changed itself for that reason.
    connect(EConfigDir, &QLineEdit::textEdited, this, &AdvancedPage::Changed);
    connect(BConfigDir, &QPushButton::clicked, this, [this] { BrowseConfigurationDirectory(); });
}

// --- settings → controls → settings ---

AdvancedPage::StoredBoxList AdvancedPage::StoredBoxes() const
{
    // Fails the build if the returned list and BoxSettings ever differ in length.
    static_assert(std::tuple_size_v<StoredBoxList> == std::size(BoxSettings));
    return {ChContextSimple, ChMinimize, ChAutoClose, ChAutoCloseCopy, ChKeepOpen, ChRememberPositions, ChLog, ChHistory};
}

void AdvancedPage::Load()
{
    const auto boxes = StoredBoxes();
    // Box i takes the value of setting i, in StoredBoxes order.
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(cfg_.Get(BoxSettings[i]));
    ChAutoCloseCopy->setEnabled(ChAutoClose->isChecked());
    // Setting the box is not a click: nothing is registered or removed here.
    ChContextShow->setChecked(cfg_.ContextMenuRegistered);

    // Application data wins over a stored custom directory; with neither, the program directory is
    // chosen.
    if (cfg_.UseAppData()) {
        CoUseAppData->setCurrentIndex(AppDataItem);
    } else if (!cfg_.CustomConfigDir().empty()) {
        CoUseAppData->setCurrentIndex(CustomDirItem);
        EConfigDir->setText(Q(cfg_.CustomConfigDir()));
    } else {
        CoUseAppData->setCurrentIndex(ProgramDirItem);
    }
    ShowConfigurationPlace();
}

QWidget* AdvancedPage::InvalidField() const
{
    // A relative directory would name another place each time the program starts elsewhere.
    const QString dir = EConfigDir->text().trimmed();
    // The text is trimmed first and an empty custom directory passes: " cfg" is refused, "
    // /home/u/cfg " is accepted; the field is returned so the caller can point at it.
    if (CoUseAppData->currentIndex() == CustomDirItem && !dir.isEmpty() && !dir.startsWith(QLatin1Char('/'))) {
        ShowMessageBox(Tr("Please enter the configuration directory as a full path, beginning with \"/\"."),
                       mb::ErrorBox, mb::Ok);
        return EConfigDir;
    }
    return nullptr;
}

void AdvancedPage::Store() const
{
    const auto boxes = StoredBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) cfg_.Set(BoxSettings[i], boxes[i]->isChecked());

    // The file is written to the directory that results; the one in the old place stays.
    const int place = CoUseAppData->currentIndex();
    if (place == AppDataItem) {
        // SetUseAppData(true) is called only when the value changes; every other choice sets it to
        // false.
        if (!cfg_.UseAppData()) cfg_.SetUseAppData(true);
    } else {
        cfg_.SetUseAppData(false);
    }
    // SetConfigDir runs only when the stored directory would change: with the custom item and text
    // differing from the stored one, or with another item while a custom directory is still
    // stored, which clears it to the empty string (stored "/a", program directory chosen:
    // SetConfigDir("")).
    const std::string dir = place == CustomDirItem ? S(EConfigDir->text().trimmed()) : std::string();
    if (place == CustomDirItem ? dir != cfg_.CustomConfigDir() : !cfg_.CustomConfigDir().empty()) cfg_.SetConfigDir(dir);
}

// --- handlers ---

void AdvancedPage::ShowConfigurationPlace()
{
    const bool custom = CoUseAppData->currentIndex() == CustomDirItem;
    EConfigDir->setEnabled(custom);
    BConfigDir->setEnabled(custom);
}

void AdvancedPage::BrowseConfigurationDirectory()
{
    // The dialog opens at the current text; cancelling returns an empty string and leaves the
    // field and the changed state alone.
    const QString dir = QFileDialog::getExistingDirectory(window(), TrQ("Configuration directory"), EConfigDir->text());
    if (dir.isEmpty()) return;
    EConfigDir->setText(dir);
    Q_EMIT Changed();
}

void AdvancedPage::ClearHistory()
{
    // Only an explicit Yes clears the history; closing the box counts as No.
    if (ShowMessageBox(Tr("Delete every entry of the upload history? This cannot be undone."), mb::Confirmation,
                       mb::Yes | mb::No) != mb::IdYes)
        return;
    try {
        // A history object is opened only for this call on the default path; only HistoryError is
        // caught, so other exceptions leave this handler.
        UploadHistory(UploadHistory::DefaultPath()).Clear();
        ShowMessageBox(Tr("The upload history is empty now."), mb::Information, mb::Ok);
    } catch (const HistoryError& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

// --- the context menu ---

void AdvancedPage::ShowContextMenuState() { ChContextShow->setChecked(cfg_.ContextMenuRegistered); }

void AdvancedPage::ChangeContextMenu()
{
    // By the time clicked fires, isChecked already shows the new state, so ticked means install.
    const bool install = ChContextShow->isChecked();
    const std::string module = contextmenu::ShippedModulePath(cfg_.ProgramDir);
    // Without a readable shipped module an install is refused and the box reverted; a removal then
    // returns with no change and no message.
    if (access(module.c_str(), R_OK) != 0) {
        if (install) {
            ShowMessageBox(Format1(Tr("Required module %s does not exist. Please reinstall Cobaltern to enable context "
                                      "menu support."),
                                   module),
                           mb::ErrorBox, mb::Ok);
            ChContextShow->setChecked(false);
        }
        return;
    }
    try {
        install ? contextmenu::InstallContextMenu(cfg_.ProgramDir) : contextmenu::RemoveContextMenu();
        // The flag is re-read from what is installed instead of being set to install, so a partial
        // failure cannot leave the two disagreeing.
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ShowMessageBox(Tr("Restart GNOME Files to see the change: close its windows or run \"nautilus -q\"."),
                       mb::Information, mb::Ok);
    } catch (const contextmenu::NeedsAdministratorError&) {
        // The flag is not touched here; the process handlers re-read it once the elevated command
        // has ended.
        RunContextMenuCommandAsAdministrator(install);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
    }
    // On the elevated path this still shows the state from before the change, until the process's
    // finished handler updates it.
    ShowContextMenuState();
}

// GNOME Files loads extensions only from a system directory: the command-line program does the
// change as root, after the desktop has asked for the rights. Not waited for: the box follows
// what the module file says once the command has ended.
void AdvancedPage::RunContextMenuCommandAsAdministrator(bool install)
{
    // An empty result means the program was not found; the flag and the box are re-synced before
    // returning so the user's tick does not stay.
    const std::string cli = FindProgram(cfg_.ProgramDir, "cobaltern-cli");
    if (cli.empty()) {
        ShowMessageBox(Format1(Tr("The program cobaltern-cli, which installs the context menu, was not found in %s. "
                                  "Please reinstall Cobaltern."),
                               cfg_.ProgramDir),
                       mb::ErrorBox, mb::Ok);
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ShowContextMenuState();
        return;
    }
    // The first element is the program to start, the rest its arguments, copied below from index
    // 1.
    const std::vector<std::string> command = contextmenu::AdministratorCommand(cli, install);
    // Parented to the page so it goes with the page; each handler that ends its life calls
    // deleteLater rather than deleting inside its own signal.
    auto* process = new QProcess(this);
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i) arguments << Q(command[i]);
    // The success message depends on the re-read state matching the request, not on the exit code;
    // any other outcome shows the command's trimmed standard error.
    connect(process, &QProcess::finished, this, [this, process, install](int exitCode, QProcess::ExitStatus status) {
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ShowContextMenuState();
        if (cfg_.ContextMenuRegistered == install)
            ShowMessageBox(Tr("Restart GNOME Files to see the change: close its windows or run \"nautilus -q\"."),
                           mb::Information, mb::Ok);
        else if (status != QProcess::NormalExit || exitCode != 126)  // 126: the user declined to give the rights
            ShowMessageBox(Format1(install ? Tr("The context menu could not be installed.\r\n\r\n%s")
                                           : Tr("The context menu could not be removed.\r\n\r\n%s"),
                                   S(QString::fromLocal8Bit(process->readAllStandardError()).trimmed())),
                           mb::ErrorBox, mb::Ok);
        process->deleteLater();
    });
    // Only FailedToStart is handled, because Qt emits no finished for a process that never
    // started; after a crash or other error finished still follows and does the work.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        ShowMessageBox(Tr("The context menu needs administrator rights, and pkexec, which asks for them, could not be "
                          "started. Install the package pkexec, or run as root: cobaltern-cli context-menu install"),
                       mb::ErrorBox, mb::Ok);
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ShowContextMenuState();
        process->deleteLater();
    });
    // Returns at once; the page stays usable while the desktop asks for the rights.
    process->start(Q(command[0]), arguments);
}

}  // namespace cobaltern
