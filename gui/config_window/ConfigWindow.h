#pragma once
#include <QDialog>
#include <QHash>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/settings/FolderNodeList.h"
#include "gui/platform/QtDispatcher.h"
#include "gui/widgets/ControlBuilders.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace cobaltern {

class Settings;
class ConnectionCheck;
class AutoSortRulesDialog;
class ConnectionLogDialog;
class ProxyOptionsDialog;
class ResultsWindow;
class FolderNode;
class ServerRecord;
class ServerTree;

// The configuration window "Configuration": the server catalogue on its "Servers" page, the
// options on the other pages. Servers are edited on working copies that "OK" and "Apply" commit
// to the settings store and write to config.xml; "Cancel" throws them away.
class ConfigWindow : public QDialog {
    Q_OBJECT
public:
    using InputBoxFunction = cfgwidgets::InputBoxFunction;

    // inputBox: empty for a standard input dialog.
    explicit ConfigWindow(Settings& cfg, QWidget* parent = nullptr, InputBoxFunction inputBox = {});
    ~ConfigWindow() override;
    // The program's manual update check for "Check now" (announcements skipped); the button
    // stays disabled without one.
    void SetUpdateCheck(std::function<void()> check);

    // --- the tree and the server fields ---
    void FillServerTree();
    // The working copy of the server with the id, in the kind (0 FTP, 1 SFTP, 2 HTTP; AnyKind
    // keeps the kind it has), made from the live record or created when there is none.
    static constexpr int AnyKind = -1;
    ServerRecord& WorkingCopy(int32_t id, int kind);
    // Validates the fields and copies them into the working copy; false (after an error box, with
    // the focus on the offending field) when a value is not acceptable.
    bool StoreServerFields();
    // The kind combo's handler: the groups of the chosen kind.
    void ServerKindChange();
    void PMServerClick();
    void PMDirectoryClick();
    // Asks for the name of a new folder below the selected node, starting with the suggestion.
    void AskNewFolder(const std::string& suggestion);
    void PMRenameClick();
    void PMDuplicateClick();
    void PMDeleteClick();
    // "Synchronize Directories": the selected FTP server's folders from its remote directories
    // (config_window/F_SyncDirs.cpp).
    void PMSyncDirsClick();
    void BTestClick();
    void BTestUrlClick();
    // The editors of the current server and of the ASCII extensions.
    void BAutoSortClick();
    void BHTTPFileURLClick();
    void BHTTPAdditionalFieldsClick();
    void BExtensionsClick();
    // The master password: prepared here, carried out by the next commit.
    void BMasterPassClick();
    void BDisableMasterClick();
    // Registers or removes the file-manager extension at once.
    void ChContextClick();
    void BApplyClick();
    void BSaveClick();
    void BCancelClick();
    // Commits the option controls and the working copies to the settings store and writes
    // config.xml. On failure (after the box that says why) the store, the master password and the
    // choice of configuration directory are as they were and every edit stays in the window.
    bool SaveAll();
    // A field's value for storage: the default it stands for while it shows the placeholder.
    std::string FieldValue(const QLineEdit& field) const;

    bool FieldsPending() const { return fieldsPending_; }
    bool Modified() const { return modified_; }
    int32_t CurrentServerId() const { return currentServerId_; }
    const FolderNodeList& WorkingCopies() const { return workingCopies_; }
    // The connection test still runs (its report not yet shown).
    bool TestRunning() const;
    ConnectionLogDialog* FormLog() const { return formLog_.get(); }
    AutoSortRulesDialog* FormAutoSort() const { return formAutoSort_; }
    ProxyOptionsDialog* FormProxyOptions() const { return formProxyOptions_; }
    // The extension list and the master password as this window holds them.
    const std::vector<std::string>& AsciiExtensions() const { return asciiExtensions_; }
    bool PasswordSet() const { return passwordSet_; }
    bool PasswordChanged() const { return passwordChanged_; }
    ResultsWindow* FormSuccess() const { return formSuccess_; }

