/*
 * Builds the options page for upload defaults, the master password and update checks, and moves
 * values between the Settings object and its controls. Load fills the controls and the page's own
 * state: the ASCII extension list and any pending master password change. Store writes the
 * controls back. StoreMasterPassword applies the password change separately, and
 * MasterPasswordCommitted clears the pending state after it took effect. The default-server combo
 * follows the servers page through AddServerChoice, RenameServerChoice and RemoveServerChoice, and
 * shows a disabled placeholder while no server is listed.
 */
#include "gui/config_window/GeneralPage.h"

#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/session/JobSetup.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "core/transfer/UploadJob.h"
#include "gui/config_window/AsciiExtensionsDialog.h"
#include "gui/config_window/OptionControls.h"
#include "gui/dialogs/MasterPasswordDialog.h"
#include "gui/platform/Icons.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace cobaltern {

using namespace cfgwidgets;
using namespace optioncontrols;

namespace {

// "Overwrite" stores this for the combo's last item, "Do not upload"; every value from it up
// selects that item.
constexpr int DoNotUploadItem = 4;
constexpr int32_t DoNotUploadValue = UploadJob::ClosedAnswer;

}  // namespace

// The server icon is fetched once and reused for every combo item; the stretch keeps the three
// groups at the top in the order built here.
GeneralPage::GeneralPage(Settings& cfg, QWidget* parent, InputBoxFunction inputBox)
    : OptionPage(cfg, parent), inputBox_(std::move(inputBox)), serverIcon_(ServerIcon())
{
    auto* page = new QVBoxLayout(this);
    BuildDefaults(page);
    BuildMasterPassword(page);
    BuildUpdates(page);
    page->addStretch(1);
}

void GeneralPage::BuildDefaults(QVBoxLayout* page)
{
    auto* defaults = Group(TrNoop("Defaults"), this, page);
    auto* form = Form(defaults);
    CServer = new QComboBox(defaults);
    AddRow(form, TrNoop("D&efault Server:"), CServer);
    // Item positions are the stored values, because Load and Store go by index, so reordering
    // these items would change what saved settings mean.
    COverwriteMode = Combo(form, TrNoop("Default Action: &File Exists:"),
                           {TrNoop("Ask what to do"), TrNoop("Overwrite existing file"), TrNoop("Rename existing file"),
                            TrNoop("Rename NEW file"), TrNoop("Do not upload")},
                           defaults);
    CDirectoryCreationMode = Combo(form, TrNoop("Default Action: Directory &Missing:"),
                                   {TrNoop("Ask what to do"), TrNoop("Create directory"), TrNoop("Do not upload")}, defaults);
    CDefaultTag = Combo(form, TrNoop("Default &URL Tags:"),
                        {TrNoop("No tags"), TrNoop("BB-Code Link: [URL]"), TrNoop("BB-Code Image: [IMG]"),
                         TrNoop("HTML Link: <a>"), TrNoop("HTML Image: <img>")},
                        defaults);
    CTransferType = Combo(form, TrNoop("Default T&ransfer Type:"), {TrNoop("Auto"), TrNoop("Binary"), TrNoop("ASCII")}, defaults);
    SEParallelTransfers = new QSpinBox(defaults);
    // The spin box clamps any value to this range, including a value loaded from the settings.
    SEParallelTransfers->setRange(MinParallelTransfers, MaxParallelTransfers);
    AddRow(form, TrNoop("Para&llel transfers (FTP):"), SEParallelTransfers);
    // The spin box's own editor takes the focus; a screen reader names it by the box's caption.
    if (auto* editor = SEParallelTransfers->findChild<QLineEdit*>())
        editor->setAccessibleName(SEParallelTransfers->accessibleName());
    BExtensions = Button(TrNoop("ASCII E&xtensions..."), defaults);
    auto* extensionsRow = new QHBoxLayout;
    extensionsRow->addWidget(BExtensions);
    extensionsRow->addStretch(1);
    form->addRow(QString(), extensionsRow);

    connect(SEParallelTransfers, &QSpinBox::valueChanged, this, &GeneralPage::Changed);
    // activated fires only on the user's choice, not on the programmatic selections made by Load
    // or the server-choice methods, so those do not raise Changed.
    for (QComboBox* combo : {CServer, COverwriteMode, CDirectoryCreationMode, CDefaultTag, CTransferType})
        connect(combo, &QComboBox::activated, this, &GeneralPage::Changed);
    connect(BExtensions, &QPushButton::clicked, this, [this] { EditAsciiExtensions(); });
}

