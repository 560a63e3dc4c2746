// The option pages of the configuration window on a real config.xml and registry: each control
// bound to its setting, the configuration directory, the master password flows (checked with
// cobaltern-cli, which decrypts the logins on its own) and the context-menu box.
#include "tests/gui/config_window/ConfigWindowFixture.h"

#include "core/context_menu/ContextMenuConfig.h"
#include "core/context_menu/Registration.h"
#include "core/platform/Registry.h"
#include "core/settings/LoginCipher.h"
#include "gui/dialogs/MasterPasswordDialog.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

namespace cobaltern::test {
namespace {

// Builds Settings and the window either from a registry file under temp or from a config directory
// with a master password, and reads the saved result back through a fresh Settings and through the
// CLI.
class OptionPagesTest : public ConfigWindowTest {
protected:
    // Ends in "/" so it compares equal to ConfigDir(), which the tests expect with a trailing
    // slash.
    std::string ProgramDir() const { return temp / "programdir/"; }
    // The per-user registry file from which Settings takes its places in these tests.
    std::string UserRegistry() const { return temp / "xdg/Cobaltern/registry.ini"; }
    // The store as the program makes it: its places from the registry, not fixed for the run.
    void OpenFromRegistry(const std::string& registry)
    {
        // The key's default value (@) names the program directory; the registry argument adds
        // further values such as UseAppData or ConfigDir.
        test::WriteFile(UserRegistry(), "[Software\\Cobaltern]\n@=" + ProgramDir() + "\n" + registry);
        window.reset();
        cfg = std::make_unique<Settings>();
        // Default-constructed, the Settings finds its configuration directory through the registry
        // just written.
        cfg->LoadConfig(true);
        window = std::make_unique<ConfigWindow>(*cfg, nullptr);
        window->show();
    }
    static void Choose(QComboBox* combo, int index)
    {
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // signal is emitted by hand to run the window's handler as a real choice would.
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    // Answers the master password window (mode Set) once it is open: the password twice and
    // its OK, or its Cancel when password is empty.
    static void AnswerMasterPassword(const std::string& password)
    {
        // Queued with a zero delay because the button click that follows opens the dialog modally;
        // the timer fires inside the dialog's own event loop. A failed ASSERT returns only from
        // this lambda.
        QTimer::singleShot(0, [password] {
            auto* open = qobject_cast<MasterPasswordDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            // An empty password stands for the user cancelling.
            if (password.empty()) {
                open->BCancel->click();
                return;
            }
            open->EPass->setText(QString::fromStdString(password));
            open->ERepeat->setText(QString::fromStdString(password));
            open->BSet->click();
        });
    }
    // Logins for the two standard servers that have them, typed into the window.
    void TypeLogins()
    {
        // Each server is selected before typing, since Username and Password show the selected
        // server's login.
        for (const auto& [server, user, password] :
             {std::tuple{"Alpha FTP", "anna", "secret-a"}, std::tuple{"Beta SFTP", "bert", "secret-b"}}) {
            ASSERT_TRUE(Select({server}));
            Type(Control<QLineEdit>("Username"), user);
            Type(Control<QLineEdit>("Password"), password);
        }
        ASSERT_TRUE(Select({}));
    }
    // cobaltern-cli's view of the saved file, given the master password: whether the logins are
    // encrypted under one, and per server with a login "user/set" (the CLI does not print
    // passwords; whether one is there).
    std::string CliServers(const std::string& masterPassword)
    {
        std::vector<std::string> args = {COBALTERN_CLI_PATH, "--config-dir", ConfigDir()};
        // An empty master password passes no option; otherwise the CLI gets it from a one-line
        // file.
        if (!masterPassword.empty()) {
            test::WriteFile(temp / "pw", masterPassword + "\n");
            args.insert(args.end(), {"--master-password-file", temp / "pw"});
        }
        args.insert(args.end(), {"servers", "--json"});
        const std::string out = temp / "cli.json";
        // Removed first so a file left by an earlier call cannot be read as this call's output if
        // the CLI fails.
        fs::remove(out);
        {
            ChildProcess cli(args, out);
            EXPECT_TRUE(WaitFor([&] { return !cli.Running(); }, std::chrono::seconds(30)));
        }
        const std::string summary = temp / "summary.txt";
        fs::remove(summary);
        {
            // Prints "encrypted" or "plain", then for each server with a Username, sorted by
            // description, " name=user/set", or " name=user/" when no password is stored; servers
            // without a login print nothing.
            ChildProcess python({"/usr/bin/python3", "-c",
                                 "import json,sys\n"
                                 "d=json.load(open(sys.argv[1]))\n"
                                 "print('encrypted' if d['LoginsEncrypted'] else 'plain', end='')\n"
                                 "for s in sorted(d['Servers'], key=lambda s: s['Description']):\n"
                                 "    if 'Username' in s: print(' %s=%s/%s' % (s['Description'], s['Username'], 'set' if s['PasswordSet'] else ''), end='')\n",
                                 out},
                                summary);
            EXPECT_TRUE(WaitFor([&] { return !python.Running(); }, std::chrono::seconds(30)));
        }
        return test::ReadFile(summary);
    }
    // The logins as a fresh store reads them with the master password: "description=user/password".
    std::string StoredLogins(const std::string& masterPassword) const
    {
        // The password is set before LoadConfig so the load can decrypt; without the right one
        // LoginsLocked is set and the result starts with "locked".
        Settings store(ConfigDir());
        store.Master().Password = masterPassword;
        store.LoadConfig(true);
        std::string text = store.Master().LoginsLocked ? "locked" : "";
        // Only servers with a login that are not deleted count, each as "
        // description=user/password", e.g. " Alpha FTP=anna/secret-a".
        for (const auto& item : store.Servers())
            if (const auto* s = dynamic_cast<const ServerWithLogin*>(item.get()); s && !s->Deleted)
                text += " " + s->Description + "=" + s->Username + "/" + s->Password;
        return text;
    }
    // The window on a store whose master password was entered at start.
    void OpenWithMasterPassword(const std::string& masterPassword)
    {
        window.reset();
        cfg = std::make_unique<Settings>(ConfigDir());
        // Given before LoadConfig, as at a start where the master password question was answered.
        cfg->Master().Password = masterPassword;
        cfg->LoadConfig(true);
        cfg->ProgramDir = ProgramDir();
        window = std::make_unique<ConfigWindow>(*cfg, nullptr);
        window->show();
    }
};

// What StoredLogins returns for the logins TypeLogins enters; each entry begins with a space.
const char* const Logins = " Alpha FTP=anna/secret-a Beta SFTP=bert/secret-b";
// The same logins as the CLI reports them, with each password only as "set".
const char* const LoginsSeenByCli = " Alpha FTP=anna/set Beta SFTP=bert/set";

TEST_F(OptionPagesTest, EveryOptionReachesItsSettingAndComesBack)
{
    Open();
    // The defaults, as a fresh configuration shows them.
    EXPECT_EQ(Control<QComboBox>("Default Action: File Exists")->currentIndex(), 0);
    EXPECT_TRUE(Control<QCheckBox>("Automatically check for updates")->isChecked());
    EXPECT_EQ(Control<QSlider>("Quality")->value(), 90);
    EXPECT_EQ(Control<QComboBox>("Naming Scheme")->currentText().toStdString(), "$file_thumb$ext");
    EXPECT_EQ(Control<QLineEdit>("Max Width")->text().toStdString(), "300");
    EXPECT_EQ(Control<QSpinBox>("Parallel transfers (FTP)")->value(), 2);
    // Disabled as long as the window has no update-check handler.
    EXPECT_FALSE(Control<QPushButton>("Check now")->isEnabled()) << "no update check was given";
    int checks = 0;
    window->SetUpdateCheck([&] { ++checks; });
    // A click on a disabled button does nothing, so a count of 1 shows that SetUpdateCheck enabled
    // the button and that the button calls the handler.
    Control<QPushButton>("Check now")->click();
    EXPECT_EQ(checks, 1);

    // Combo choices are saved as their index: index 3 of Default URL Tags becomes
    // <DefaultTag>3</DefaultTag>, and so on in expected.
    Choose(Control<QComboBox>("Default URL Tags"), 3);
    Choose(Control<QComboBox>("Default Action: Directory Missing"), 2);
    Choose(Control<QComboBox>("Default Transfer Type"), 1);
    Choose(Control<QComboBox>("When I am uploading a picture..."), 1);
    Type(Control<QLineEdit>("Max Width"), "640");
    Type(Control<QLineEdit>("Max Height"), "480");
    Control<QComboBox>("Naming Scheme")->setEditText(QStringLiteral("Small_$file$ext"));
    Control<QSlider>("Quality")->setValue(35);
    Control<QSpinBox>("Parallel transfers (FTP)")->setValue(5);
    // Each click toggles its box, so every saved value is the opposite of the default: AutoUpdate,
    // on by default, is expected as False, SimpleMenu, off, as True.
    for (QCheckBox* box : {Control<QCheckBox>("Automatically check for updates"), Control<QCheckBox>("Frame thumbnails"), Control<QCheckBox>("Show dimensions of original picture in thumbnails"), Control<QCheckBox>("Use simple context menu (no custom folders)"),
                           Control<QCheckBox>("Minimize during upload from context menu"), Control<QCheckBox>("Keep Cobaltern open after upload"), Control<QCheckBox>("Remember window positions"), Control<QCheckBox>("Create log file"),
                           Control<QCheckBox>("Keep an upload history")})
        box->click();
    Control<QPushButton>("OK")->click();
    ASSERT_FALSE(window->isVisible());

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DefaultTag", "3"}, {"DirectoryCreation", "2"}, {"TransferType", "1"}, {"ThumbDefaultAction", "1"},
        {"ThumbWidth", "640"}, {"ThumbHeight", "480"}, {"ThumbName", "Small_$file$ext"}, {"ThumbQuality", "35"},
        {"AutoUpdate", "False"}, {"ThumbFrame", "False"}, {"ThumbInfo", "False"}, {"SimpleMenu", "True"},
        {"Minimize", "True"}, {"KeepOpen", "True"}, {"RememberWindowPositions", "False"}, {"Log", "True"},
        {"History", "False"}, {"ParallelTransfers", "5"}};
    const std::string xml = ConfigText();
    // Each setting is looked up as a whole <Key>value</Key> element of config.xml.
    for (const auto& [key, value] : expected)
        EXPECT_NE(xml.find("<" + key + ">" + value + "</" + key + ">"), std::string::npos) << key << "\n" << xml;

