#pragma once
#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/config_window/OptionPage.h"
#include "gui/widgets/ControlBuilders.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace cobaltern {

// The page "General Options": the defaults of an upload, the ASCII extensions, the master
// password and the update check. The master password is only prepared here; the commit carries
// it out.
class GeneralPage : public OptionPage {
    Q_OBJECT
public:
    GeneralPage(Settings& cfg, QWidget* parent, cfgwidgets::InputBoxFunction inputBox);

    void Load() override;
    void Store() const override;
    // Sets, changes or drops the master password as prepared (last in a commit).
    void StoreMasterPassword() const;
    // After a commit: the store's master password is the one shown.
    void MasterPasswordCommitted();
    // The program's manual update check for "Check now"; the button stays disabled without one.
    void SetUpdateCheck(std::function<void()> check);
    // The chosen default tag style, for the URL preview.
    int TagStyle() const;

    // The default server's choices follow the servers page.
    void AddServerChoice(int32_t id, const QString& caption);
    void RenameServerChoice(int32_t id, const QString& caption);
    void RemoveServerChoice(int32_t id);

    // The extension list and the master password as this page holds them.
    const std::vector<std::string>& AsciiExtensions() const { return asciiExtensions_; }
    bool PasswordSet() const { return passwordSet_; }
    bool PasswordChanged() const { return passwordChanged_; }

private:
    void BuildDefaults(QVBoxLayout* page);
    void BuildMasterPassword(QVBoxLayout* page);
    void BuildUpdates(QVBoxLayout* page);
    void LoadServerChoices();
    int ServerChoiceIndex(int32_t id) const;
    void ShowMasterPasswordState();
    void EditAsciiExtensions();
    void CreateMasterPassword();
    void DisableMasterPassword();

    cfgwidgets::InputBoxFunction inputBox_;
    std::function<void()> updateCheck_;
    QIcon serverIcon_;
    std::vector<std::string> asciiExtensions_;
    bool passwordSet_ = false;
    bool passwordChanged_ = false;
    std::string newPassword_;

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
};

}  // namespace cobaltern
