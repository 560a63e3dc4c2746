// The configuration window's option pages: "General Options", "Thumbnails" and "Advanced", how
// they are filled from the settings and committed to them, the master password and the
// file-manager extension.
#include "gui/config_window/ConfigWindow.h"

#include "core/context_menu/Registration.h"
#include "core/history/UploadHistory.h"
#include "core/platform/Common.h"
#include "core/platform/ConsoleProcess.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/session/UploadSession.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "gui/config_window/AsciiExtensionsDialog.h"
#include "gui/config_window/AutoSortRulesDialog.h"
#include "gui/config_window/FileUrlPatternDialog.h"
#include "gui/config_window/FormFieldsDialog.h"
#include "gui/dialogs/MasterPasswordDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QProcess>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace cobaltern {

using namespace cfgwidgets;

namespace {

// "Overwrite" stores this for the combo's last item, "Do not upload"; every value from it up
// selects that item.
constexpr int DoNotUploadItem = 4;
constexpr int32_t DoNotUploadValue = 128;
// Items of CoUseAppData.
constexpr int AppDataItem = 0, ProgramDirItem = 1, CustomDirItem = 2;

// Creates the group box as a child of the page, so the page owns it. Because each group is
// appended to the layout, groups stack in the order of the calls. The caller passes a
// TrNoop-marked literal, and TrQ translates it here.
QGroupBox* Group(const char* caption, QWidget* page, QVBoxLayout* layout)
{
    auto* group = new QGroupBox(TrQ(caption), page);
    layout->addWidget(group);
    return group;
}

// The setting's value as the combo's item, when it names one; otherwise no item is shown and the
// setting stays as it is (SaveIndex).
void ShowIndex(QComboBox& combo, int32_t value)
{
    // Example: a stored value of 5 on a combo with five items gives -1, because 5 is not below the
    // count of 5. SaveOptions then skips a combo with no current item.
    combo.setCurrentIndex(value >= 0 && value < combo.count() ? value : -1);
}

}  // namespace

// --- building ---