    // Reopened from the saved file to check that the values come back into the controls.
    OpenWithoutWriting();
    EXPECT_EQ(Control<QComboBox>("Default URL Tags")->currentIndex(), 3);
    EXPECT_EQ(Control<QComboBox>("Naming Scheme")->currentText().toStdString(), "Small_$file$ext");
    EXPECT_EQ(Control<QSlider>("Quality")->value(), 35);
    EXPECT_EQ(Control<QSpinBox>("Parallel transfers (FTP)")->value(), 5);
    EXPECT_EQ(Control<QLineEdit>("Max Height")->text().toStdString(), "480");
    EXPECT_TRUE(Control<QCheckBox>("Create log file")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("Frame thumbnails")->isChecked());
}

TEST_F(OptionPagesTest, ThumbnailSizesMustBeWholeNumbers)
{
    // Written as text, "abc" would make the next start's config.xml fail to convert and lose the
    // settings after it.
    for (const char* bad : {"abc", "0", "-5", "12px", ""}) {
        // Each value is tried on a freshly opened window: letters, zero, a negative number,
        // trailing units and an empty field.
        SCOPED_TRACE(bad);
        Open();
        Type(Control<QLineEdit>("Max Width"), bad);
        boxes.clear();
        // OK must show exactly one box and keep the window open, on the Thumbnails page with the
        // focus in Max Width.
        Control<QPushButton>("OK")->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Please enter the largest width and height of thumbnails as whole numbers of pixels.");
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Control<QTabWidget>("Pages")->currentWidget(), window->findChild<ThumbnailsPage*>());
        EXPECT_EQ(window->focusWidget(), Control<QLineEdit>("Max Width"));
        // The stored width stays at its default of 300.
        EXPECT_EQ(cfg->Get(setting::ThumbWidth), 300);
    }
}

TEST_F(OptionPagesTest, DoNotUploadIsStoredAs128)
{
    // A stored Overwrite value and the combo index it should show; -1 means no item is selected.
    struct Row {
        std::string stored;
        int item;
    };
    // 128 and 200 both show item 4 and are written back as 128; 2 and 0 map to their own items; 7
    // matches none and is written back unchanged.
    for (const Row& r : {Row{"128", 4}, Row{"200", 4}, Row{"2", 2}, Row{"0", 0}, Row{"7", -1}}) {
        SCOPED_TRACE(r.stored);
        Open("<Overwrite>" + r.stored + "</Overwrite>");
        EXPECT_EQ(Control<QComboBox>("Default Action: File Exists")->currentIndex(), r.item);
        // Enabled by hand, as after an edit, before Apply is called on the unchanged window.
        Control<QPushButton>("Apply")->setEnabled(true);
        window->Apply();
        EXPECT_NE(ConfigText().find("<Overwrite>" + (r.item == 4 ? std::string("128") : r.stored) + "</Overwrite>"),
                  std::string::npos)
            << "a value the combo does not offer stays as it was";
    }
    Open();
    // Choosing item 4 stores 128, in the settings and in config.xml.
    Choose(Control<QComboBox>("Default Action: File Exists"), 4);
    window->Apply();
    EXPECT_EQ(cfg->Get(setting::Overwrite), 128);
    EXPECT_NE(ConfigText().find("<Overwrite>128</Overwrite>"), std::string::npos);
}

TEST_F(OptionPagesTest, OnlyTheFileExistsActionEnablesApply)
{
    Open();
    EXPECT_FALSE(Control<QPushButton>("Apply")->isEnabled());
    // A different File Exists action enables Apply and marks the window modified with no server
    // field pending; Apply then turns the button off again and the setting holds index 1.
    Choose(Control<QComboBox>("Default Action: File Exists"), 1);
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled());
    EXPECT_TRUE(window->Modified());
    EXPECT_FALSE(window->Servers().FieldsPending());
    Control<QPushButton>("Apply")->click();
    EXPECT_FALSE(Control<QPushButton>("Apply")->isEnabled());
    EXPECT_EQ(cfg->Get(setting::Overwrite), 1);
}

