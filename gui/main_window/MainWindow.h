#pragma once
#include <QMainWindow>
#include <QList>
#include <QIcon>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/platform/LogLines.h"
#include "core/queue/FileQueue.h"
#include "core/session/BackgroundUpload.h"
#include "core/session/UploadRules.h"
#include "core/transfer/UploadMeter.h"
#include "gui/platform/QtDispatcher.h"

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QMenu;
class QPushButton;
class QTimer;

namespace cobaltern {

class Settings;
class AboutDialog;
class HistoryWindow;
class LanguageMenu;
class ResultsWindow;
class QueuePanel;
class UploadNotifier;

// The main window: the upload queue, the server and target directory, the menus that lead to
// every other window, and the program's start-up from its command line.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the window is started with. The program passes its argument vector; tests also
    // answer the questions that would otherwise open a window of their own.
    struct Setup {
        // The argument vector as UTF-8 text, the program first.
        std::vector<std::string> Arguments;
        // The configuration directory for this run; empty: the one the registry names.
        std::string ConfigDir;
        // The master-password question (the text shown in the box → the entered password, or
        // nothing when the user declined). Unset: the master password window.
        std::function<std::optional<std::string>(const std::string& shownText)> AskMasterPassword;
        // An input box (caption, prompt, preset text) → the text; Cancel gives the preset text.
        // Unset: a standard input dialog.
        std::function<std::string(const std::string& caption, const std::string& prompt, const std::string& text)>
            InputBox;
        // The open-file dialog of "Add files to queue" → the chosen files, none when cancelled.
        // Unset: a standard file dialog.
        std::function<std::vector<std::string>()> ChooseFiles;
    };

    // Runs the start-up: settings, configuration file, server box, command line.
    explicit MainWindow(Setup setup, QWidget* parent = nullptr);
    // Appends "# EOF" to the log and writes it; frees the queue and the settings store.
    ~MainWindow() override;

    // The program's version text.
    static const char* Version();

    // Status panel 0: "No server selected!" without a valid server, else the text, else "Ready".
    void ShowStatusText(const std::string& text);
    // Fills the server box from the server list and ticks the transfer-type item of the setting.
    void FillServerBox();
    // The server box's change handler: takes the selected server and sets up the directory box.
    void CServerChange();
    // "Start Upload": the checks and questions, then the worker.
    void BUploadClick();
    // "Stop Upload": asks the worker to end; its result arrives through UploadFinished.
    void BStopClick();
    // Switches the controls between idle and uploading; the window counts as uploading until they
    // are idle again.
    void SetUploadControls(bool idle);
    // The worker's handlers, on the main thread.
    void UploadStatus(const std::string& text, StatusKind code);
    void UploadProgress(QueueEntry& entry);
    void UploadFileDone(QueueEntry& entry);
    // The worker's end, after its last notification.
    void UploadFinished(UploadResult result);
    void TimerETATimer();
    // After a processed queue: deletes temporary thumbnails, then the results window or the
    // program's end.
    void ShowUploadResults();
    // The actions of the first paint: the auto-start, or the update check and the welcome
    // question. Runs once, right after the window was first shown.
    void FormPaint();

    Settings& Cfg() { return *cfg_; }
    LogLines& Log() { return log_; }
    FileQueue& Queue() { return queue_; }
    bool AutoStart() const { return autoStart_; }
    bool AutoSort() const { return autoSort_; }
    bool FirstPaintPending() const { return firstPaintPending_; }
    // An upload runs from Start Upload until its result has been handled.
    bool UploadRunning() const;
    // The tick of "Enable Upload Debugging", handed to the next upload.
    bool UploadDebugging() const;
    // The target directory typed or chosen in the directory box.
    std::string TargetDir() const;

    // Makes the upload's protocol; empty: the one of the server's kind.
    ProtocolFactory MakeProtocol;
    // The results window, made on first use.
    ResultsWindow* FormSuccess() const { return formSuccess_.get(); }
    int64_t TotalBytes() const { return totalBytes_; }
    // The estimated end of the upload; null while no estimate exists.
    QDateTime EstimatedEnd() const { return estimatedEnd_; }

    // A downloaded update installer to open when the window closes; empty for none.
    std::string PendingInstaller;
    // The automatic update check of the first paint, when "AutoUpdate" is on.
    std::function<void()> AutoUpdateCheck;
    // "Check now" of the configuration window; none while no updater is attached.
    std::function<void()> ManualUpdateCheck;