void ConfigWindow::BuildGeneralPage()
{
    // The General tab's groups stack in this order: Defaults, Master Password, Updates. A stretch
    // is added last so they stay at the top.
    auto* page = new QVBoxLayout(TabGeneral);
    auto* defaults = Group(TrNoop("Defaults"), TabGeneral, page);
    auto* form = Form(defaults);
    // No items are added here. SaveOptions reads the chosen server's id from the item's data, not
    // from its index.
    CServer = new QComboBox(defaults);
    AddRow(form, TrNoop("D&efault Server:"), CServer);
    // Items 0 to 3 are stored under "Overwrite" as their own index. The fifth item, index 4, maps
    // to DoNotUploadValue in LoadOptions and SaveOptions.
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
    // The chosen index is stored as "TransferType" through saveIndex.
    CTransferType = Combo(form, TrNoop("Default T&ransfer Type:"), {TrNoop("Auto"), TrNoop("Binary"), TrNoop("ASCII")}, defaults);
    SEParallelTransfers = new QSpinBox(defaults);
    // The spin box clamps typed values to this range, so SaveOptions can write its value without
    // checking it.
    SEParallelTransfers->setRange(MinParallelTransfers, MaxParallelTransfers);
    AddRow(form, TrNoop("Para&llel transfers (FTP):"), SEParallelTransfers);
    // The spin box's own editor takes the focus; a screen reader names it by the box's caption.
    if (auto* editor = SEParallelTransfers->findChild<QLineEdit*>())
        editor->setAccessibleName(SEParallelTransfers->accessibleName());
    // valueChanged also fires when the value is set from code. That is why LoadOptions blocks this
    // box's signals while it shows the stored value.
    connect(SEParallelTransfers, &QSpinBox::valueChanged, this, [this] { FieldChange(); });
    BExtensions = Button(TrNoop("ASCII E&xtensions..."), defaults);
    auto* extensionsRow = new QHBoxLayout;
    extensionsRow->addWidget(BExtensions);
    extensionsRow->addStretch(1);
    // The empty label puts the button in the field column. The stretch keeps the button at its
    // natural width.
    form->addRow(QString(), extensionsRow);

    auto* master = Group(TrNoop("Master Password"), TabGeneral, page);
    auto* masterLayout = new QVBoxLayout(master);
    LMPWExplain = new QLabel(TrQ("To protect your login information from being stolen, you should encrypt it by setting "
                                 "a master password here. If set, you will be asked for this password every time you "
                                 "start Cobaltern."),
                             master);
    LMPWExplain->setWordWrap(true);
    masterLayout->addWidget(LMPWExplain);
    auto* masterButtons = new QHBoxLayout;
    // ShowMasterPasswordState switches this caption between "Create" and "Change" according to
    // passwordSet_.
    BMasterPass = Button(TrNoop("&Create master password"), master);
    BDisableMaster = Button(TrNoop("&Disable master password"), master);
    masterButtons->addWidget(BMasterPass);
    masterButtons->addWidget(BDisableMaster);
    masterButtons->addStretch(1);
    masterLayout->addLayout(masterButtons);

    auto* updates = Group(TrNoop("Updates"), TabGeneral, page);
    auto* updatesLayout = new QHBoxLayout(updates);
    ChUpdates = CheckBox(TrNoop("Automatically check for u&pdates"), updates);
    BCheckForUpdate = Button(TrNoop("Check &now"), updates);
    // Enabled once the window is given the program's update check (SetUpdateCheck).
    BCheckForUpdate->setEnabled(false);
    updatesLayout->addWidget(ChUpdates);
    updatesLayout->addStretch(1);
    updatesLayout->addWidget(BCheckForUpdate);
    page->addStretch(1);

    // activated fires only on a user's choice, not on setCurrentIndex. So filling the combos in
    // LoadOptions does not mark the window modified.
    for (QComboBox* combo : {CServer, COverwriteMode, CDirectoryCreationMode, CDefaultTag, CTransferType})
        connect(combo, &QComboBox::activated, this, [this] { FieldChange(); });
    // clicked, unlike toggled, does not fire on setChecked. So loading the box is not counted as
    // an edit.
    connect(ChUpdates, &QCheckBox::clicked, this, [this] { FieldChange(); });
    // Acts at once: a manual check that never shows announcements.
    connect(BCheckForUpdate, &QPushButton::clicked, this, [this] {
        // The check also covers a click that arrives while no update check has been given.
        if (updateCheck_) updateCheck_();
    });
    connect(BExtensions, &QPushButton::clicked, this, [this] { BExtensionsClick(); });
    connect(BMasterPass, &QPushButton::clicked, this, [this] { BMasterPassClick(); });
    connect(BDisableMaster, &QPushButton::clicked, this, [this] { BDisableMasterClick(); });
}

void ConfigWindow::SetUpdateCheck(std::function<void()> check)
{
    updateCheck_ = std::move(check);
    // Passing an empty function disables "Check now" again. A callable one enables it.
    BCheckForUpdate->setEnabled(static_cast<bool>(updateCheck_));
}