void GeneralPage::BuildMasterPassword(QVBoxLayout* page)
{
    auto* master = Group(TrNoop("Master Password"), this, page);
    auto* masterLayout = new QVBoxLayout(master);
    LMPWExplain = new QLabel(TrQ("To protect your login information from being stolen, you should encrypt it by setting "
                                 "a master password here. If set, you will be asked for this password every time you "
                                 "start Cobaltern."),
                             master);
    LMPWExplain->setWordWrap(true);
    masterLayout->addWidget(LMPWExplain);
    auto* masterButtons = new QHBoxLayout;
    BMasterPass = Button(TrNoop("&Create master password"), master);
    BDisableMaster = Button(TrNoop("&Disable master password"), master);
    masterButtons->addWidget(BMasterPass);
    masterButtons->addWidget(BDisableMaster);
    masterButtons->addStretch(1);
    masterLayout->addLayout(masterButtons);
    connect(BMasterPass, &QPushButton::clicked, this, [this] { CreateMasterPassword(); });
    connect(BDisableMaster, &QPushButton::clicked, this, [this] { DisableMasterPassword(); });
}

void GeneralPage::BuildUpdates(QVBoxLayout* page)
{
    auto* updates = Group(TrNoop("Updates"), this, page);
    auto* updatesLayout = new QHBoxLayout(updates);
    ChUpdates = CheckBox(TrNoop("Automatically check for u&pdates"), updates);
    BCheckForUpdate = Button(TrNoop("Check &now"), updates);
    // Enabled once the window is given the program's update check (SetUpdateCheck).
    BCheckForUpdate->setEnabled(false);
    updatesLayout->addWidget(ChUpdates);
    updatesLayout->addStretch(1);
    updatesLayout->addWidget(BCheckForUpdate);
    // clicked likewise ignores the setChecked call in Load.
    connect(ChUpdates, &QCheckBox::clicked, this, &GeneralPage::Changed);
    // Acts at once: a manual check that never shows announcements.
    connect(BCheckForUpdate, &QPushButton::clicked, this, [this] {
        if (updateCheck_) updateCheck_();
    });
}

void GeneralPage::SetUpdateCheck(std::function<void()> check)
{
    updateCheck_ = std::move(check);
    // Passing an empty function disables the button again.
    BCheckForUpdate->setEnabled(static_cast<bool>(updateCheck_));
}

// The index follows the combo's item order, from 0 for no tags to 4 for an HTML image.
int GeneralPage::TagStyle() const { return CDefaultTag->currentIndex(); }

// --- settings → controls → settings ---

void GeneralPage::Load()
{
    ShowIndex(*CDefaultTag, cfg_.Get(setting::DefaultTag));
    ShowIndex(*CDirectoryCreationMode, cfg_.Get(setting::DirectoryCreation));
    ShowIndex(*CTransferType, cfg_.Get(setting::TransferType));
    {
        // Showing the stored value is no change of the user's.
        const QSignalBlocker quiet(SEParallelTransfers);
        SEParallelTransfers->setValue(ParallelTransfersOf(cfg_));
    }
    const int32_t overwrite = cfg_.Get(setting::Overwrite);
    // Example: a stored 2 selects item 2, "Rename existing file", and any value at or above
    // DoNotUploadValue selects item 4. Store reverses this mapping.
    ShowIndex(*COverwriteMode, overwrite >= DoNotUploadValue ? DoNotUploadItem : overwrite);
    ChUpdates->setChecked(cfg_.Get(setting::AutoUpdate));
    asciiExtensions_ = ParseCommaText(cfg_.Get(setting::TransferTypeAsciiExtensions));
    LoadServerChoices();

    // The password counts as set only when logins are encrypted and were unlocked at start, so a
    // locked store shows "Create" and any replacement is confirmed first.
    passwordSet_ = cfg_.Master().LoginsEncrypted && !cfg_.Master().LoginsLocked;
    passwordChanged_ = false;
    newPassword_.clear();
    ShowMasterPasswordState();
}

