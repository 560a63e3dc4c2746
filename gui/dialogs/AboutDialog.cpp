/*
 * Builds the About window and wires its two actions. The website label opens the web address with
 * the desktop's handler and reports a failure in a message box. The psftp button shows the licence
 * text read from the program's resources. The heading carries the program's version text, and the
 * translator line is hidden when the current translation names no translator.
 */
#include "gui/dialogs/AboutDialog.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/settings/Settings.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/ShellOpen.h"
#include "gui/platform/WebAddresses.h"

namespace cobaltern {

namespace {

// The libraries in the program and their licences; names and licence names are not translated.
const char* const Acknowledgements =
    "Qt 6 (LGPL 3)\n"
    "OpenSSL (Apache License 2.0)\n"
    "libcurl (curl license)\n"
    "PCRE2 (BSD license)\n"
    "Botan 2 (BSD 2-Clause license)\n"
    "pugixml (MIT license)\n"
    "libjpeg-turbo (IJG and BSD licenses)\n"
    "libpng (libpng license), zlib (zlib license)\n"
    "FreeType (FreeType License), Fontconfig (MIT license)\n"
    "DejaVu fonts (Bitstream Vera license)";

}  // namespace

QString AboutDialog::PsftpLicence()
{
    // The ":/" prefix is a Qt resource path, so the text comes from inside the program, not from a
    // file on disk.
    QFile file(QStringLiteral(":/psftp-licence.txt"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(TrQ("About"));
    auto* layout = new QVBoxLayout(this);

    // The translated text holds "%s", and replace puts the version text there, so a translation
    // can place the version anywhere in the heading.
    LUeberschrift = new QLabel(TrQ("About Cobaltern %s").replace(QStringLiteral("%s"), QString::fromLatin1(Settings::VersionText())), this);
    QFont heading = LUeberschrift->font();
    // 1.6 times the label's default size: a 9 point font becomes 14.4 points.
    heading.setPointSizeF(heading.pointSizeF() * 1.6);
    heading.setBold(true);
    LUeberschrift->setFont(heading);
    layout->addWidget(LUeberschrift);

    const std::string translator = translation::Translator();
    LTranslation = new QLabel(TrQ("Translation by %s").replace(QStringLiteral("%s"), Q(translator)), this);
    // With no translator name the label is still made but hidden, so no bare "Translation by" line
    // appears.
    LTranslation->setVisible(!translator.empty());
    layout->addWidget(LTranslation);

    // Shown in link style; a click opens the label's own text.
    LWebsite = new QLabel(this);
    const QString address = QString::fromLatin1(WebsiteAddress);
    // The address is HTML-escaped before it goes into the rich text, so a character such as & or <
    // cannot break the markup.
    LWebsite->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
    LWebsite->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Screen readers get the plain address rather than the markup.
    LWebsite->setAccessibleName(address);
    connect(LWebsite, &QLabel::linkActivated, this, [this] { LWebsiteClick(); });
    layout->addWidget(LWebsite);

    auto* thanks = new QGroupBox(TrQ("Acknowledgements"), this);
    auto* thanksLayout = new QVBoxLayout(thanks);
    auto* thanksText = new QLabel(TrQ("Cobaltern is built on these libraries:") + QLatin1Char('\n') +
                                      QString::fromLatin1(Acknowledgements),
                                  thanks);
    thanksText->setWordWrap(true);
    // Selectable, so the library list can be copied.
    thanksText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    thanksLayout->addWidget(thanksText);
    layout->addWidget(thanks);

    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(TrQ("Read License for psftp..."), this);
    ButtonClose = new QPushButton(TrQ("Close"), this);
    // Default button: Enter closes the window.
    ButtonClose->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    layout->addLayout(buttons);
    // Escape closes a QDialog already: the Close button is its cancel button too.
}

// The whole licence text is shown in one information box.
void AboutDialog::Button1Click() { ShowMessageBox(PsftpLicence().toStdString(), mb::Information, mb::Ok); }

void AboutDialog::LWebsiteClick()
{
    // ShellOpen reports a failure by throwing Error; it is shown here instead of leaving the slot.
    try {
        ShellOpen(WebsiteAddress);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

}  // namespace cobaltern
