/*
 * Builds the panel that edits one server record and shows only the groups that fit the chosen
 * kind: FTP, SFTP or HTTP form. ShowFields copies a record into the widgets, Acceptable checks
 * them and StoreInto copies them back. The FTP proxy values are kept in a separate
 * ProxyOptionsDialog. Port and URL mask fields can show a "Default" placeholder;
 * placeholderDefaults_ maps each such field to the value it stands for, and FieldValue reads
 * through that map. A connection test builds a temporary record from the fields and reports its
 * result in a message box.
 */
#include "gui/config_window/ServerPanel.h"

#include "core/platform/ConsoleProcess.h"
#include "core/platform/MessageBox.h"
#include "core/session/ConnectionCheck.h"
#include "core/links/Links.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "core/transfer/UploadJob.h"
#include "gui/config_window/ConnectionTestRunner.h"
#include "gui/config_window/FileUrlPatternDialog.h"
#include "gui/config_window/FormFieldsDialog.h"
#include "gui/config_window/ProxyOptionsDialog.h"
#include "gui/config_window/UrlPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace cobaltern {

using namespace cfgwidgets;

namespace {

// Used as the placeholder's value for the URL mask, so an empty mask field reads as this pattern.
constexpr const char* DefaultURLMask = "http://$host$dir$file";

// The FTP proxy as the proxy options hold it; the port only when it is a number.
void StoreProxy(const ProxyOptionsDialog& proxy, FtpServer& ftp)
{
    // The text is trimmed first. An empty or non-numeric port leaves ftp.ProxyPort as it was: "
    // 8080 " stores 8080, while "" keeps the record's old port.
    int32_t proxyPort = 0;
    const std::string portText = S(proxy.EProxyPort->text().trimmed());
    if (!portText.empty() && ParseInt(portText, proxyPort)) ftp.ProxyPort = proxyPort;
    ftp.ProxyHost = S(proxy.EProxyHostname->text());
    // currentIndex is -1 when nothing is selected; max turns that into 0, the "(No proxy)" item.
    ftp.ProxyType = static_cast<uint8_t>(std::max(0, proxy.CProxyType->currentIndex()));
    ftp.ProxyUsername = S(proxy.EProxyUsername->text());
    ftp.ProxyPassword = S(proxy.EProxyPassword->text());
}

}  // namespace

// Every widget must exist before ConnectEdits runs, because it connects to them by pointer.
ServerPanel::ServerPanel(Settings& cfg, QWidget* parent, InputBoxFunction inputBox, std::function<int()> previewStyle)
    : QWidget(parent), cfg_(cfg), inputBox_(std::move(inputBox)), previewStyle_(std::move(previewStyle))
{
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(4, 0, 4, 0);
    BuildKindRow(panel);
    BuildConnectionGroup(panel);
    BuildOptionGroups(panel);
    BuildDirectoriesGroup(panel);
    // The stretch takes up the spare height, so the groups stay at the top.
    panel->addStretch(1);
    ConnectEdits();
    // The windows it opens belong to the configuration window, which is never disabled.
    proxyOptions_ = new ProxyOptionsDialog(cfg_, window());
    // Both helpers belong to the panel and are destroyed with it, but they open their windows on
    // the configuration window.
    tester_ = std::make_unique<ConnectionTestRunner>(window());
    preview_ = std::make_unique<UrlPreview>(cfg_, window());
}

// The destructor is defined here, where ConnectionTestRunner and UrlPreview are complete types, so
// the unique_ptr members can delete them.
ServerPanel::~ServerPanel() = default;