void GeneralPage::Store() const
{
    StoreIndex(cfg_, setting::DefaultTag, *CDefaultTag);
    if (COverwriteMode->currentIndex() == DoNotUploadItem)
        cfg_.Set(setting::Overwrite, DoNotUploadValue);
    else
        StoreIndex(cfg_, setting::Overwrite, *COverwriteMode);
    // While the placeholder shows, the combo is disabled and the stored default server stays as it
    // was.
    if (CServer->isEnabled() && CServer->currentIndex() >= 0)
        cfg_.Set(setting::DefaultServer, static_cast<int32_t>(CServer->currentData().toInt()));
    StoreIndex(cfg_, setting::DirectoryCreation, *CDirectoryCreationMode);
    StoreIndex(cfg_, setting::TransferType, *CTransferType);
    cfg_.Set(setting::ParallelTransfers, static_cast<int32_t>(SEParallelTransfers->value()));
    cfg_.Set(setting::AutoUpdate, ChUpdates->isChecked());
    cfg_.Set(setting::TransferTypeAsciiExtensions, CommaText(asciiExtensions_));
}

// --- the default server's choices ---

void GeneralPage::LoadServerChoices()
{
    CServer->clear();
    int32_t defaultServer = -1;
    try {
        // A missing or unreadable setting throws Error, and -1 then matches no listed server, so
        // the first item is selected.
        defaultServer = cfg_.GetSetting(setting::DefaultServer).AsInt();
    } catch (const Error&) {
    }
    bool found = false;
    for (const auto& item : cfg_.Servers()) {
        const auto& server = static_cast<const ServerRecord&>(*item);
        // Deleted records stay in Servers but are not offered.
        if (server.Deleted) continue;
        CServer->addItem(serverIcon_, Q(server.Description), server.ID);
        found = found || server.ID == defaultServer;
    }
    if (CServer->count() == 0) {
        CServer->addItem(TrQ("No servers available"));
        CServer->setCurrentIndex(0);
        CServer->setEnabled(false);
        return;
    }
    CServer->setEnabled(true);
    // Sorting by caption moves the rows, so the default is found by its ID afterwards. Example: if
    // default 7 is not listed, row 0 is selected.
    CServer->model()->sort(0);
    const int selected = found ? CServer->findData(defaultServer) : -1;
    CServer->setCurrentIndex(selected >= 0 ? selected : 0);
}

// Returns -1 while the combo is disabled, so the placeholder row is never taken for a server.
int GeneralPage::ServerChoiceIndex(int32_t id) const { return CServer->isEnabled() ? CServer->findData(id) : -1; }

void GeneralPage::AddServerChoice(int32_t id, const QString& caption)
{
    // The first real server replaces the placeholder.
    if (!CServer->isEnabled()) {
        CServer->clear();
        CServer->setEnabled(true);
    }
    // The selection is remembered by ID across the sort. Right after the placeholder is cleared no
    // row is current, so -1 is looked for, nothing matches, and row 0 is selected.
    const int32_t selectedId = CServer->currentIndex() >= 0 ? CServer->currentData().toInt() : -1;
    CServer->addItem(serverIcon_, caption, id);
    CServer->model()->sort(0);
    const int selected = CServer->findData(selectedId);
    CServer->setCurrentIndex(selected >= 0 ? selected : 0);
}

void GeneralPage::RenameServerChoice(int32_t id, const QString& caption)
{
    const int index = ServerChoiceIndex(id);
    if (index < 0) return;
    // The selected ID is taken before the caption changes, because the sort may move both rows.
    const int32_t selectedId = CServer->currentData().toInt();
    CServer->setItemText(index, caption);
    CServer->model()->sort(0);
    CServer->setCurrentIndex(CServer->findData(selectedId));
}

