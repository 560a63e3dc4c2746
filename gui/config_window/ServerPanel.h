#pragma once
#include <QHash>
#include <QWidget>

#include "core/settings/ServerRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/widgets/ControlBuilders.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cobaltern {

class ConnectionLogDialog;
class ConnectionTestRunner;
class ProxyOptionsDialog;
class ResultsWindow;
class ServerRecord;
class Settings;
class UrlPreview;
enum class ConnectResult;

// The right side of the "Servers" page: one server's fields in the groups of its kind, with
// "Default" placeholders for the values that stand for a default, the connection test, the URL
// preview and the HTTP editors. It shows a working copy and stores into one; which copy, the page
// decides.
class ServerPanel : public QWidget {
    Q_OBJECT
public:
    // parent: already inside the configuration window. previewStyle: the tag style the URL
    // preview shows its links in.
    ServerPanel(Settings& cfg, QWidget* parent, cfgwidgets::InputBoxFunction inputBox, std::function<int()> previewStyle);
    ~ServerPanel() override;

    // Empty fields and the proxy's defaults.
    void Clear();
    // The server's values (after Clear).
    void ShowFields(const ServerRecord& server);
    // The kind in the combo, without showing its groups.
    void SetKind(ServerKind kind);
    ServerKind Kind() const;
    // The groups of the shown kind, and the placeholders of the port and the URL mask.
    void ShowKind();
    // Shows the fields for a server node (or hides them for none).
    void Enable(bool server);
    // The fields' values acceptable for the shown kind; false after a box, with the focus on the
    // offending field.
    bool Acceptable();
    // Copies the fields into the server, which is of the shown kind; call after Acceptable.
    void StoreInto(ServerRecord& server) const;
    void FocusKindChoice();
    QWidget* KindChoice() const;
    // Ends a running connection test without a report.
    void StopTest();

    // A field's value for storage: the default it stands for while it shows the placeholder.
    std::string FieldValue(const QLineEdit& field) const;
    bool TestRunning() const;
    ConnectionLogDialog* TestLog() const;
    ResultsWindow* PreviewWindow() const;
    ProxyOptionsDialog* ProxyOptions() const { return proxyOptions_; }

Q_SIGNALS:
    // The user changed a field: the shown server has values to store.
    void Edited();
    // The user chose another kind.
    void KindChanged(ServerKind kind);
    void AutoSortRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildKindRow(QVBoxLayout* panel);
    void BuildConnectionGroup(QVBoxLayout* panel);
    void BuildOptionGroups(QVBoxLayout* panel);
    void BuildDirectoriesGroup(QVBoxLayout* panel);
    void ConnectEdits();
    void ShowProxy(const ServerRecord& server);
    void ShowKindGroups(ServerKind kind);
    void KindChosen();
    void ShowDefaultPlaceholder(QLineEdit& field, const std::string& defaultValue);
    void DefaultEnter(QLineEdit& field);
    void StartTest();
    void ReportTest(ConnectResult result);
    void Preview();
    void EditFileUrlPattern();
    void EditFormFields();

    Settings& cfg_;
    cfgwidgets::InputBoxFunction inputBox_;
    std::function<int()> previewStyle_;
    bool showsServer_ = false;
    QHash<QLineEdit*, QString> placeholderDefaults_;
    // The HTTP server's values its editors change.
    std::vector<std::string> httpAdditionalFields_;
    std::string httpFileUrlRegex_;
    int32_t httpFileUrlMatchPos_ = 0;
    ProxyOptionsDialog* proxyOptions_;  // a child of the configuration window
    std::unique_ptr<ConnectionTestRunner> tester_;
    std::unique_ptr<UrlPreview> preview_;

    QComboBox* CServerKind;
    QGroupBox* GConnection;
    QLineEdit* EHost;
    QLineEdit* EPort;
    QLineEdit* EditUser;
    QLineEdit* EditPass;
    QPushButton* BTest;
    QPushButton* BProxyOptions;
    QGroupBox* GFTPOptions;
    QCheckBox* ChPassive;
    QComboBox* CUseTLS;
    QGroupBox* GSFTPOptions;
    QLineEdit* ESFTPKeyFile;
    QGroupBox* GHTTPOptions;
    QLineEdit* EHTTPActionURL;
    QLineEdit* EHTTPFormFile;
    QPushButton* BHTTPFileURL;
    QPushButton* BHTTPAdditionalFields;
    QGroupBox* GDirectories;
    QPushButton* BAutoSort;
    QLineEdit* EditDir;
    QLineEdit* EditDefaultDir;
    QLineEdit* EditURL;
    QPushButton* BTestUrl;
};

}  // namespace cobaltern
