#include "gui/config_window/ConfigWindow.h"

#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/AdvancedPage.h"
#include "gui/config_window/GeneralPage.h"
#include "gui/config_window/ServersPage.h"
#include "gui/config_window/ThumbnailsPage.h"
#include "gui/platform/Icons.h"
#include "gui/platform/WindowPositions.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

using namespace cfgwidgets;

ConfigWindow::ConfigWindow(Settings& cfg, QWidget* parent, InputBoxFunction inputBox) : QDialog(parent), cfg_(cfg)
{
    setWindowTitle(TrQ("Configuration"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    PageCfg = new QTabWidget(this);
    PageCfg->setAccessibleName(TrQ("Pages"));
    servers_ = new ServersPage(cfg_, PageCfg, inputBox, [this] { return general_->TagStyle(); });
    general_ = new GeneralPage(cfg_, PageCfg, inputBox);
    PageCfg->addTab(servers_, TrQ("&Servers"));
    connect(servers_, &ServersPage::Changed, this, [this] { SetModified(true); });
    const std::pair<OptionPage*, const char*> options[] = {{general_, TrNoop("&General Options")},
                                                           {new ThumbnailsPage(cfg_, PageCfg), TrNoop("&Thumbnails")},
                                                           {new AdvancedPage(cfg_, PageCfg), TrNoop("Ad&vanced")}};
    for (const auto& [page, caption] : options) {
        optionPages_.push_back(page);
        PageCfg->addTab(page, TrQ(caption));
        connect(page, &OptionPage::Changed, this, [this] { SetModified(true); });
    }
    layout->addWidget(PageCfg, 1);
    BuildButtons();

    connect(servers_, &ServersPage::ServerAdded, general_, &GeneralPage::AddServerChoice);
    connect(servers_, &ServersPage::ServerRenamed, general_, &GeneralPage::RenameServerChoice);
    connect(servers_, &ServersPage::ServerRemoved, general_, &GeneralPage::RemoveServerChoice);

    // Height 600 where the screen has room for it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() - 40 : 600;
    resize(760, std::max(420, std::min(600, available)));
    RestoreWindowPosition(cfg_, *this, "Options");
    LoadAll();
}

ConfigWindow::~ConfigWindow()
{
    // The test's thread ends before the window it reports to.
    servers_->StopTest();
}

void ConfigWindow::BuildButtons()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BSave = new QPushButton(TrQ("OK"), this);
    BCancel = new QPushButton(TrQ("Cancel"), this);
    BApply = new QPushButton(TrQ("&Apply"), this);
    BSave->setDefault(true);
    BApply->setAccessibleName(TrQ("Apply"));
    for (QPushButton* b : {BSave, BCancel, BApply}) buttons->addWidget(b);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    connect(BSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(BCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(BApply, &QPushButton::clicked, this, [this] { Apply(); });
}

void ConfigWindow::SetUpdateCheck(std::function<void()> check) { general_->SetUpdateCheck(std::move(check)); }

void ConfigWindow::ShowServersPage()
{
    PageCfg->setCurrentWidget(servers_);
    servers_->FocusTree();
}

void ConfigWindow::ShowGeneralPage() { PageCfg->setCurrentWidget(general_); }

void ConfigWindow::LoadAll()
{
    for (OptionPage* page : optionPages_) page->Load();
    servers_->Load();
    SetModified(false);
}

void ConfigWindow::SetModified(bool modified)
{
    modified_ = modified;
    BApply->setEnabled(modified);
}

// --- committing and closing ---

bool ConfigWindow::OptionsAcceptable()
{
    for (OptionPage* page : optionPages_) {
        if (QWidget* invalidField = page->InvalidField()) {
            PageCfg->setCurrentWidget(page);
            invalidField->setFocus();
            return false;
        }
    }
    return true;
}

// The option part of the commit. Raises Error when the registry file cannot be written.
void ConfigWindow::SaveOptions()
{
    for (const OptionPage* page : optionPages_) page->Store();
    general_->StoreMasterPassword();
}

bool ConfigWindow::SaveAll()
{
    if (!OptionsAcceptable()) return false;
    // The option part first. What it changes is put back when the file cannot be written, so that
    // the store agrees with the file and the window keeps every edit.
    const Settings::SettingsSnapshot oldSettings = cfg_.SnapshotSettings();
    const std::string oldMasterPassword = cfg_.Master().Password;
    const bool oldEncrypted = cfg_.Master().LoginsEncrypted, oldLocked = cfg_.Master().LoginsLocked;
    const bool oldUseAppData = cfg_.UseAppData();
    const std::string oldConfigDir = cfg_.CustomConfigDir();
    auto restoreOptions = [&] {
        cfg_.RestoreSettings(oldSettings);
        cfg_.Master().Password = oldMasterPassword;
        cfg_.Master().LoginsEncrypted = oldEncrypted;
        cfg_.Master().LoginsLocked = oldLocked;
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
    if (!CommitServers()) {
        restoreOptions();
        return false;
    }
    general_->MasterPasswordCommitted();
    servers_->Committed();
    SetModified(false);
    return true;
}

// Puts the working copies in their records' places and writes config.xml; on failure (after the
// box) the records are as they were.
bool ConfigWindow::CommitServers()
{
    // Each copy takes its record's place; the records it replaces are kept until the file is
    // written, so a failed write can put them back. The list is sorted once at the end rather than
    // after every record (no upload runs while this modal window is open, so nothing else reads it).
    FolderNodeList& live = cfg_.Servers().List();
    const FolderNodeList& copies = servers_->WorkingCopyList();
    std::vector<std::pair<int32_t, std::unique_ptr<FolderNode>>> previous;
    previous.reserve(static_cast<size_t>(copies.Count()));
    for (const auto& item : copies) {
        const auto& copy = static_cast<const ServerRecord&>(*item);
        std::unique_ptr<FolderNode> old;
        if (ServerRecord* record = cfg_.Servers().FindById(copy.ID)) old = live.Remove(record);
        previous.emplace_back(copy.ID, std::move(old));
        live.Add(CloneServer(copy.Kind, copy));
    }
    live.SortServers();
    bool saved = false;
    try {
        saved = cfg_.SaveConfig();
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
    if (saved) return true;
    for (auto& [id, old] : previous) {
        live.Remove(cfg_.Servers().FindById(id));  // the committed copy, freed here
        if (old) live.Add(std::move(old));
    }
    live.SortServers();
    return false;
}

void ConfigWindow::Apply()
{
    if (!servers_->StorePending()) return;
    SaveAll();
}

void ConfigWindow::Save()
{
    if (!servers_->StorePending()) return;
    if (!SaveAll()) return;
    accept();
}

void ConfigWindow::Cancel()
{
    servers_->DropPending();
    SetModified(false);
    reject();
}

bool ConfigWindow::CloseQuery()
{
    if (!servers_->StorePending()) return false;
    if (!modified_) return true;
    switch (ShowMessageBox(Tr("Do you want to save your changes?"), mb::Confirmation, mb::Yes | mb::No | mb::Cancel)) {
    case mb::IdYes: return SaveAll();
    case mb::IdNo: return true;
    default: return false;
    }
}

void ConfigWindow::reject()
{
    if (servers_->Editing()) return;  // Escape ends the edit only
    if (!CloseQuery()) return;
    QDialog::reject();
}

void ConfigWindow::done(int result)
{
    servers_->StopTest();
    SaveWindowPosition(cfg_, *this, "Options");
    QDialog::done(result);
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
    if (cfg.Master().LoginsLocked &&
        ShowMessageBox(Tr("You have not entered your master password.\r\n\r\nIf your edit your configuration now, you will "
                       "lose all usernames and passwords and encryption will be disabled until you create a new master "
                       "password!\r\n\r\nTo enter your master password, use the option \"Load encrypted settings\" "
                       "from the \"Tools\" menu."),
                       mb::Warning, mb::Ok | mb::Cancel) == mb::IdCancel)
        return false;
    ConfigWindow window(cfg, parent, std::move(inputBox));
    window.SetUpdateCheck(std::move(checkForUpdates));
    if (page == ConfigPage::Servers)
        window.ShowServersPage();
    else
        window.ShowGeneralPage();
    window.exec();
    return true;
}

}  // namespace cobaltern