TEST_F(OptionPagesTest, QuitAfterUploadEnablesCopyingTheLinks)
{
    // Both options start on, so the copy box begins enabled and ticked.
    Open("<AutoClose>True</AutoClose><AutoCloseCopy>True</AutoCloseCopy>");
    EXPECT_TRUE(Control<QCheckBox>("... and copy all links to clipboard")->isEnabled());
    // Unticking Quit disables the copy box but keeps its tick, and the tick is still saved as
    // True.
    Control<QCheckBox>("Quit immediately after upload")->click();
    EXPECT_FALSE(Control<QCheckBox>("... and copy all links to clipboard")->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>("... and copy all links to clipboard")->isChecked()) << "the tick stays";
    Control<QPushButton>("OK")->click();
    EXPECT_NE(ConfigText().find("<AutoCloseCopy>True</AutoCloseCopy>"), std::string::npos);
    // After reopening, the copy box follows the saved Quit option: disabled until Quit is ticked
    // again.
    OpenWithoutWriting();
    EXPECT_FALSE(Control<QCheckBox>("Quit immediately after upload")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("... and copy all links to clipboard")->isEnabled());
    Control<QCheckBox>("Quit immediately after upload")->click();
    EXPECT_TRUE(Control<QCheckBox>("... and copy all links to clipboard")->isEnabled());
}