void GeneralPage::RemoveServerChoice(int32_t id)
{
    const int index = ServerChoiceIndex(id);
    if (index >= 0) CServer->removeItem(index);
    // Removing the last server brings the placeholder back disabled, so Store then skips the
    // default server.
    if (CServer->isEnabled() && CServer->count() == 0) {
        CServer->addItem(TrQ("No servers available"));
        CServer->setEnabled(false);
    }
}

// --- the editors ---

void GeneralPage::EditAsciiExtensions()
{
    AsciiExtensionsDialog editor(window(), inputBox_, asciiExtensions_);
    editor.exec();
    // The result is read and Changed is raised whether the dialog was accepted or not.
    asciiExtensions_ = editor.Result();
    Q_EMIT Changed();
}

// --- the master password ---

void GeneralPage::StoreMasterPassword() const
{
    // There are three cases. A new password was chosen, so Set uses it. The password was disabled,
    // so Drop. Nothing changed but the logins are locked, so Drop, because the old password was
    // never entered. Otherwise the stored state stays.
    if (passwordChanged_ && passwordSet_)
        cfg_.Master().Set(newPassword_);
    else if (passwordChanged_ || cfg_.Master().LoginsLocked)
        cfg_.Master().Drop();  // when locked: the main window said so before opening
}

void GeneralPage::MasterPasswordCommitted()
{
    passwordChanged_ = false;
    // After the store took effect, the encrypted state decides what the buttons show next.
    passwordSet_ = cfg_.Master().LoginsEncrypted;
}

void GeneralPage::ShowMasterPasswordState()
{
    BDisableMaster->setEnabled(passwordSet_);
    BMasterPass->setText(passwordSet_ ? TrQ("&Change master password") : TrQ("&Create master password"));
    // The accessible name is the caption without its '&' mnemonic marker, for example "Change
    // master password".
    BMasterPass->setAccessibleName(BMasterPass->text().remove(QLatin1Char('&')));
}

void GeneralPage::CreateMasterPassword()
{
    MasterPasswordDialog window(this->window());
    window.SetMode(MasterPasswordMode::Set);
    const int result = window.exec();
    // The question is asked only when the store is locked and the dialog did not end with
    // ResultNeither; answering No returns before Changed is raised.
    if (result != MasterPasswordDialog::ResultNeither && cfg_.Master().LoginsLocked &&
        ShowMessageBox(Tr("You did not enter your old master password when Cobaltern was started. If you change your "
                          "master password now, you will lose all login information saved with the old master "
                          "password. Do you really want to change your master password?"),
                       mb::Confirmation, mb::Yes | mb::No) != mb::IdYes)
        return;
    // Only ResultOk records the password, which waits in newPassword_ until StoreMasterPassword.
    if (result == MasterPasswordDialog::ResultOk) {
        passwordChanged_ = true;
        passwordSet_ = true;
        newPassword_ = S(window.EPass->text());
        ShowMasterPasswordState();
    }
    Q_EMIT Changed();
}

void GeneralPage::DisableMasterPassword()
{
    // With a locked store, a second question shown as an error box must also be answered Yes. A No
    // to either question keeps the current state.
    if (ShowMessageBox(Tr("Are you sure you want to disable your master password?"), mb::Confirmation,
                       mb::Yes | mb::No) == mb::IdYes &&
        (!cfg_.Master().LoginsLocked ||
         ShowMessageBox(Tr("You did not enter your old master password when Cobaltern was started. If you disable the "
                           "master password now, you will lose all login information saved with the old master "
                           "password. Do you really want to disable your master password?"),
                        mb::ErrorBox, mb::Yes | mb::No) == mb::IdYes)) {
        passwordChanged_ = true;
        passwordSet_ = false;
        newPassword_.clear();
        ShowMasterPasswordState();
    }
    // Raised even when the user declined.
    Q_EMIT Changed();
}

}  // namespace cobaltern