    // Controls, for the windows and the upload control that work on this window.
    // The group "Queue": the grid, its popup menu and the progress bar.
    QueuePanel* GroupQueue = nullptr;
    QComboBox* CServer = nullptr;
    QWidget* PRootDir = nullptr;
    QLabel* LRootDir = nullptr;
    QComboBox* CSubdir = nullptr;
    QPushButton* BUpload = nullptr;
    QPushButton* BStop = nullptr;
    QLabel* StatusPanels[3] = {};
    QTimer* TimerETA = nullptr;
    QList<QIcon> ImageServers;  // 0 program, 1 server, 2 folder

    QAction* MenuAddFiles = nullptr;
    QAction* MenuHistory = nullptr;
    QAction* MenuExit = nullptr;
    QMenu* MenuTools = nullptr;
    QMenu* MenuLanguage = nullptr;
    QAction* MenuTransferAscii = nullptr;
    QAction* MenuTransferBinary = nullptr;
    QAction* MenuTransferAuto = nullptr;
    QAction* MenuExport = nullptr;
    QAction* MenuImport = nullptr;
    QAction* MenuOptions = nullptr;
    QAction* MenuManageServers = nullptr;
    QAction* MenuLoadEncryptedSeparator = nullptr;
    QAction* MenuLoadEncrypted = nullptr;
    QAction* MenuSupportForums = nullptr;
    QAction* MenuWebsite = nullptr;
    QAction* MenuOpenTempDir = nullptr;
    QAction* MenuUploadDebugging = nullptr;
    QAction* MenuAbout = nullptr;

    void MenuAddFilesClick();
    void MenuLoadEncryptedClick();
    void LoadSettings();
    // The Language menu's choice: stored, and the window in that language.
    void SelectLanguage(const std::string& language);
    // Sets every text of the window in the current language: once after the controls are made,
    // and again after each change of language.
    void RetranslateWindow();
    void MenuAboutClick();
    // "History": the upload history's window, made on first use.
    void MenuHistoryClick();
    HistoryWindow* FormHistory() const { return formHistory_.get(); }
    // The notifications of uploads that end while the window is not active.
    UploadNotifier* Notifier = nullptr;
    // "Export servers..." and "Import servers...": their windows, modally; after an import the
    // server box shows the servers added.
    void MenuExportClick();
    void MenuImportClick();
    AboutDialog* FormAbout = nullptr;
    void MenuOpenTempDirClick();
    void MenuUploadDebuggingClick();
    void TransferTypeClick(TransferTypeSetting transferType);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildQueuePanel(QWidget* central);
    QWidget* BuildServerGroup(QWidget* central);
    QLayout* BuildButtons(QWidget* central);
    void BindDialogKeys();
    void BuildStatusBar();
    void BuildMenus();
    bool LogOn() const;
    void ApplyServerArgument(const std::string& argument);
    void SelectServerInBox(int32_t id);
    std::string AskInput(const std::string& caption, const std::string& prompt, const std::string& text);

    Setup setup_;
    LogLines log_;
    FileQueue queue_;
    std::unique_ptr<Settings> cfg_;
    QActionGroup* transferTypes_ = nullptr;
    LanguageMenu* languageMenu_ = nullptr;
    // Controls that only RetranslateWindow needs to reach again.
    QMenu* fileMenu_ = nullptr;
    QMenu* transferMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QGroupBox* serverGroup_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLabel* directoryLabel_ = nullptr;
    bool firstPaintPending_ = false;
    bool autoStart_ = false;
    bool autoSort_ = false;
    bool uploadRunning_ = false;
    // Makes the thumbnails while the thumbnail window shows their progress.
    void MakeThumbnails(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir);
    // Runs the prepared session's transfer on the worker.
    void StartWorker();
    void ReturnFromResults();
    // The automatic update check runs at most once per program run.
    void RunUpdateCheck();
    bool updateChecked_ = false;

    QtDispatcher dispatcher_;
    // The upload from Start Upload until its result has been handled; the worker runs its transfer
    // and goes first.
    std::unique_ptr<UploadSession> session_;
    std::unique_ptr<BackgroundUpload> worker_;
    int64_t totalBytes_ = 0;
    int64_t bytesDone_ = 0;
    std::unordered_set<QueueEntry*> sending_;  // entries reported and not yet done: several at once
    UploadMeter meter_;
    QDateTime estimatedEnd_;
    std::vector<std::string> uploadWarnings_;  // the last upload's warnings (TLS refused, history not written)
    std::unique_ptr<ResultsWindow> formSuccess_;
    std::unique_ptr<HistoryWindow> formHistory_;
    // Records the ended upload in the history and tells the desktop when the window is not active;
    // returns the history's failure, else "".
    std::string RecordAndNotify(UploadResult result, bool windowActive);
};

}  // namespace cobaltern