void ServerPanel::BuildKindRow(QVBoxLayout* panel)
{
    auto* kindRow = new QFormLayout;
    kindRow->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    CServerKind = new QComboBox(this);
    // Kind() casts the selected index straight to ServerKind, so these items must stay in the
    // enum's order.
    CServerKind->addItems({TrQ("FTP"), TrQ("SFTP (experimental)"), TrQ("HTTP Form (advanced users only)")});
    CServerKind->setAccessibleName(TrQ("Server type"));
    auto* kindLabel = new QLabel(TrQ("Server t&ype:"), this);
    kindLabel->setBuddy(CServerKind);
    kindRow->addRow(kindLabel, CServerKind);
    panel->addLayout(kindRow);
    // activated fires only when the user picks an item, not on setCurrentIndex, so SetKind called
    // from code never runs KindChosen.
    connect(CServerKind, &QComboBox::activated, this, [this] { KindChosen(); });
}

void ServerPanel::BuildConnectionGroup(QVBoxLayout* panel)
{
    GConnection = new QGroupBox(TrQ("Connection"), this);
    auto* connection = Form(GConnection);
    EHost = Field(connection, TrNoop("&Hostname:"), GConnection);
    EPort = Field(connection, TrNoop("P&ort:"), GConnection);
    EditUser = Field(connection, TrNoop("&Username:"), GConnection);
    EditPass = Field(connection, TrNoop("Pass&word:"), GConnection);
    EditPass->setEchoMode(QLineEdit::Password);
    EditPass->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    EPort->setMaximumWidth(90);
    EHost->setToolTip(TrQ("Required value.\n\nUsually your domain name."));
    auto* connectionButtons = new QHBoxLayout;
    BTest = Button(TrNoop("T&est"), GConnection);
    BProxyOptions = Button(TrNoop("Proxy options..."), GConnection);
    BProxyOptions->setVisible(false);
    connectionButtons->addWidget(BTest);
    connectionButtons->addStretch(1);
    connection->addRow(connectionButtons);
    connect(BTest, &QPushButton::clicked, this, [this] { StartTest(); });
    panel->addWidget(GConnection);
}

void ServerPanel::BuildOptionGroups(QVBoxLayout* panel)
{
    GFTPOptions = new QGroupBox(TrQ("FTP Options"), this);
    auto* ftp = Form(GFTPOptions);
    ChPassive = new QCheckBox(TrQ("Use pass&ive mode"), GFTPOptions);
    ChPassive->setAccessibleName(TrQ("Use passive mode"));
    ftp->addRow(ChPassive);
    CUseTLS = new QComboBox(GFTPOptions);
    // The selected index is stored as UseTLS without translation, and ShowFields clamps it to
    // 0..3, so these four items define the stored values.
    CUseTLS->addItems({TrQ("(No TLS)"), TrQ("Implicit TLS"), TrQ("Require TLS"), TrQ("Explicit TLS")});
    CUseTLS->setAccessibleName(TrQ("TLS mode"));
    auto* tlsLabel = new QLabel(TrQ("TLS &mode:"), GFTPOptions);
    tlsLabel->setBuddy(CUseTLS);
    ftp->addRow(tlsLabel, CUseTLS);
    panel->addWidget(GFTPOptions);

    GSFTPOptions = new QGroupBox(TrQ("SFTP Options"), this);
    ESFTPKeyFile = Field(Form(GSFTPOptions), TrNoop("Path to private &key file"), GSFTPOptions);
    GSFTPOptions->setVisible(false);
    panel->addWidget(GSFTPOptions);

    GHTTPOptions = new QGroupBox(TrQ("HTTP Options"), this);
    auto* http = Form(GHTTPOptions);
    EHTTPActionURL = Field(http, TrNoop("Form A&ction URL:"), GHTTPOptions);
    EHTTPFormFile = Field(http, TrNoop("Form F&ield:"), GHTTPOptions);
    auto* httpButtons = new QHBoxLayout;
    BHTTPFileURL = Button(TrNoop("File &URL Settings..."), GHTTPOptions);
    BHTTPAdditionalFields = Button(TrNoop("Additional Form Fie&lds..."), GHTTPOptions);
    httpButtons->addWidget(BHTTPFileURL);
    httpButtons->addWidget(BHTTPAdditionalFields);
    httpButtons->addStretch(1);
    http->addRow(httpButtons);
    panel->addWidget(GHTTPOptions);
    connect(BHTTPFileURL, &QPushButton::clicked, this, [this] { EditFileUrlPattern(); });
    connect(BHTTPAdditionalFields, &QPushButton::clicked, this, [this] { EditFormFields(); });
}