void ConfigWindow::BuildThumbnailsPage()
{
    auto* page = new QVBoxLayout(TabThumbnails);
    auto* general = Group(TrNoop("General"), TabThumbnails, page);
    auto* form = Form(general);
    CUploadingPicture = Combo(form, TrNoop("&When I am uploading a picture..."),
                              {TrNoop("Ask what to do"), TrNoop("Always create thumbnails"), TrNoop("Never create thumbnails")},
                              general);
    // These fields hold free text until OptionsAcceptable requires whole numbers of at least 1.
    EWidth = Field(form, TrNoop("Max W&idth:"), general);
    EHeight = Field(form, TrNoop("Max &Height:"), general);
    for (QLineEdit* edit : {EWidth, EHeight}) edit->setMaximumWidth(90);

    auto* advanced = Group(TrNoop("Advanced"), TabThumbnails, page);
    auto* advancedForm = Form(advanced);
    ChThumbFrame = CheckBox(TrNoop("&Frame thumbnails"), advanced);
    ChThumbDimensions = CheckBox(TrNoop("Show &dimensions of original picture in thumbnails"), advanced);
    advancedForm->addRow(ChThumbFrame);
    advancedForm->addRow(ChThumbDimensions);
    CNamingScheme = new QComboBox(advanced);
    // The combo is editable so any naming scheme can be typed. NoInsert keeps typed text out of
    // the item list. SaveOptions reads currentText.
    CNamingScheme->setEditable(true);
    CNamingScheme->setInsertPolicy(QComboBox::NoInsert);
    // Typed names keep their letter case: the completer would otherwise turn them into an item.
    CNamingScheme->setCompleter(nullptr);
    // Two preset schemes the user can pick. A stored scheme that is not among them is still shown
    // as edit text by LoadOptions.
    CNamingScheme->addItems({QStringLiteral("$file_thumb$ext"), QStringLiteral("tn_$file$ext")});
    AddRow(advancedForm, TrNoop("&Naming Scheme:"), CNamingScheme);
    // The inner line edit takes the focus, so it gets the same accessible name as the combo.
    CNamingScheme->lineEdit()->setAccessibleName(CNamingScheme->accessibleName());
    TbCompression = new QSlider(Qt::Horizontal, advanced);
    // The slider's value is written as "ThumbQuality". Page steps and ticks come every 10 across 1
    // to 100.
    TbCompression->setRange(1, 100);
    TbCompression->setPageStep(10);
    TbCompression->setTickInterval(10);
    TbCompression->setTickPosition(QSlider::TicksBelow);
    auto* quality = new QWidget(advanced);
    auto* qualityLayout = new QHBoxLayout(quality);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->addWidget(new QLabel(TrQ("Smallest File"), quality));
    qualityLayout->addWidget(TbCompression, 1);
    qualityLayout->addWidget(new QLabel(TrQ("Best Quality"), quality));
    auto* qualityLabel = new QLabel(TrQ("&Quality:"), advanced);
    // The buddy lets the label's mnemonic move the focus to the slider.
    qualityLabel->setBuddy(TbCompression);
    TbCompression->setAccessibleName(SpokenName(TrNoop("&Quality:")));
    advancedForm->addRow(qualityLabel, quality);
    page->addStretch(1);

    connect(CUploadingPicture, &QComboBox::activated, this, [this] { FieldChange(); });
    for (QLineEdit* edit : {EWidth, EHeight}) connect(edit, &QLineEdit::textEdited, this, [this] { FieldChange(); });
    for (QCheckBox* box : {ChThumbFrame, ChThumbDimensions}) connect(box, &QCheckBox::clicked, this, [this] { FieldChange(); });
    connect(CNamingScheme, &QComboBox::activated, this, [this] { FieldChange(); });
    connect(CNamingScheme->lineEdit(), &QLineEdit::textEdited, this, [this] { FieldChange(); });
    // actionTriggered reports only the user's moves, not the setValue in LoadOptions.
    connect(TbCompression, &QSlider::actionTriggered, this, [this] { FieldChange(); });
}

