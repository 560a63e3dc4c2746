#pragma once
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace cobaltern {

class Settings;

// "Proxy Options": an FTP server's proxy. The configuration window fills and reads its fields
// when it shows and stores a server; its button to open it is never shown, so the values pass
// through unchanged. Lives as long as the configuration window.
class ProxyOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ProxyOptionsDialog(Settings& cfg, QWidget* parent);

    // Type "(No proxy)", empty fields, port "0".
    void Clear();

    QGroupBox* GProxy;
    QComboBox* CProxyType;
    QLineEdit* EProxyHostname;
    QLineEdit* EProxyPort;
    QLineEdit* EProxyUsername;
    QLineEdit* EProxyPassword;
    QPushButton* BOk;

public Q_SLOTS:
    void done(int result) override;

private:
    Settings& cfg_;
};

}  // namespace cobaltern