void ServerPanel::BuildDirectoriesGroup(QVBoxLayout* panel)
{
    GDirectories = new QGroupBox(TrQ("Directories"), this);
    auto* dirs = Form(GDirectories);
    EditDir = Field(dirs, TrNoop("&Document Root Directory:"), GDirectories);
    EditDefaultDir = Field(dirs, TrNoop("Defau&lt Directory:"), GDirectories);
    EditURL = Field(dirs, TrNoop("URL Mas&k:"), GDirectories);
    EditURL->setToolTip(TrQ("If the URLs generated by Cobaltern are incorrect,you can define the proper mask "
                            "here.\nVariables: $host, $user, $dir, $file\nLeave blank for default mask."));
    auto* dirButtons = new QHBoxLayout;
    BTestUrl = Button(TrNoop("&Preview"), GDirectories);
    BAutoSort = Button(TrNoop("Auto-Sort &Rules..."), GDirectories);
    dirButtons->addWidget(BTestUrl);
    dirButtons->addWidget(BAutoSort);
    dirButtons->addStretch(1);
    dirs->addRow(dirButtons);
    connect(BTestUrl, &QPushButton::clicked, this, [this] { Preview(); });
    // Forwards the click as the panel's own signal; the page decides what the auto-sort rules
    // editor is.
    connect(BAutoSort, &QPushButton::clicked, this, &ServerPanel::AutoSortRequested);
    panel->addWidget(GDirectories);
}

void ServerPanel::ConnectEdits()
{
    // textEdited, clicked and activated fire only on user input, so filling the fields in
    // ShowFields or Clear does not emit Edited.
    for (QLineEdit* edit : {EHost, EPort, EditUser, EditPass, EHTTPActionURL, EHTTPFormFile, EditDir, EditDefaultDir, EditURL})
        connect(edit, &QLineEdit::textEdited, this, &ServerPanel::Edited);
    connect(ChPassive, &QCheckBox::clicked, this, &ServerPanel::Edited);
    connect(CUseTLS, &QComboBox::activated, this, &ServerPanel::Edited);
    // Only the port and the URL mask get "Default" placeholders, so only these two need the focus
    // events.
    for (QLineEdit* edit : {EPort, EditURL}) edit->installEventFilter(this);
}

// --- showing a server ---

void ServerPanel::Enable(bool server)
{
    // ReportTest reads showsServer_ to decide whether to re-enable the Test button after a test
    // ends.
    showsServer_ = server;
    setVisible(server);
    setEnabled(server);
    // The Test button stays disabled while a test runs, even when a server is shown.
    BTest->setEnabled(server && !TestRunning());
    BTestUrl->setEnabled(server);
}

void ServerPanel::Clear()
{
    // The placeholder texts and the placeholderDefaults_ map are both reset, so a default from the
    // previously shown server cannot fill a field of the next one.
    for (QLineEdit* edit :
         {EHost, EPort, EditUser, EditPass, EditDir, EditDefaultDir, EditURL, EHTTPActionURL, EHTTPFormFile, ESFTPKeyFile}) {
        edit->clear();
        edit->setPlaceholderText(QString());
    }
    placeholderDefaults_.clear();
    httpAdditionalFields_.clear();
    httpFileUrlRegex_.clear();
    httpFileUrlMatchPos_ = 0;
    // Passive mode is on by default, TLS is off, and the proxy type is "(No proxy)".
    ChPassive->setChecked(true);
    CUseTLS->setCurrentIndex(0);
    proxyOptions_->CProxyType->setCurrentIndex(0);
    // The proxy port is left empty here, so StoreProxy keeps the record's port unless ShowFields
    // puts one in.
    for (QLineEdit* edit : {proxyOptions_->EProxyHostname, proxyOptions_->EProxyPort, proxyOptions_->EProxyUsername,
                            proxyOptions_->EProxyPassword})
        edit->clear();
}

