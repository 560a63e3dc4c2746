/*
 * Master-password dialog with two modes. In "eingabe" it asks for the password to load encrypted
 * settings; in "setzen" it asks for a new password twice. SetMode shows the button panel of the
 * chosen mode and makes that panel's OK the default button. The dialog finishes with ResultOk,
 * ResultCancel when loading is declined, or ResultNeither when setting is cancelled.
 * AskMasterPassword uses the entry mode with preset text and returns the text only on ResultOk.
 */
#include "catalogue/F_MasterPass.h"

#include "locale/QtTranslation.h"
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace cobaltern {

namespace {
QLineEdit* PasswordEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet sets the character shown in place of each typed one.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    return edit;
}
}  // namespace

TFMasterPass::TFMasterPass(QWidget* parent) : QDialog(parent)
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

    PEingabe = new QWidget(this);
    auto* eingabe = new QHBoxLayout(PEingabe);
    eingabe->setContentsMargins(0, 0, 0, 0);
    eingabe->addStretch();
    BOk = new QPushButton(TrQ("OK"), PEingabe);
    BDontLoad = new QPushButton(TrQ("Cancel"), PEingabe);
    eingabe->addWidget(BOk);
    eingabe->addWidget(BDontLoad);
    layout->addWidget(PEingabe);

    PSetzen = new QWidget(this);
    auto* setzen = new QVBoxLayout(PSetzen);
    setzen->setContentsMargins(0, 0, 0, 0);
    LRepeat = new QLabel(TrQ("Repeat:"), PSetzen);
    ERepeat = PasswordEdit(PSetzen);
    LRepeat->setBuddy(ERepeat);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BSet = new QPushButton(TrQ("OK"), PSetzen);
    BCancel = new QPushButton(TrQ("Cancel"), PSetzen);
    buttons->addWidget(BSet);
    buttons->addWidget(BCancel);
    setzen->addWidget(LRepeat);
    setzen->addWidget(ERepeat);
    setzen->addLayout(buttons);
    layout->addWidget(PSetzen);

    // With autoDefault off, focusing a button never takes the default role, so Enter always goes
    // to the button that SetMode made default.
    for (QPushButton* b : {BOk, BDontLoad, BSet, BCancel}) b->setAutoDefault(false);
    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    connect(BDontLoad, &QPushButton::clicked, this, [this] { BDontLoadClick(); });
    connect(BSet, &QPushButton::clicked, this, [this] { BSetClick(); });
    connect(BCancel, &QPushButton::clicked, this, [this] { BCancelClick(); });
    // The constructor always starts in entry mode, and AskMasterPassword sets that mode again
    // before showing the dialog.
    SetMode("eingabe");
}

void TFMasterPass::SetMode(const std::string& mode)
{
    mode_ = mode;
    const bool setzen = mode == "setzen";
    setWindowTitle(setzen ? TrQ("Encrypt login information") : TrQ("Login information is encrypted"));
    LPass->setText(setzen ? TrQ("New master password:")
                          : TrQ("Please enter your master password to load encrypted settings:"));
    PEingabe->setVisible(!setzen);
    PSetzen->setVisible(setzen);
    BOk->setDefault(!setzen);
    BSet->setDefault(setzen);
}

void TFMasterPass::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog is centred after the base class has shown it; with no primary screen it stays
    // where Qt placed it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Selecting the text means preset text is replaced as soon as the user types.
    EPass->selectAll();
    EPass->setFocus();
}

void TFMasterPass::reject()
{
    // Escape or closing the window ends with the cancel of the current mode: ResultNeither when
    // setting, ResultCancel when entering.
    if (mode_ == "setzen")
        BCancelClick();
    else
        BDontLoadClick();
}

void TFMasterPass::BOkClick() { done(ResultOk); }

void TFMasterPass::BDontLoadClick() { done(ResultCancel); }

void TFMasterPass::BSetClick()
{
    // When the two entries differ, an error box appears and the dialog stays open for another try.
    if (EPass->text() != ERepeat->text()) {
        ShowMessageBox(Tr("Could not save master password because the entered passwords did not match."), mb::ErrorBox,
                       mb::Ok);
        return;
    }
    done(ResultOk);
}

void TFMasterPass::BCancelClick() { done(ResultNeither); }

std::optional<std::string> AskMasterPassword(QWidget* parent, const std::string& shownText)
{
    TFMasterPass window(parent);
    window.SetMode("eingabe");
    window.EPass->setText(QString::fromStdString(shownText));
    // Any result other than ResultOk, including the window being closed, gives no password.
    if (window.exec() != TFMasterPass::ResultOk) return std::nullopt;
    return window.EPass->text().toStdString();
}

}  // namespace cobaltern
