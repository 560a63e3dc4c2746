#pragma once
#include <array>

#include "gui/config_window/OptionPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cobaltern {

// The page "Advanced": the file manager's context menu (registered at once, not by the commit),
// the behaviour after an upload, logging and the upload history, and where the configuration
// files are kept.
class AdvancedPage : public OptionPage {
    Q_OBJECT
public:
    AdvancedPage(Settings& cfg, QWidget* parent);

    void Load() override;
    // A custom configuration directory must be a full path.
    QWidget* InvalidField() const override;
    // Raises Error when the registry file cannot be written.
    void Store() const override;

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