void ConfigWindow::BuildAdvancedPage()
{
    auto* page = new QVBoxLayout(TabAdvanced);
    auto* context = Group(TrNoop("Context Menu"), TabAdvanced, page);
    auto* contextLayout = new QVBoxLayout(context);
    // This box acts at once through ChContextClick. It is left out of the lists that LoadOptions
    // and SaveOptions read and write.
    ChContextShow = CheckBox(TrNoop("Add Cobaltern to the &context menu of GNOME Files"), context);
    ChContextSimple = CheckBox(TrNoop("Use si&mple context menu (no custom folders)"), context);
    contextLayout->addWidget(ChContextShow);
    contextLayout->addWidget(ChContextSimple);

    auto* behaviour = Group(TrNoop("Behaviour"), TabAdvanced, page);
    auto* behaviourLayout = new QVBoxLayout(behaviour);
    ChMinimize = CheckBox(TrNoop("M&inimize during upload from context menu"), behaviour);
    ChAutoClose = CheckBox(TrNoop("&Quit immediately after upload"), behaviour);
    ChAutoCloseCopy = CheckBox(TrNoop("... and c&opy all links to clipboard"), behaviour);
    ChKeepOpen = CheckBox(TrNoop("&Keep Cobaltern open after upload"), behaviour);
    ChRememberPositions = CheckBox(TrNoop("&Remember window positions"), behaviour);
    for (QCheckBox* box : {ChMinimize, ChAutoClose, ChAutoCloseCopy, ChKeepOpen, ChRememberPositions})
        behaviourLayout->addWidget(box);
    // The margin indents the option that depends on "Quit immediately after upload".
    ChAutoCloseCopy->setContentsMargins(20, 0, 0, 0);

    auto* logging = Group(TrNoop("Logging"), TabAdvanced, page);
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
    // This box is connected here rather than in the list further down. The effect is the same: a
    // click marks the window modified.
    connect(ChHistory, &QCheckBox::clicked, this, [this] { FieldChange(); });
    // Clearing the history acts at once. It does not wait for a commit, and it does not depend on
    // the History box.
    connect(BClearHistory, &QPushButton::clicked, this, [this] { BClearHistoryClick(); });

    auto* place = Group(TrNoop("Save Configuration Files To:"), TabAdvanced, page);
    auto* placeForm = Form(place);
    CoUseAppData = new QComboBox(place);
    // The order of the items must match AppDataItem, ProgramDirItem and CustomDirItem.
    CoUseAppData->addItems({TrQ("Use private application data directory (recommended)"),
                            TrQ("Use program files directory"), TrQ("Use custom directory:")});
    // The combo has no label of its own, so its accessible name is the group's caption without the
    // colon.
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
    page->addStretch(1);

    connect(ChContextShow, &QCheckBox::clicked, this, [this] { ChContextClick(); });
    for (QCheckBox* box : {ChContextSimple, ChMinimize, ChAutoClose, ChAutoCloseCopy, ChKeepOpen, ChRememberPositions, ChLog})
        connect(box, &QCheckBox::clicked, this, [this] { FieldChange(); });
    // toggled also fires on setChecked from code, so loading keeps the dependent box's enabled
    // state in step. It does not fire when the state is unchanged, which is why LoadOptions also
    // sets it explicitly.
    connect(ChAutoClose, &QCheckBox::toggled, ChAutoCloseCopy, &QWidget::setEnabled);
    connect(CoUseAppData, &QComboBox::activated, this, [this] {
        // The directory field and button are enabled first, then the edit is recorded.
        CoUseAppDataChange();
        FieldChange();
    });
    connect(EConfigDir, &QLineEdit::textEdited, this, [this] { FieldChange(); });
    connect(BConfigDir, &QPushButton::clicked, this, [this] { BConfigDirClick(); });
}

// --- settings → controls ---

void ConfigWindow::LoadOptions()
{
    // Each stored index that names no item leaves its combo empty, and SaveOptions then keeps the
    // stored value.
    ShowIndex(*CDefaultTag, cfg_.IntSetting("DefaultTag"));
    ShowIndex(*CDirectoryCreationMode, cfg_.IntSetting("DirectoryCreation"));
    ShowIndex(*CUploadingPicture, cfg_.IntSetting("ThumbDefaultAction"));
    ShowIndex(*CTransferType, cfg_.IntSetting("TransferType"));
    {
        // Showing the stored value is no change of the user's.
        const QSignalBlocker quiet(SEParallelTransfers);
        // The blocker restores the box's signals at the end of this scope.
        SEParallelTransfers->setValue(ParallelTransfersOf(cfg_));
    }
    const int32_t overwrite = cfg_.IntSetting("Overwrite");
    // Example: a stored 3 shows item 3, and a stored 200 shows item 4. A stored -1 shows no item,
    // so the stored value survives a save.
    ShowIndex(*COverwriteMode, overwrite >= DoNotUploadValue ? DoNotUploadItem : overwrite);

    // setEditText shows the stored scheme even when it is neither preset.
    CNamingScheme->setEditText(Q(cfg_.TextSetting("ThumbName")));
    EWidth->setText(Q(cfg_.TextSetting("ThumbWidth")));
    EHeight->setText(Q(cfg_.TextSetting("ThumbHeight")));
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {ChUpdates, "AutoUpdate"}, {ChThumbFrame, "ThumbFrame"}, {ChThumbDimensions, "ThumbInfo"},
        {ChContextSimple, "SimpleMenu"}, {ChMinimize, "Minimize"}, {ChAutoClose, "AutoClose"},
        {ChAutoCloseCopy, "AutoCloseCopy"}, {ChKeepOpen, "KeepOpen"}, {ChRememberPositions, "RememberWindowPositions"},
        {ChLog, "Log"}, {ChHistory, "History"}};
    // The same keys as the list in SaveOptions, so every box shown here is written back.
    for (const auto& [box, key] : boxes) box->setChecked(cfg_.BoolSetting(key));
    // toggled does not fire when the checked state is unchanged, so the dependent box's enabled
    // state is set here directly.
    ChAutoCloseCopy->setEnabled(ChAutoClose->isChecked());
    TbCompression->setValue(cfg_.IntSetting("ThumbQuality"));
    // Setting the box is not a click: nothing is registered or removed here.
    ChContextShow->setChecked(cfg_.ContextMenuRegistered);
    // The list is held in asciiExtensions_ until SaveOptions joins it again with CommaText.
    asciiExtensions_ = ParseCommaText(cfg_.TextSetting("TransferTypeAsciiExtensions"));

    // App data takes precedence. Next comes a non-empty custom directory, and otherwise the
    // program directory. The directory field's text is only replaced in the custom case.
    if (cfg_.UseAppData()) {
        CoUseAppData->setCurrentIndex(AppDataItem);
    } else if (!cfg_.CustomConfigDir().empty()) {
        CoUseAppData->setCurrentIndex(CustomDirItem);
        EConfigDir->setText(Q(cfg_.CustomConfigDir()));
    } else {
        CoUseAppData->setCurrentIndex(ProgramDirItem);
    }
    // setCurrentIndex does not emit activated, so the field's enabled state is updated by hand.
    CoUseAppDataChange();

    // A store that is encrypted but still locked counts as not set. In that case the page offers
    // "Create", and "Disable" is off.
    passwordSet_ = cfg_.LoginsEncrypted && !cfg_.LoginsLocked;
    // Any edits that were prepared before are dropped on each load, so a reload shows the store's
    // state.
    passwordChanged_ = false;
    newPassword_.clear();
    ShowMasterPasswordState();
}

