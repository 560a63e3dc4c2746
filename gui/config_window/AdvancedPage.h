#pragma once
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cobaltern {

class Settings;

// The page "Advanced": the file manager's context menu (registered at once, not by the commit),
// the behaviour after an upload, logging and the upload history, and where the configuration
// files are kept.
class AdvancedPage : public QWidget {
    Q_OBJECT
public:
    AdvancedPage(Settings& cfg, QWidget* parent);

    void Load();
    // The field whose value cannot be stored, after a box that says why; nullptr when every
    // value is acceptable.
    QWidget* InvalidField() const;
    // Call once InvalidField has none. Raises Error when the registry file cannot be written.
    void Store() const;

Q_SIGNALS:
    void Changed();

private:
    // The boxes whose settings are stored as they are ticked.
    using StoredBoxList = std::array<QCheckBox*, 8>;
    StoredBoxList StoredBoxes() const;
    void BuildContextMenuAndBehaviour(QVBoxLayout* page);
    void BuildLogging(QVBoxLayout* page);
    void BuildConfigurationPlace(QVBoxLayout* page);
    void ShowConfigurationPlace();
    void BrowseConfigurationDirectory();
    // Deletes the upload history at once, after asking.
    void ClearHistory();
    // Registers or removes the file-manager extension at once.
    void ChangeContextMenu();
    void RunContextMenuCommandAsAdministrator(bool install);
    void ShowContextMenuState();

    Settings& cfg_;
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
};

}  // namespace cobaltern
