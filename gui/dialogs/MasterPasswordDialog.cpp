/*
 * One dialog serves two modes: Enter asks for the master password to load encrypted settings, and
 * Set asks for a new one twice. SetMode shows the matching button row, PEnter or PSet, retitles
 * the window and moves the default button. The result codes tell OK, cancelled loading and
 * cancelled setting apart. AskMasterPassword runs the dialog in Enter mode and returns the typed
 * text only on OK.
 */
#include "gui/dialogs/MasterPasswordDialog.h"

#include "core/platform/MessageBox.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace cobaltern {

namespace {
// Makes the masked edit used for both password fields; the style sheet picks the mask character by
// its code.
QLineEdit* PasswordEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    return edit;
}
}  // namespace

MasterPasswordDialog::MasterPasswordDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(TrQ("Master Password"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 5);
    layout->setSpacing(5);
    // Fixed to its contents: the window is not resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    LPass = new QLabel(this);
    EPass = PasswordEdit(this);
    EPass->setMinimumWidth(340);
    LPass->setBuddy(EPass);
    layout->addWidget(LPass);
    layout->addWidget(EPass);

    PEnter = new QWidget(this);
    auto* enterRow = new QHBoxLayout(PEnter);
    enterRow->setContentsMargins(0, 0, 0, 0);
    enterRow->addStretch();
    BOk = new QPushButton(TrQ("OK"), PEnter);
    BDontLoad = new QPushButton(TrQ("Cancel"), PEnter);
    enterRow->addWidget(BOk);
    enterRow->addWidget(BDontLoad);
    layout->addWidget(PEnter);

    PSet = new QWidget(this);
    auto* setColumn = new QVBoxLayout(PSet);
    setColumn->setContentsMargins(0, 0, 0, 0);
    LRepeat = new QLabel(TrQ("Repeat:"), PSet);
    ERepeat = PasswordEdit(PSet);
    LRepeat->setBuddy(ERepeat);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BSet = new QPushButton(TrQ("OK"), PSet);
    BCancel = new QPushButton(TrQ("Cancel"), PSet);
    buttons->addWidget(BSet);
    buttons->addWidget(BCancel);
    setColumn->addWidget(LRepeat);
    setColumn->addWidget(ERepeat);
    setColumn->addLayout(buttons);
    layout->addWidget(PSet);

    // No button is auto-default, so Enter goes only to the one SetMode makes default, and the
    // hidden row's buttons cannot take it.
    for (QPushButton* b : {BOk, BDontLoad, BSet, BCancel}) b->setAutoDefault(false);
    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    connect(BDontLoad, &QPushButton::clicked, this, [this] { BDontLoadClick(); });
    connect(BSet, &QPushButton::clicked, this, [this] { BSetClick(); });
    connect(BCancel, &QPushButton::clicked, this, [this] { BCancelClick(); });
    // The constructor leaves the label empty; SetMode fills it and replaces the title set above.
    SetMode(MasterPasswordMode::Enter);
}

void MasterPasswordDialog::SetMode(MasterPasswordMode mode)
{
    mode_ = mode;
    const bool newPassword = mode == MasterPasswordMode::Set;
    setWindowTitle(newPassword ? TrQ("Encrypt login information") : TrQ("Login information is encrypted"));
    LPass->setText(newPassword ? TrQ("New master password:")
                               : TrQ("Please enter your master password to load encrypted settings:"));
    PEnter->setVisible(!newPassword);
    PSet->setVisible(newPassword);
    // Exactly one visible default button: the Enter row's OK, or the Set row's OK.
    BOk->setDefault(!newPassword);
    BSet->setDefault(newPassword);
}

void MasterPasswordDialog::showEvent(QShowEvent* event)
{
    // Centred on the primary screen on each showing, after the base class has shown the window.
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Selected, so typing replaces any text set in advance, such as AskMasterPassword's shownText.
    EPass->selectAll();
    EPass->setFocus();
}

// Escape and closing the window give the same result as the visible Cancel: ResultNeither in Set
// mode, ResultCancel in Enter mode.
void MasterPasswordDialog::reject()
{
    if (mode_ == MasterPasswordMode::Set)
        BCancelClick();
    else
        BDontLoadClick();
}

void MasterPasswordDialog::BOkClick() { done(ResultOk); }

void MasterPasswordDialog::BDontLoadClick() { done(ResultCancel); }

void MasterPasswordDialog::BSetClick()
{
    // On a mismatch the window stays open with both fields as typed: "abc" and "abd" show the
    // error, while equal texts, even both empty, end with ResultOk.
    if (EPass->text() != ERepeat->text()) {
        ShowMessageBox(Tr("Could not save master password because the entered passwords did not match."), mb::ErrorBox,
                       mb::Ok);
        return;
    }
    done(ResultOk);
}

void MasterPasswordDialog::BCancelClick() { done(ResultNeither); }

std::optional<std::string> AskMasterPassword(QWidget* parent, const std::string& shownText)
{
    MasterPasswordDialog window(parent);
    window.SetMode(MasterPasswordMode::Enter);
    window.EPass->setText(Q(shownText));
    // Any other result, such as ResultCancel from Cancel or Escape, gives nothing; the text is
    // read after exec, while the window still exists.
    if (window.exec() != MasterPasswordDialog::ResultOk) return std::nullopt;
    return window.EPass->text().toStdString();
}

}  // namespace cobaltern
