/*
 * Shows an update-server announcement. SetAnnouncement fills the read-only text and decides
 * whether the link row appears. LLinkClick opens the stored address, and BOKClick turns the
 * checkbox into the dialog's result. The address is tested for https both when it is set and again
 * when it is clicked.
 */
#include "gui/dialogs/AnnouncementDialog.h"

#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/updates/UpdateAnswer.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/ShellOpen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cobaltern {

AnnouncementDialog::AnnouncementDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(TrQ("Announcement"));
    auto* layout = new QVBoxLayout(this);

    RichAnnouncement = new QPlainTextEdit(this);
    RichAnnouncement->setReadOnly(true);
    RichAnnouncement->setAccessibleName(TrQ("Announcement"));
    RichAnnouncement->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichAnnouncement->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Stretch 1: the text area takes all extra height when the window grows.
    layout->addWidget(RichAnnouncement, 1);

    PLink = new QWidget(this);
    auto* linkLayout = new QHBoxLayout(PLink);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    // A link in look and behaviour, reachable from the keyboard; its caption is escaped, so the
    // network's text is never read as markup.
    LLink = new QLabel(PLink);
    LLink->setAlignment(Qt::AlignCenter);
    LLink->setTextFormat(Qt::RichText);
    LLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    LLink->setCursor(Qt::PointingHandCursor);
    connect(LLink, &QLabel::linkActivated, this, [this] { LLinkClick(); });
    linkLayout->addWidget(LLink);
    // Hidden until SetAnnouncement is given a usable link.
    PLink->setVisible(false);
    layout->addWidget(PLink);

    CheckRead = new QCheckBox(TrQ("Do not show this announcement again"), this);
    // Ticked from the start, so a plain OK returns Accepted.
    CheckRead->setChecked(true);
    layout->addWidget(CheckRead);

    auto* buttons = new QHBoxLayout;
    BOK = new QPushButton(TrQ("OK"), this);
    BOK->setDefault(true);
    connect(BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    buttons->addStretch();
    buttons->addWidget(BOK);
    layout->addLayout(buttons);
    resize(460, 320);
}

void AnnouncementDialog::SetAnnouncement(const QString& text, const QString& linkText, const QString& linkURL)
{
    RichAnnouncement->setPlainText(text);
    // Cleared first, so a link from an earlier call does not survive a call whose link is refused;
    // LinkURL() then returns empty.
    linkURL_.clear();
    // A caption with an http address, or an https address with an empty caption, both give no
    // link.
    const bool link = !linkText.isEmpty() && IsHttpsAddress(linkURL.toStdString());
    if (link) {
        linkURL_ = linkURL;
        // The href is "#", not the address: the click handler opens linkURL_, so the network's
        // address never enters the markup.
        LLink->setText(QStringLiteral("<a href=\"#\" style=\"color:#0000ff; font-weight:bold; "
                                      "text-decoration:underline\">%1</a>")
                           .arg(linkText.toHtmlEscaped()));
        LLink->setAccessibleName(linkText);
        LLink->setAccessibleDescription(linkURL);
        LLink->setToolTip(linkURL);
    }
    PLink->setVisible(link);
}

void AnnouncementDialog::LLinkClick()
{
    // Tested again, so only an address that passed the https test is opened, and an empty linkURL_
    // opens nothing.
    if (!IsHttpsAddress(linkURL_.toStdString())) return;
    try {
        ShellOpen(linkURL_.toStdString());
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

// done ends exec with this code; the checkbox alone decides between Accepted and Rejected.
void AnnouncementDialog::BOKClick() { done(CheckRead->isChecked() ? QDialog::Accepted : QDialog::Rejected); }

}  // namespace cobaltern