// --- controls → settings ---

bool ConfigWindow::OptionsAcceptable()
{
    // Stored as text, a size that is no number would make the next load of config.xml fail to
    // convert it, and lose every setting written after it.
    for (QLineEdit* size : {EWidth, EHeight}) {
        int32_t pixels = 0;
        // Example: " 120 " passes after trimming. "0", "-5" and "12px" are refused.
        if (!ParseInt(S(size->text().trimmed()), pixels) || pixels < 1) {
            ShowMessageBox(Tr("Please enter the largest width and height of thumbnails as whole numbers of pixels."),
                           mb::ErrorBox, mb::Ok);
            // The tab is switched first so the field is visible before it takes the focus.
            PageCfg->setCurrentWidget(TabThumbnails);
            size->setFocus();
            return false;
        }
    }
    // A relative directory would name another place each time the program starts elsewhere.
    const QString dir = EConfigDir->text().trimmed();
    // An empty directory passes this check. "conf" is refused, and "/srv/conf" is accepted.
    if (CoUseAppData->currentIndex() == CustomDirItem && !dir.isEmpty() && !dir.startsWith(QLatin1Char('/'))) {
        ShowMessageBox(Tr("Please enter the configuration directory as a full path, beginning with \"/\"."),
                       mb::ErrorBox, mb::Ok);
        PageCfg->setCurrentWidget(TabAdvanced);
        EConfigDir->setFocus();
        return false;
    }
    return true;
}

