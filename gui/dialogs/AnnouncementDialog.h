#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace cobaltern {

// An announcement of the update server. Its text comes from the network, so it is shown as
// plain text only; the optional link opens only https:// addresses. "OK" closes the window with
// Accepted when "Do not show this announcement again" is ticked, else with Rejected; closing it
// otherwise counts as Rejected.
class AnnouncementDialog : public QDialog {
    Q_OBJECT
public:
    explicit AnnouncementDialog(QWidget* parent = nullptr);

    // The text, and the link's caption and address; the link is shown when both are given and the
    // address is https://.
    void SetAnnouncement(const QString& text, const QString& linkText, const QString& linkURL);
    const QString& LinkURL() const { return linkURL_; }

    QPlainTextEdit* RichAnnouncement = nullptr;
    QWidget* PLink = nullptr;
    QLabel* LLink = nullptr;
    QCheckBox* CheckRead = nullptr;
    QPushButton* BOK = nullptr;

    void LLinkClick();
    void BOKClick();

private:
    QString linkURL_;
};

}  // namespace cobaltern
