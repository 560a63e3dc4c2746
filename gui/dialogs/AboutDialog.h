#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace cobaltern {

// The About window: version, translator, web address, the libraries the program is built on, and
// the licence of psftp, the separate program that carries SFTP transfers. Modeless; the main
// window creates it on first use.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The licence text of psftp, as shipped with the program.
    static QString PsftpLicence();

    QLabel* LUeberschrift;
    QLabel* LTranslation;
    QLabel* LWebsite;
    QPushButton* Button1;
    QPushButton* ButtonClose;

private:
    void Button1Click();
    void LWebsiteClick();
};

}  // namespace cobaltern