TEST_F(OptionPagesTest, AsciiExtensionsCancelledStillCountAsAChange)
{
    Open();
    // The ASCII Extensions dialog is modal; the zero-delay timer closes it from inside its event
    // loop.
    QTimer::singleShot(0, [] {
        auto* open = QApplication::activeModalWidget();
        ASSERT_NE(open, nullptr);
        open->close();
    });
    Control<QPushButton>("ASCII Extensions...")->click();
    // Closing without accepting keeps the default list ".cgi", ".pl", ".sh", yet Apply turns on as
    // for any visit to the dialog.
    EXPECT_EQ(window->General().AsciiExtensions(), (std::vector<std::string>{".cgi", ".pl", ".sh"}));
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled());
}

TEST_F(OptionPagesTest, TheAppDataSwitchWritesThereAndTheNextStartReadsIt)
{
    test::WriteFile(ProgramDir() + "config.xml", "<Cobaltern><Settings><Log>False</Log></Settings>" +
                                                     std::string(StandardServers) + "</Cobaltern>");
    // The program directory holds a config with logging off; UseAppData=0 shows as index 1, the
    // program directory, with Directory disabled, and index 0 then picks the per-user directory.
    OpenFromRegistry("UseAppData=0\n");
    EXPECT_EQ(Control<QComboBox>("Save Configuration Files To")->currentIndex(), 1);
    EXPECT_FALSE(Control<QLineEdit>("Directory")->isEnabled());
    Choose(Control<QComboBox>("Save Configuration Files To"), 0);
    // Logging is turned on, so the new file can be told from the old one.
    Control<QCheckBox>("Create log file")->click();
    Control<QPushButton>("OK")->click();
    ASSERT_FALSE(window->isVisible());

    const std::string appData = temp / "xdg/Cobaltern/";
    EXPECT_NE(test::ReadFile(appData + "config.xml").find("<Log>True</Log>"), std::string::npos);
    EXPECT_NE(test::ReadFile(ProgramDir() + "config.xml").find("<Log>False</Log>"), std::string::npos)
        << "the old file stays where it was";
    // The registry now records UseAppData=1, through which the next start finds the new directory.
    EXPECT_EQ(RegistryFile(UserRegistry()).ReadInt("Software\\Cobaltern", "UseAppData"), 1);

    // A fresh Settings and the context-menu extension's own settings, built from the program
    // directory, both resolve to the per-user directory and read the three servers written there.
    Settings next;
    EXPECT_EQ(next.ConfigDir(), appData);
    ASSERT_TRUE(next.LoadConfig(true));
    EXPECT_TRUE(next.Get(setting::Log));
    contextmenu::Settings extension(ProgramDir());
    EXPECT_EQ(extension.ConfigDir(), appData);
    ASSERT_TRUE(extension.LoadConfig(true));
    EXPECT_EQ(extension.Servers().Count(), 3) << "the extension lists the servers written";
}