void ServerPanel::ShowFields(const ServerRecord& server)
{
    // The order of the casts decides the dispatch: a form server shows only its HTTP values, and
    // login servers show their connection and directory fields. FTP and SFTP servers then add
    // their own fields. A record of neither kind leaves every field as Clear left it.
    if (auto* http = dynamic_cast<const FormServer*>(&server)) {
        EHTTPActionURL->setText(Q(http->ActionURL));
        EHTTPFormFile->setText(Q(http->FormFieldFile));
        httpAdditionalFields_ = http->AdditionalFormFields;
        httpFileUrlRegex_ = http->FileURLRegex;
        httpFileUrlMatchPos_ = http->FileURLMatchPos;
    } else if (auto* login = dynamic_cast<const ServerWithLogin*>(&server)) {
        EHost->setText(Q(login->Hostname));
        EPort->setText(QString::number(login->Port));
        EditUser->setText(Q(login->Username));
        EditPass->setText(Q(login->Password));
        EditDir->setText(Q(server.RootDir));
        EditDefaultDir->setText(Q(server.DefaultDir));
        EditURL->setText(Q(server.URLMask));
        if (auto* ftp = dynamic_cast<const FtpServer*>(&server)) {
            ChPassive->setChecked(ftp->UsePassiveMode);
            // The clamp keeps an out-of-range stored value within the combo's four items; for
            // example, a stored 7 shows as item 3.
            CUseTLS->setCurrentIndex(std::clamp<int>(ftp->UseTLS, 0, 3));
            ShowProxy(server);
        }
        if (auto* sftp = dynamic_cast<const SftpServer*>(&server)) ESFTPKeyFile->setText(Q(sftp->KeyFile));
    }
}

void ServerPanel::ShowProxy(const ServerRecord& server)
{
    // The static_cast depends on the caller having already checked the type, which ShowFields does
    // inside its FtpServer branch.
    const auto& ftp = static_cast<const FtpServer&>(server);
    ProxyOptionsDialog& proxy = *proxyOptions_;
    // The proxy type list has six items, hence the range 0..5.
    proxy.CProxyType->setCurrentIndex(std::clamp<int>(ftp.ProxyType, 0, 5));
    proxy.EProxyHostname->setText(Q(ftp.ProxyHost));
    proxy.EProxyPort->setText(QString::number(ftp.ProxyPort));
    proxy.EProxyUsername->setText(Q(ftp.ProxyUsername));
    proxy.EProxyPassword->setText(Q(ftp.ProxyPassword));
}

// The combo lists the kinds in the order of their numbers.
void ServerPanel::SetKind(ServerKind kind) { CServerKind->setCurrentIndex(static_cast<int>(kind)); }

// An index of -1, meaning nothing selected, is read as kind 0.
ServerKind ServerPanel::Kind() const { return static_cast<ServerKind>(std::max(0, CServerKind->currentIndex())); }

void ServerPanel::ShowKind()
{
    ShowDefaultPlaceholder(*EditURL, DefaultURLMask);
    ShowKindGroups(Kind());
}

void ServerPanel::ShowKindGroups(ServerKind kind)
{
    // An HTTP form server has no host, port or directories, so only its HTTP group is shown.
    GConnection->setVisible(kind != ServerKind::Form);
    GFTPOptions->setVisible(kind == ServerKind::Ftp);
    GHTTPOptions->setVisible(kind == ServerKind::Form);
    GDirectories->setVisible(kind != ServerKind::Form);
    GSFTPOptions->setVisible(false);
    // Only FTP and SFTP get a port placeholder, with 21 and 22 as their defaults; form servers get
    // none.
    if (kind == ServerKind::Ftp) ShowDefaultPlaceholder(*EPort, "21");
    if (kind == ServerKind::Sftp) ShowDefaultPlaceholder(*EPort, "22");
}

