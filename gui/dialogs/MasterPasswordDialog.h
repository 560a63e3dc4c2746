#pragma once
#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cobaltern {

// What the master password window asks for: the password that loads the logins, or a new one,
// typed twice.
enum class MasterPasswordMode { Enter, Set };

// The master password window, in one of its two modes.
class MasterPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // Results: OK, Cancel, and the "neither" of BCancel in mode Set.
    static constexpr int ResultOk = QDialog::Accepted;
    static constexpr int ResultCancel = QDialog::Rejected;
    static constexpr int ResultNeither = 128;

    explicit MasterPasswordDialog(QWidget* parent = nullptr);
    // The mode's caption, label and visible panel.
    void SetMode(MasterPasswordMode mode);
    MasterPasswordMode Mode() const { return mode_; }

    QLabel* LPass;
    QLineEdit* EPass;
    QWidget* PEnter;
    QPushButton* BOk;
    QPushButton* BDontLoad;
    QWidget* PSet;
    QLabel* LRepeat;
    QLineEdit* ERepeat;
    QPushButton* BSet;
    QPushButton* BCancel;

public Q_SLOTS:
    // Escape and the window's close button act as the visible panel's cancel button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BOkClick();
    void BDontLoadClick();
    void BSetClick();
    void BCancelClick();

    MasterPasswordMode mode_ = MasterPasswordMode::Enter;
};

// Shows the window in mode Enter with the given text in the box; the entered text on OK,
// nothing on any other way out. The settings store's master-password question for the windows.
std::optional<std::string> AskMasterPassword(QWidget* parent, const std::string& shownText);

}  // namespace cobaltern