TEST_F(OptionPagesTest, ACustomDirectory)
{
    // Empty: the program directory.
    test::WriteFile(ProgramDir() + "config.xml", "<Cobaltern><Settings/></Cobaltern>");
    // A ConfigDir value with UseAppData=0 shows as index 2, a custom directory, with its path in
    // the enabled Directory field.
    OpenFromRegistry("UseAppData=0\nConfigDir=" + (temp / "old") + "\n");
    EXPECT_EQ(Control<QComboBox>("Save Configuration Files To")->currentIndex(), 2);
    EXPECT_TRUE(Control<QLineEdit>("Directory")->isEnabled());
    EXPECT_EQ(Control<QLineEdit>("Directory")->text().toStdString(), temp / "old");
    // Emptying the custom directory falls back to the program directory: cfg, the registry value
    // and a fresh Settings all agree, and reopening shows index 1.
    Type(Control<QLineEdit>("Directory"), "");
    Control<QPushButton>("OK")->click();
    EXPECT_EQ(cfg->ConfigDir(), ProgramDir());
    EXPECT_EQ(RegistryFile(UserRegistry()).ReadString("Software\\Cobaltern", "ConfigDir"), "");
    EXPECT_EQ(Settings().ConfigDir(), ProgramDir());
    OpenFromRegistry("UseAppData=0\n");
    EXPECT_EQ(Control<QComboBox>("Save Configuration Files To")->currentIndex(), 1) << "an empty custom directory is the program directory";

    // A relative path is refused; a full one is made and used.
    Choose(Control<QComboBox>("Save Configuration Files To"), 2);
    // A path not beginning with "/" draws one box and leaves the window open and the directory
    // unchanged.
    Type(Control<QLineEdit>("Directory"), "relative/dir");
    boxes.clear();
    Control<QPushButton>("OK")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter the configuration directory as a full path, beginning with \"/\".");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cfg->ConfigDir(), ProgramDir()) << "nothing changed";
    // A full path that does not exist yet is created, config.xml is written there, and the next
    // Settings uses it, with a trailing slash.
    Type(Control<QLineEdit>("Directory"), temp / "mine");
    Control<QPushButton>("OK")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(fs::exists(temp / "mine/config.xml"));
    EXPECT_EQ(Settings().ConfigDir(), temp / "mine/");
}