    // Controls.
    QPushButton* BSave;
    QPushButton* BCancel;
    QPushButton* BApply;
    QTabWidget* PageCfg;
    QWidget* TabServers;
    QWidget* TabGeneral;
    QWidget* TabThumbnails;
    QWidget* TabAdvanced;
    QTreeWidget* TreeServers;
    QPushButton* ButtonNew;
    QPushButton* ButtonFolder;
    QPushButton* BSyncDirs;
    QWidget* PServer;
    QComboBox* CServerKind;
    QGroupBox* GConnection;
    QLineEdit* EHost;
    QLineEdit* EPort;
    QLineEdit* EditUser;
    QLineEdit* EditPass;
    QPushButton* BTest;
    QPushButton* BProxyOptions;
    QGroupBox* GFTPOptions;
    QCheckBox* ChPassive;
    QComboBox* CUseTLS;
    QGroupBox* GSFTPOptions;
    QLineEdit* ESFTPKeyFile;
    QGroupBox* GHTTPOptions;
    QLineEdit* EHTTPActionURL;
    QLineEdit* EHTTPFormFile;
    QPushButton* BHTTPFileURL;
    QPushButton* BHTTPAdditionalFields;
    QGroupBox* GDirectories;
    QPushButton* BAutoSort;
    QLineEdit* EditDir;
    QLineEdit* EditDefaultDir;
    QLineEdit* EditURL;
    QPushButton* BTestUrl;
    // General Options.
    QComboBox* CServer;  // the default server
    QComboBox* COverwriteMode;
    QComboBox* CDirectoryCreationMode;
    QComboBox* CDefaultTag;
    QComboBox* CTransferType;
    QSpinBox* SEParallelTransfers;
    QPushButton* BExtensions;
    QLabel* LMPWExplain;
    QPushButton* BMasterPass;
    QPushButton* BDisableMaster;
    QCheckBox* ChUpdates;
    QPushButton* BCheckForUpdate;
    // Thumbnails.
    QComboBox* CUploadingPicture;
    QLineEdit* EWidth;
    QLineEdit* EHeight;
    QCheckBox* ChThumbFrame;
    QCheckBox* ChThumbDimensions;
    QComboBox* CNamingScheme;
    QSlider* TbCompression;
    // Advanced.
    QCheckBox* ChContextShow;
    QCheckBox* ChContextSimple;
    QCheckBox* ChMinimize;
    QCheckBox* ChAutoClose;
    QCheckBox* ChAutoCloseCopy;
    QCheckBox* ChKeepOpen;
    QCheckBox* ChRememberPositions;
    QCheckBox* ChLog;
    QCheckBox* ChHistory;
    QPushButton* BClearHistory;
    QComboBox* CoUseAppData;
    QLineEdit* EConfigDir;
    QPushButton* BConfigDir;
    QMenu* PopupServer;
    QAction* PMRename;
    QAction* PMNew;
    QAction* PMServer;
    QAction* PMDirectory;
    QAction* PMDuplicate;
    QAction* PMSyncDirs;
    QAction* PMDelete;

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void BuildServersPage();
    void BuildPopupMenu();
    // The option pages (F_CFGOptions.cpp).
    void BuildGeneralPage();
    void BuildThumbnailsPage();
    void BuildAdvancedPage();
    void LoadAll();
    void LoadOptions();
    // Validates the option controls before anything is committed; false after a box.
    bool OptionsAcceptable();
    // The option part of the commit: settings, configuration directory, master password. Raises
    // Error when the registry file cannot be written.
    void SaveOptions();
    void ShowMasterPasswordState();
    void RunContextMenuCommandAsAdministrator(bool install);
    void FieldChange();
    void CoUseAppDataChange();
    void BConfigDirClick();
    // Deletes the upload history at once, after asking.
    void BClearHistoryClick();
    void SetModified(bool modified);
    void ServerFieldChange();
    // The selection change: shows the node's server (or nothing for the root).
    void TreeServersChange(QTreeWidgetItem* item);
    // Before the selection moves: stores pending fields; false keeps the selection where it is.
    bool TreeServersChanging();
    void TreeServersEdited(QTreeWidgetItem* item, const QString& caption);
    void ShowPopup(const QPoint& pos);
    void EnableServerControls(int level);
    void ClearServerFields();
    // The groups of the kind, and the port placeholder for FTP and SFTP.
    void ShowKindGroups(int kind);
    void ShowDefaultPlaceholder(QLineEdit& field, const std::string& defaultValue);
    void DefaultEnter(QLineEdit& field);
    bool FormCloseQuery();
    void FinishTest(int result, const std::string& error);
    void ReportTest(int result);
    void CopyTestLog();
    // The node's level: 0 root, 1 server, 2 and deeper folders; -1 for none.
    static int Level(const QTreeWidgetItem* item);
    QTreeWidgetItem* ServerItem(QTreeWidgetItem* item) const;
    // The folder of a folder node in its server's working copy.
    FolderNode* FolderOf(QTreeWidgetItem* item);
    QTreeWidgetItem* AddServerNode(const ServerRecord& server);
    void AddFolderNodes(QTreeWidgetItem* parent, const FolderNode& folder);
    void AddServerItem(const ServerRecord& server);
    int ServerItemIndex(int32_t id) const;
    std::string AskInput(const std::string& caption, const std::string& prompt, const std::string& text);

    Settings& cfg_;
    InputBoxFunction inputBox_;
    std::function<void()> updateCheck_;
    // Made once: a large catalogue has a hundred thousand nodes.
    QIcon serverIcon_;
    QIcon folderIcon_;
    ServerTree* tree_;
    QTreeWidgetItem* root_ = nullptr;
    int32_t currentServerId_ = -1;
    bool fieldsPending_ = false;
    bool modified_ = false;
    QHash<QLineEdit*, QString> placeholderDefaults_;
    FolderNodeList workingCopies_;
    std::vector<std::string> httpAdditionalFields_;
    std::string httpFileUrlRegex_;
    int32_t httpFileUrlMatchPos_ = 0;

    QtDispatcher dispatcher_;
    std::unique_ptr<ConnectionCheck> test_;
    std::unique_ptr<ConnectionLogDialog> formLog_;
    QTimer* logTimer_;
    ResultsWindow* formSuccess_ = nullptr;  // a child window, made on the first preview
    QueueEntryList previewEntries_;

    AutoSortRulesDialog* formAutoSort_;            // child windows made with this one
    ProxyOptionsDialog* formProxyOptions_;
    std::vector<std::string> asciiExtensions_;
    bool passwordSet_ = false;
    bool passwordChanged_ = false;
    std::string newPassword_;
};

}  // namespace cobaltern

namespace cobaltern {

// The page the configuration window opens on.
enum class ConfigPage { Servers, General };

// "&Options..." and "Manage &servers...": refuses a read-only config.xml, warns when the master
// password was not entered (the user may stop there), then shows the window modally on the page.
// Returns whether the window was shown.
bool OpenConfiguration(Settings& cfg, QWidget* parent, ConfigPage page, ConfigWindow::InputBoxFunction inputBox = {},
                       std::function<void()> checkForUpdates = {});

}  // namespace cobaltern