// Call this only after OptionsAcceptable has returned true. The thumbnail sizes are parsed here
// without checking.
void ConfigWindow::SaveOptions()
{
    // A combo without an item (a stored value it does not offer) leaves its setting alone.
    auto saveIndex = [this](const char* key, const QComboBox& combo) {
        if (combo.currentIndex() >= 0) cfg_.SetSetting(key, static_cast<int32_t>(combo.currentIndex()));
    };
    saveIndex("DefaultTag", *CDefaultTag);
    saveIndex("ThumbDefaultAction", *CUploadingPicture);
    cfg_.SetSetting("ThumbName", S(CNamingScheme->currentText()));
    // Item 4 writes DoNotUploadValue instead of its own index.
    if (COverwriteMode->currentIndex() == DoNotUploadItem)
        cfg_.SetSetting("Overwrite", DoNotUploadValue);
    else
        saveIndex("Overwrite", *COverwriteMode);
    // When the server combo is disabled or has no item, the stored default server is left
    // unchanged.
    if (CServer->isEnabled() && CServer->currentIndex() >= 0)
        cfg_.SetSetting("DefaultServer", static_cast<int32_t>(CServer->currentData().toInt()));
    saveIndex("DirectoryCreation", *CDirectoryCreationMode);
    saveIndex("TransferType", *CTransferType);
    cfg_.SetSetting("ParallelTransfers", static_cast<int32_t>(SEParallelTransfers->value()));
    // Whole numbers: OptionsAcceptable checked them.
    int32_t width = 0, height = 0;
    // The results are ignored because OptionsAcceptable has already refused any text that fails to
    // parse.
    ParseInt(S(EWidth->text().trimmed()), width);
    ParseInt(S(EHeight->text().trimmed()), height);
    cfg_.SetSetting("ThumbWidth", width);
    cfg_.SetSetting("ThumbHeight", height);
    const std::pair<const char*, QCheckBox*> boxes[] = {
        {"AutoUpdate", ChUpdates}, {"ThumbFrame", ChThumbFrame}, {"ThumbInfo", ChThumbDimensions},
        {"SimpleMenu", ChContextSimple}, {"Minimize", ChMinimize}, {"AutoClose", ChAutoClose},
        {"AutoCloseCopy", ChAutoCloseCopy}, {"KeepOpen", ChKeepOpen}, {"RememberWindowPositions", ChRememberPositions},
        {"Log", ChLog}, {"History", ChHistory}};
    for (const auto& [key, box] : boxes) cfg_.SetSetting(key, box->isChecked());

    // The file is written to the directory that results; the one in the old place stays.
    const int place = CoUseAppData->currentIndex();
    if (place == AppDataItem) {
        // true is set only when it is not already so. false is set every time.
        if (!cfg_.UseAppData()) cfg_.SetUseAppData(true);
    } else {
        cfg_.SetUseAppData(false);
    }
    // Example: custom item with "/srv/conf" while "/old" is stored, and SetConfigDir("/srv/conf")
    // is called. App data item while "/old" is stored, and SetConfigDir("") is called. No
    // difference, and there is no call.
    const std::string dir = place == CustomDirItem ? S(EConfigDir->text().trimmed()) : std::string();
    if (place == CustomDirItem ? dir != cfg_.CustomConfigDir() : !cfg_.CustomConfigDir().empty()) cfg_.SetConfigDir(dir);

    // The slider's range keeps this value within 1 to 100.
    cfg_.SetSetting("ThumbQuality", static_cast<int32_t>(TbCompression->value()));
    cfg_.SetSetting("TransferTypeAsciiExtensions", CommaText(asciiExtensions_));

    // Three cases. A new password is set. A disable is dropped. An untouched but locked password
    // is also dropped. This step runs after every other setting has been written.
    if (passwordChanged_ && passwordSet_)
        cfg_.SetMasterPassword(newPassword_);
    else if (passwordChanged_ || cfg_.LoginsLocked)
        cfg_.DropMasterPassword();  // when locked: the main window said so before opening
}

// --- handlers ---

void ConfigWindow::FieldChange() { SetModified(true); }