TEST_F(OptionPagesTest, AFailedSaveKeepsTheOldDirectoryChoice)
{
    OpenFromRegistry("UseAppData=0\n");
    Choose(Control<QComboBox>("Save Configuration Files To"), 2);
    // afile is an ordinary file, so no directory can be created below it.
    test::WriteFile(temp / "afile", "x");
    Type(Control<QLineEdit>("Directory"), temp / "afile/sub");  // cannot be made
    boxes.clear();
    // The failed save shows a box, keeps the window open, and leaves cfg's directory and the
    // registry's ConfigDir, missing or empty, as before.
    Control<QPushButton>("OK")->click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(cfg->ConfigDir(), ProgramDir());
    EXPECT_EQ(RegistryFile(UserRegistry()).ReadString("Software\\Cobaltern", "ConfigDir").value_or(""), "");
}

TEST_F(OptionPagesTest, MasterPasswordFlowsKeepEveryLoginReadable)
{
    Open();
    // Without a master password the button offers to create one and Disable is off.
    EXPECT_EQ(MasterPasswordButton()->text().toStdString(), "&Create master password");
    EXPECT_FALSE(Control<QPushButton>("Disable master password")->isEnabled());
    TypeLogins();
    window->Apply();
    // Before any master password the CLI reads the logins as plain.
    EXPECT_EQ(CliServers(""), std::string("plain") + LoginsSeenByCli);

    // Create.
    AnswerMasterPassword("first");
    // The queued answer types "first" twice and presses Set.
    MasterPasswordButton()->click();
    EXPECT_EQ(MasterPasswordButton()->text().toStdString(), "&Change master password");
    EXPECT_TRUE(Control<QPushButton>("Disable master password")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled());
    // Set only records the choice; the hash is written by Apply or OK.
    EXPECT_TRUE(cfg->Get(setting::PassHash).empty()) << "nothing happens before OK or Apply";
    window->Apply();
    // After Apply the stored hash is PasswordHash("first"), and both the CLI and a fresh store
    // decrypt the logins with that password.
    EXPECT_EQ(cfg->Get(setting::PassHash), PasswordHash("first"));
    EXPECT_EQ(CliServers("first"), std::string("encrypted") + LoginsSeenByCli);
    EXPECT_EQ(StoredLogins("first"), Logins);

    // Change.
    AnswerMasterPassword("second");
    // Changing re-encrypts, so afterwards the logins are read with "second".
    MasterPasswordButton()->click();
    window->Apply();
    EXPECT_EQ(CliServers("second"), std::string("encrypted") + LoginsSeenByCli);
    EXPECT_EQ(StoredLogins("second"), Logins);

    // Set's Cancel changes nothing but counts as a visit.
    AnswerMasterPassword("");
    // An empty answer presses Cancel in the master password dialog.
    MasterPasswordButton()->click();
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled());
    EXPECT_FALSE(window->General().PasswordChanged());

    // Disable, then Cancel in the window: the password stays.
    answer = [](const Box&) { return mb::IdYes; };
    // Every box is answered Yes, so any question the disable raises is accepted.
    Control<QPushButton>("Disable master password")->click();
    EXPECT_FALSE(window->General().PasswordSet());
    EXPECT_EQ(MasterPasswordButton()->text().toStdString(), "&Create master password");
    // Cancel on the configuration window drops the pending disable: the hash and the encrypted
    // logins stay under "second".
    Control<QPushButton>("Cancel")->click();
    EXPECT_EQ(cfg->Get(setting::PassHash), PasswordHash("second"));
    EXPECT_EQ(CliServers("second"), std::string("encrypted") + LoginsSeenByCli);
    EXPECT_EQ(StoredLogins("second"), Logins);

    // Disable and OK.
    OpenWithMasterPassword("second");
    // Reopened on a store loaded with "second", so the logins can be read when encryption is
    // turned off.
    EXPECT_TRUE(window->General().PasswordSet());
    Control<QPushButton>("Disable master password")->click();
    Control<QPushButton>("OK")->click();
    // OK after Disable removes PassHash from config.xml and saves the logins in plain.
    EXPECT_EQ(ConfigText().find("PassHash"), std::string::npos);
    EXPECT_EQ(CliServers(""), std::string("plain") + LoginsSeenByCli);
    EXPECT_EQ(StoredLogins(""), Logins);
}

