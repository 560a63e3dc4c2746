/*
 * Builds the dialog that holds one FTP server's proxy settings: a proxy type list, hostname, port,
 * username and password. Its owner writes and reads the public widgets directly, so the dialog
 * keeps no values of its own. The window's position is restored from the settings when the dialog
 * is built and saved again whenever it closes.
 */
#include "gui/config_window/ProxyOptionsDialog.h"

#include "gui/platform/Icons.h"
#include "gui/platform/WindowPositions.h"
#include "gui/widgets/ControlBuilders.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace cobaltern {

using namespace cfgwidgets;

ProxyOptionsDialog::ProxyOptionsDialog(Settings& cfg, QWidget* parent) : QDialog(parent), cfg_(cfg)
{
    setWindowTitle(TrQ("Proxy Options"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    GProxy = new QGroupBox(TrQ("Proxy"), this);
    auto* form = Form(GProxy);
    // The item index is the FTP client's proxy method.
    CProxyType = Combo(form, TrNoop("Proxy &type:"),
                       {TrNoop("(No proxy)"), "UserSite", "Site", "Open", "UserPass", "Transparent"}, GProxy);
    EProxyHostname = Field(form, TrNoop("&Hostname"), GProxy);
    EProxyPort = Field(form, TrNoop("P&ort"), GProxy);
    EProxyUsername = Field(form, TrNoop("&Username"), GProxy);
    EProxyPassword = Field(form, TrNoop("Pass&word"), GProxy);
    EProxyPassword->setEchoMode(QLineEdit::Password);
    EProxyPort->setMaximumWidth(90);
    layout->addWidget(GProxy);
    BOk = AddClosingButtons(layout, this);
    // The width is fixed at 340 and the height comes from the layout's size hint, so this call
    // must come after every widget has been added.
    setFixedSize(340, sizeHint().height());
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    Clear();
    RestoreWindowPosition(cfg_, *this, "Proxy");
}

void ProxyOptionsDialog::Clear()
{
    CProxyType->setCurrentIndex(0);
    EProxyHostname->clear();
    // The port starts as the text "0" rather than empty.
    EProxyPort->setText(QStringLiteral("0"));
    EProxyUsername->clear();
    EProxyPassword->clear();
}

void ProxyOptionsDialog::done(int result)
{
    // QDialog routes accept, reject and closing the window through done, so the position is saved
    // on every way out.
    SaveWindowPosition(cfg_, *this, "Proxy");
    QDialog::done(result);
}

}  // namespace cobaltern