void ServerPanel::KindChosen()
{
    const ServerKind kind = Kind();
    // SFTP needs psftp. If it is missing, the combo goes back to FTP and the method returns before
    // KindChanged, so the page never sees the refused kind.
    if (kind == ServerKind::Sftp && FindProgram(cfg_.ProgramDir, "psftp").empty()) {
        ShowMessageBox(Format1(Tr("psftp was not found. SFTP servers are reached through psftp: install it (on Debian "
                                  "and Ubuntu the package putty-tools), or put the program psftp into %s."),
                               cfg_.ProgramDir),
                       mb::ErrorBox, mb::Ok);
        SetKind(ServerKind::Ftp);
        return;
    }
    // The port's placeholder follows the kind: the default of the old kind is the default of
    // the new one.
    if (EPort->text().isEmpty()) placeholderDefaults_.remove(EPort);
    ShowKindGroups(kind);
    Q_EMIT KindChanged(kind);
}

void ServerPanel::FocusKindChoice() { CServerKind->setFocus(); }

QWidget* ServerPanel::KindChoice() const { return CServerKind; }

// --- "Default" placeholders ---

void ServerPanel::ShowDefaultPlaceholder(QLineEdit& field, const std::string& defaultValue)
{
    // If the field is empty but still stands for a default, that default is put back as text
    // first, so the comparison below sees the value the field represents.
    const QString value = Q(defaultValue);
    if (field.text().isEmpty() && placeholderDefaults_.contains(&field)) field.setText(placeholderDefaults_.value(&field));
    // A value other than the default is real input: the placeholder is dropped and FieldValue
    // reads the text. For example, "2121" on an FTP port is kept.
    if (!field.text().isEmpty() && field.text() != value) {
        field.setPlaceholderText(QString());
        placeholderDefaults_.remove(&field);
        return;
    }
    // An empty field, or one equal to the default (such as "21" on FTP), is shown empty with
    // "Default" and mapped to the default value.
    field.clear();
    field.setPlaceholderText(TrQ("Default"));
    placeholderDefaults_.insert(&field, value);
}

void ServerPanel::DefaultEnter(QLineEdit& field)
{
    // Runs when the field gains focus; only a field showing the placeholder is changed.
    if (!field.text().isEmpty() || !placeholderDefaults_.contains(&field)) return;
    // take removes the map entry, so from now on the typed text is the value; focus-out decides
    // again whether the text is still only the default.
    field.setText(placeholderDefaults_.take(&field));
    field.setPlaceholderText(QString());
}

std::string ServerPanel::FieldValue(const QLineEdit& field) const
{
    // The map is keyed by non-const pointers; the lookups below only read it.
    auto* key = const_cast<QLineEdit*>(&field);
    // An empty field with a placeholder stands for its default, for example "21" for an empty FTP
    // port.
    if (field.text().isEmpty() && placeholderDefaults_.contains(key)) return S(placeholderDefaults_.value(key));
    return S(field.text());
}

bool ServerPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == EPort || watched == EditURL))
        DefaultEnter(*static_cast<QLineEdit*>(watched));
    if (event->type() == QEvent::FocusOut) {
        if (watched == EditURL) ShowDefaultPlaceholder(*EditURL, DefaultURLMask);
        // On focus-out the placeholder is worked out again from the current kind; form servers get
        // no port placeholder.
        if (watched == EPort && Kind() != ServerKind::Form) ShowDefaultPlaceholder(*EPort, Kind() == ServerKind::Sftp ? "22" : "21");
    }
    // Returning the base result lets the watched fields receive the events as usual.
    return QWidget::eventFilter(watched, event);
}