// The history is cleared only after the user confirms. A HistoryError is shown in a box, and other
// exceptions pass to the caller.
void ConfigWindow::BClearHistoryClick()
{
    if (ShowMessageBox(Tr("Delete every entry of the upload history? This cannot be undone."), mb::Confirmation,
                       mb::Yes | mb::No) != mb::IdYes)
        return;
    try {
        // A temporary history on the default path is cleared at once, even if the window is later
        // cancelled.
        UploadHistory(UploadHistory::DefaultPath()).Clear();
        ShowMessageBox(Tr("The upload history is empty now."), mb::Information, mb::Ok);
    } catch (const HistoryError& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

void ConfigWindow::CoUseAppDataChange()
{
    // The field and the Browse button are usable only when the custom directory item is chosen.
    const bool custom = CoUseAppData->currentIndex() == CustomDirItem;
    EConfigDir->setEnabled(custom);
    BConfigDir->setEnabled(custom);
}

void ConfigWindow::BConfigDirClick()
{
    // The dialog opens at the directory currently typed. An empty result means the user cancelled,
    // and nothing changes.
    const QString dir = QFileDialog::getExistingDirectory(this, TrQ("Configuration directory"), EConfigDir->text());
    if (dir.isEmpty()) return;
    // setText does not emit textEdited, so the edit is recorded explicitly.
    EConfigDir->setText(dir);
    FieldChange();
}

void ConfigWindow::ShowMasterPasswordState()
{
    BDisableMaster->setEnabled(passwordSet_);
    BMasterPass->setText(passwordSet_ ? TrQ("&Change master password") : TrQ("&Create master password"));
    // The accessible name is the caption without its mnemonic '&'.
    BMasterPass->setAccessibleName(BMasterPass->text().remove(QLatin1Char('&')));
}

void ConfigWindow::BMasterPassClick()
{
    // The dialog runs modally in Set mode. Its password field is read after exec returns.
    MasterPasswordDialog window(this);
    window.SetMode(MasterPasswordMode::Set);
    const int result = window.exec();
    // The warning appears only for a store that is still locked and for any result other than
    // ResultNeither. Answering No returns before anything is recorded or marked modified.
    if (result != MasterPasswordDialog::ResultNeither && cfg_.LoginsLocked &&
        ShowMessageBox(Tr("You did not enter your old master password when Cobaltern was started. If you change your "
                          "master password now, you will lose all login information saved with the old master "
                          "password. Do you really want to change your master password?"),
                       mb::Confirmation, mb::Yes | mb::No) != mb::IdYes)
        return;
    // Only ResultOk prepares a new password. SaveOptions applies it, and until then the store is
    // untouched.
    if (result == MasterPasswordDialog::ResultOk) {
        passwordChanged_ = true;
        passwordSet_ = true;
        newPassword_ = S(window.EPass->text());
        ShowMasterPasswordState();
    }
    // Reached for every result that is not returned early, so the window is marked modified even
    // when no password was prepared.
    FieldChange();
}

void ConfigWindow::BDisableMasterClick()
{
    // The second question is asked only when the store is locked. The && and || short-circuit, so
    // answering No to the first question skips it.
    if (ShowMessageBox(Tr("Are you sure you want to disable your master password?"), mb::Confirmation,
                       mb::Yes | mb::No) == mb::IdYes &&
        (!cfg_.LoginsLocked ||
         ShowMessageBox(Tr("You did not enter your old master password when Cobaltern was started. If you disable the "
                           "master password now, you will lose all login information saved with the old master "
                           "password. Do you really want to disable your master password?"),
                        mb::ErrorBox, mb::Yes | mb::No) == mb::IdYes)) {
        // Only prepared here. SaveOptions drops the master password because passwordChanged_ is
        // set and passwordSet_ is not.
        passwordChanged_ = true;
        passwordSet_ = false;
        newPassword_.clear();
        ShowMasterPasswordState();
    }
    // Runs even when the user answered No, so the window is marked modified either way.
    FieldChange();
}

void ConfigWindow::ChContextClick()
{
    // After the click, isChecked is the state the user asked for.
    const bool install = ChContextShow->isChecked();
    const std::string module = contextmenu::ShippedModulePath(cfg_.ProgramDir);
    // Without a readable module, an install is refused and the box is reset. A removal returns
    // quietly and leaves the box as clicked.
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
        // Acts at once. The registered flag is read back from ContextMenuInstalled rather than
        // assumed from the request.
        install ? contextmenu::InstallContextMenu(cfg_.ProgramDir) : contextmenu::RemoveContextMenu();
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ShowMessageBox(Tr("Restart GNOME Files to see the change: close its windows or run \"nautilus -q\"."),
                       mb::Information, mb::Ok);
    } catch (const contextmenu::NeedsAdministratorError&) {
        // The command runs asynchronously. The box below first shows the current state, and the
        // process's handlers update it when the command ends.
        RunContextMenuCommandAsAdministrator(install);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        // After a failure, the real state is read again so the box does not show the request.
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
    }
    // Every path that reaches here leaves the box showing the installed state.
    ChContextShow->setChecked(cfg_.ContextMenuRegistered);
}

// GNOME Files loads extensions only from a system directory: the command-line program does the
// change as root, after the desktop has asked for the rights. Not waited for: the box follows
// what the module file says once the command has ended.
void ConfigWindow::RunContextMenuCommandAsAdministrator(bool install)
{
    const std::string cli = FindProgram(cfg_.ProgramDir, "cobaltern-cli");
    // Without the command-line program nothing can run, so the box falls back to the installed
    // state.
    if (cli.empty()) {
        ShowMessageBox(Format1(Tr("The program cobaltern-cli, which installs the context menu, was not found in %s. "
                                  "Please reinstall Cobaltern."),
                               cfg_.ProgramDir),
                       mb::ErrorBox, mb::Ok);
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ChContextShow->setChecked(cfg_.ContextMenuRegistered);
        return;
    }
    // command[0] is the program to start. The remaining entries are passed as its arguments.
    const std::vector<std::string> command = contextmenu::AdministratorCommand(cli, install);
    // The process is a child of the window. Each handler frees it with deleteLater once it is
    // done.
    auto* process = new QProcess(this);
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i) arguments << Q(command[i]);
    // Success means the installed state now equals the request. Any other outcome either shows an
    // error box or, for 126, stays silent.
    connect(process, &QProcess::finished, this, [this, process, install](int exitCode, QProcess::ExitStatus status) {
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ChContextShow->setChecked(cfg_.ContextMenuRegistered);
        if (cfg_.ContextMenuRegistered == install)
            ShowMessageBox(Tr("Restart GNOME Files to see the change: close its windows or run \"nautilus -q\"."),
                           mb::Information, mb::Ok);
        else if (status != QProcess::NormalExit || exitCode != 126)  // 126: the user declined to give the rights
            ShowMessageBox(Format1(install ? Tr("The context menu could not be installed.\r\n\r\n%s")
                                           : Tr("The context menu could not be removed.\r\n\r\n%s"),
                                   S(QString::fromLocal8Bit(process->readAllStandardError()).trimmed())),
                           mb::ErrorBox, mb::Ok);
        // deleteLater, because the process is still emitting the signal that runs this handler.
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Only a failure to start is handled here. A crash still ends in finished with CrashExit,
        // which the other handler reports.
        if (error != QProcess::FailedToStart) return;
        ShowMessageBox(Tr("The context menu needs administrator rights, and pkexec, which asks for them, could not be "
                          "started. Install the package pkexec, or run as root: cobaltern-cli context-menu install"),
                       mb::ErrorBox, mb::Ok);
        cfg_.ContextMenuRegistered = contextmenu::ContextMenuInstalled();
        ChContextShow->setChecked(cfg_.ContextMenuRegistered);
        process->deleteLater();
    });
    // Starts the program with its arguments. Nothing waits for the process.
    process->start(Q(command[0]), arguments);
}