TEST_F(OptionPagesTest, LockedLoginsAreDroppedWithTheWarnedOfPassword)
{
    // A master password that was not entered at start.
    Open();
    TypeLogins();
    // "unknown" is set and saved, then the store is reloaded without it.
    AnswerMasterPassword("unknown");
    MasterPasswordButton()->click();
    Control<QPushButton>("OK")->click();
    cfg.reset();
    window.reset();
    OpenWithoutWriting();  // nobody answers the master password question: locked
    ASSERT_TRUE(cfg->Master().LoginsLocked);
    EXPECT_FALSE(window->General().PasswordSet());
    EXPECT_FALSE(Control<QPushButton>("Disable master password")->isEnabled());

    // Create while locked: the warning, and No changes nothing.
    answer = [](const Box& b) { return b.buttons & mb::No ? mb::IdNo : mb::IdOk; };
    // Boxes offering No get No, all others OK; the warning about the old password is the single
    // box expected.
    boxes.clear();
    AnswerMasterPassword("new");
    MasterPasswordButton()->click();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind at position 0 checks that the box text begins with the warning.
    EXPECT_EQ(boxes[0].text.rfind("You did not enter your old master password when Cobaltern was started. If you "
                                  "change your master password now",
                                  0),
              0u);
    // Answering No leaves the master password as it was.
    EXPECT_FALSE(window->General().PasswordChanged());

    // OK without touching the master password: encryption is off, the logins were lost as warned,
    // and a login typed now is kept.
    ASSERT_TRUE(Select({"Alpha FTP"}));
    Type(Control<QLineEdit>("Username"), "anew");
    Type(Control<QLineEdit>("Password"), "pnew");
    // OK without a new password saves without encryption: Alpha keeps the login typed now, and
    // Beta, whose login could not be decrypted, is saved with an empty user and password.
    Control<QPushButton>("OK")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ConfigText().find("PassHash"), std::string::npos);
    EXPECT_FALSE(cfg->Master().LoginsEncrypted);
    EXPECT_EQ(CliServers(""), "plain Alpha FTP=anew/set Beta SFTP=/");
    EXPECT_EQ(StoredLogins(""), " Alpha FTP=anew/pnew Beta SFTP=/");
}