// --- storing the fields ---

bool ServerPanel::Acceptable()
{
    // Form servers skip the host and port checks, since they have neither field.
    const ServerKind kind = Kind();
    if (kind != ServerKind::Form) {
        int32_t port = 0;
        if (EHost->text().trimmed().isEmpty()) {
            ShowMessageBox(Tr("Please enter a hostname."), mb::ErrorBox, mb::Ok);
            EHost->setFocus();
            return false;
        }
        // Reading the port through FieldValue counts the placeholder: an empty FTP port reads "21"
        // and passes. Any value outside 1..65535 is refused.
        if (!ParseInt(FieldValue(*EPort), port) || port < 1 || port > 65535) {
            ShowMessageBox(Tr("Please enter a valid port number."), mb::ErrorBox, mb::Ok);
            EPort->setFocus();
            return false;
        }
    }
    // The proxy's values, carried through for FTP servers.
    const std::string proxyPortText = S(proxyOptions_->EProxyPort->text().trimmed());
    int32_t proxyPort = 0;
    // The proxy port is checked only for FTP. An empty proxy port passes, and 0 is accepted here
    // although the server port must be at least 1.
    if (kind == ServerKind::Ftp && !proxyPortText.empty() &&
        (!ParseInt(proxyPortText, proxyPort) || proxyPort < 0 || proxyPort > 65535)) {
        ShowMessageBox(Tr("Please enter a valid proxy port number."), mb::ErrorBox, mb::Ok);
        BProxyOptions->setFocus();
        return false;
    }
    return true;
}

void ServerPanel::StoreInto(ServerRecord& server) const
{
    if (auto* http = dynamic_cast<FormServer*>(&server)) {
        http->ActionURL = S(EHTTPActionURL->text());
        http->FormFieldFile = S(EHTTPFormFile->text());
        http->AdditionalFormFields = httpAdditionalFields_;
        http->FileURLRegex = httpFileUrlRegex_;
        http->FileURLMatchPos = httpFileUrlMatchPos_;
    } else if (auto* login = dynamic_cast<ServerWithLogin*>(&server)) {
        int32_t port = 0;
        ParseInt(FieldValue(*EPort), port);  // Acceptable checked it
        login->Port = port;
        // The hostname is trimmed here, just as Acceptable trimmed it before checking that it is
        // not empty.
        login->Hostname = S(EHost->text().trimmed());
        login->Username = S(EditUser->text());
        login->Password = S(EditPass->text());
        server.RootDir = S(EditDir->text());
        server.DefaultDir = S(EditDefaultDir->text());
        // Through FieldValue, a mask left on its placeholder is stored as the default pattern
        // itself.
        server.URLMask = FieldValue(*EditURL);
        if (auto* ftp = dynamic_cast<FtpServer*>(&server)) {
            ftp->UsePassiveMode = ChPassive->isChecked();
            ftp->UseTLS = static_cast<uint8_t>(CUseTLS->currentIndex());
            StoreProxy(*proxyOptions_, *ftp);
        }
    }
}

// --- connection test, preview and editors ---

bool ServerPanel::TestRunning() const { return tester_->Running(); }

ConnectionLogDialog* ServerPanel::TestLog() const { return tester_->Log(); }

ResultsWindow* ServerPanel::PreviewWindow() const { return preview_->Window(); }

void ServerPanel::StopTest() { tester_->Stop(); }