// --- the editors ---

void ConfigWindow::BExtensionsClick()
{
    // The list is replaced with editor.Result() whatever exec returned. It reaches the settings
    // only through SaveOptions.
    AsciiExtensionsDialog editor(this, inputBox_, asciiExtensions_);
    editor.exec();
    asciiExtensions_ = editor.Result();
    FieldChange();
}

void ConfigWindow::BAutoSortClick()
{
    // A negative id means no server is selected, and the button does nothing.
    if (currentServerId_ < 0) return;
    // The dialog edits the server's working copy through this pointer. The pointer is cleared
    // after exec so the dialog keeps none.
    formAutoSort_->SetServer(&WorkingCopy(currentServerId_, AnyKind));
    formAutoSort_->exec();
    formAutoSort_->SetServer(nullptr);
    ServerFieldChange();
}

void ConfigWindow::BHTTPFileURLClick()
{
    // The pattern and match position are copied back whatever exec returned, and the server is
    // marked modified.
    FileUrlPatternDialog editor(this, httpFileUrlRegex_, httpFileUrlMatchPos_);
    editor.exec();
    httpFileUrlRegex_ = editor.Regex();
    httpFileUrlMatchPos_ = editor.MatchPos();
    ServerFieldChange();
}

void ConfigWindow::BHTTPAdditionalFieldsClick()
{
    // The fields are replaced with editor.Result() after exec, the same way the ASCII extensions
    // are.
    FormFieldsDialog editor(this, inputBox_, httpAdditionalFields_);
    editor.exec();
    httpAdditionalFields_ = editor.Result();
    ServerFieldChange();
}

}  // namespace cobaltern
