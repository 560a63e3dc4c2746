#pragma once
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace cobaltern {

class Settings;

// "Import Servers": appends the servers of an export file to the server list and saves it.
class ImportServersDialog : public QDialog {
    Q_OBJECT
public:
    // Restores the window's position.
    explicit ImportServersDialog(Settings& cfg, QWidget* parent = nullptr);
    // Saves the window's position.
    ~ImportServersDialog() override;

    // The open dialog, starting from the given path → the chosen file, nothing when cancelled.
    // Unset: the system's dialog.
    std::function<std::optional<std::string>(const std::string& current)> ChooseImportFile;

    QGroupBox* GFile;
    QLineEdit* EFile;
    QPushButton* BSelectFile;
    QPushButton* BOK;
    QPushButton* BCancel;

    void BSelectFileClick();
    // Imports the file named in EFile; closes the window after "Import successful!", keeps it
    // open after any failure so that another file can be chosen.
    void BOKClick();

private:
    std::optional<std::string> AskImportFile(const std::string& current);

    Settings& cfg_;
};

}  // namespace cobaltern