void ServerPanel::StartTest()
{
    // A second click while a test runs does nothing; the button stays disabled until ReportTest.
    if (TestRunning()) return;
    BTest->setEnabled(false);
    // The test uses a fresh record of the shown kind, built from the current fields, so the stored
    // server is not changed by testing.
    std::unique_ptr<ServerRecord> record = CreateServer(Kind());
    record->Description = "(testing)";
    if (auto* login = dynamic_cast<ServerWithLogin*>(record.get())) {
        int32_t port = 0;
        // Here the port only has to parse. A parse failure is reported as Failed, which reaches
        // ReportTest's default box and re-enables the button.
        if (!ParseInt(FieldValue(*EPort), port)) {
            ShowMessageBox(Format1(Tr("An error occurred: \r\n%s"), "\"" + FieldValue(*EPort) + "\" is not a valid integer value."),
                           mb::ErrorBox, mb::Ok);
            ReportTest(ConnectResult::Failed);
            return;
        }
        login->Hostname = S(EHost->text().trimmed());
        login->Port = port;
        login->Username = S(EditUser->text());
        login->Password = S(EditPass->text());
        if (auto* ftp = dynamic_cast<FtpServer*>(login)) {
            ftp->UsePassiveMode = ChPassive->isChecked();
            ftp->UseTLS = static_cast<uint8_t>(CUseTLS->currentIndex());
            StoreProxy(*proxyOptions_, *ftp);
        }
    }
    // The callback runs when the test ends: it shows any error text first, then the box for the
    // result. A form server's record reaches this call without any login values.
    tester_->Start(std::move(record), ConnectionTestPlaces{cfg_.TempDir, cfg_.ConfigDir(), cfg_.ProgramDir},
                   [this](ConnectResult result, const std::string& error) {
                       if (!error.empty())
                           ShowMessageBox(Format1(Tr("An error occurred: \r\n%s"), error), mb::ErrorBox, mb::Ok);
                       ReportTest(result);
                   });
}

void ServerPanel::ReportTest(ConnectResult result)
{
    // Each failure puts the focus on the field most likely to be wrong: the hostname for an
    // unreachable server, the username otherwise.
    switch (result) {
    case ConnectResult::Connected:
        ShowMessageBox(Tr("Login successful; your login information appears to be correct!"), mb::Information, mb::Ok);
        break;
    case ConnectResult::Unreachable:
        ShowMessageBox(Tr("Connection to server failed! Please check the hostname and port you entered."), mb::ErrorBox,
                       mb::Ok);
        EHost->setFocus();
        break;
    case ConnectResult::LoginRefused:
        ShowMessageBox(Tr("Login failed! Please check the login information you entered."), mb::ErrorBox, mb::Ok);
        EditUser->setFocus();
        break;
    default:
        ShowMessageBox(Tr("Could not connect to server! Please check the settings you entered."), mb::ErrorBox, mb::Ok);
        EditUser->setFocus();
        break;
    }
    // The log window is closed only after the result box has been dismissed.
    tester_->CloseLog();
    // If the panel stopped showing a server while the test ran, the button stays disabled.
    BTest->setEnabled(showsServer_);
}

void ServerPanel::Preview()
{
    // The sample directory is the default directory plus "/exampleDirectory", and FieldValue makes
    // an empty mask preview the default pattern. A negative style from the callback is raised to
    // 0.
    preview_->Show(UrlContext{FieldValue(*EditURL), S(EHost->text().trimmed()), S(EditUser->text()),
                              S(EditDefaultDir->text()) + "/exampleDirectory"},
                   std::max(0, previewStyle_()));
}

void ServerPanel::EditFileUrlPattern()
{
    // The editor is modal. Its values are copied back and Edited is emitted whatever exec returns.
    FileUrlPatternDialog editor(window(), httpFileUrlRegex_, httpFileUrlMatchPos_);
    editor.exec();
    httpFileUrlRegex_ = editor.Regex();
    httpFileUrlMatchPos_ = editor.MatchPos();
    Q_EMIT Edited();
}

void ServerPanel::EditFormFields()
{
    // inputBox_ is passed on so the fields editor can ask for values the same way the rest of the
    // configuration window does.
    FormFieldsDialog editor(window(), inputBox_, httpAdditionalFields_);
    editor.exec();
    httpAdditionalFields_ = editor.Result();
    Q_EMIT Edited();
}

}  // namespace cobaltern