TEST_F(OptionPagesTest, LockedThenCreatingANewPasswordAfterTheWarning)
{
    Open();
    TypeLogins();
    AnswerMasterPassword("lost");
    MasterPasswordButton()->click();
    Control<QPushButton>("OK")->click();
    OpenWithoutWriting();
    ASSERT_TRUE(cfg->Master().LoginsLocked);
    // Yes to the warning lets "fresh" be set while the old logins are locked.
    answer = [](const Box&) { return mb::IdYes; };
    AnswerMasterPassword("fresh");
    MasterPasswordButton()->click();
    EXPECT_TRUE(window->General().PasswordChanged());
    ASSERT_TRUE(Select({"Beta SFTP"}));
    Type(Control<QLineEdit>("Username"), "b2");
    Type(Control<QLineEdit>("Password"), "p2");
    // OK encrypts under "fresh": Beta's login typed afterwards is kept, Alpha's locked one comes
    // back empty.
    Control<QPushButton>("OK")->click();
    EXPECT_EQ(cfg->Get(setting::PassHash), PasswordHash("fresh"));
    EXPECT_EQ(CliServers("fresh"), "encrypted Alpha FTP=/ Beta SFTP=b2/set");
    EXPECT_EQ(StoredLogins("fresh"), " Alpha FTP=/ Beta SFTP=b2/p2");
}

TEST_F(OptionPagesTest, TheContextMenuBoxActsAtOnce)
{
    Open();
    EXPECT_FALSE(Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->isChecked());
    // Without the module beside the program.
    Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->click();
    // The box acts on the click itself: without the module file in the program directory it shows
    // one error naming that path, stays unticked and does not enable Apply.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Required module " + contextmenu::ShippedModulePath(ProgramDir()) +
                                 " does not exist. Please reinstall Cobaltern to enable context menu support.");
    EXPECT_FALSE(Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->isChecked());
    EXPECT_FALSE(Control<QPushButton>("Apply")->isEnabled()) << "the box is no change to save";

    // With it: installed before OK, and Cancel does not undo it.
    test::WriteFile(contextmenu::ShippedModulePath(ProgramDir()), "\x7f" "ELF module");
    // Any file at the module path is enough for the check made on ticking.
    boxes.clear();
    // Ticking installs and registers the context menu at once and shows one information box whose
    // text contains "nautilus -q".
    Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->click();
    EXPECT_TRUE(Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->isChecked());
    EXPECT_TRUE(contextmenu::ContextMenuInstalled());
    EXPECT_TRUE(cfg->ContextMenuRegistered);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, mb::Information);
    EXPECT_NE(boxes[0].text.find("nautilus -q"), std::string::npos);
    // Cancel on the window leaves the installation in place.
    Control<QPushButton>("Cancel")->click();
    EXPECT_TRUE(contextmenu::ContextMenuInstalled());

    OpenWithoutWriting();
    EXPECT_TRUE(Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->isChecked());
    // Unticking in a reopened window uninstalls and clears the registration at once.
    Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->click();
    EXPECT_FALSE(contextmenu::ContextMenuInstalled());
    EXPECT_FALSE(cfg->ContextMenuRegistered);
    EXPECT_FALSE(Control<QCheckBox>("Add Cobaltern to the context menu of GNOME Files")->isChecked());
}

}  // namespace
}  // namespace cobaltern::test
