#pragma once
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace cobaltern {

class Settings;

// "Export Servers": the servers to write, whether with their logins, and where.
class ExportServersDialog : public QDialog {
    Q_OBJECT
public:
    // Fills the check list from the server list; restores the window's position.
    explicit ExportServersDialog(Settings& cfg, QWidget* parent = nullptr);
    // Saves the window's position.
    ~ExportServersDialog() override;

    // The save dialog → the chosen path, nothing when cancelled. Unset: the system's dialog.
    std::function<std::optional<std::string>()> ChooseTargetFile;
    // Shows the written file. Unset: ShowInFileManager.
    std::function<void(const std::string& path)> ShowTargetFile;

    QGroupBox* GServers;
    QListWidget* CheckServers;  // one checkable item per server; its data is the record's id
    QCheckBox* CIncludeUserPass;
    QLabel* LClearLogins;  // says that the file holds passwords; shown while CIncludeUserPass is ticked
    QCheckBox* COpenFolder;
    QPushButton* BOK;
    QPushButton* BCancel;

    void BOKClick();

private:
    std::optional<std::string> AskTargetFile();

    Settings& cfg_;
};

// Asks the desktop's file manager to show the file selected (org.freedesktop.FileManager1
// ShowItems on the session bus); where no file manager answers, opens the file's folder with the
// user's preferred program. Returns at once: the answer is handled when it arrives.
void ShowInFileManager(const std::string& path);

}  // namespace cobaltern
