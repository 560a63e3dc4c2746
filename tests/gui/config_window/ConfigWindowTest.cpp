// The configuration window's server page on a real config.xml: the tree, the fields per kind,
// validation, the tree operations, committing and closing.
#include "tests/gui/config_window/ConfigWindowFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace cobaltern::test {
namespace {

TEST_F(ConfigWindowTest, ShowsTheCatalogueSortedWithTheDefaultServer)
{
    // The fragment sets DefaultServer to 1, so the combo is expected to show the description of
    // the server whose ID is 1 in the loaded store.
    Open("<DefaultServer>1</DefaultServer>");
    QTreeWidgetItem* root = Control<QTreeWidget>("Servers and folders")->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0).toStdString(), "Cobaltern Servers");
    EXPECT_TRUE(root->isExpanded());
    // The expected lists are in alphabetical order, so these checks also cover the sort order the
    // tree applies at every level.
    EXPECT_EQ(Children(root), (std::vector<std::string>{"Alpha FTP", "Beta SFTP", "Gamma form"}));
    EXPECT_EQ(Children(Node({"Alpha FTP"})), (std::vector<std::string>{"archive", "docs", "photos"}));
    // The tree shows 2008 before 2009, while the store's own order, as Paths reports it later,
    // keeps photos/2009 ahead of photos/2008; the tree sorts and the store does not.
    EXPECT_EQ(Children(Node({"Alpha FTP", "photos"})), (std::vector<std::string>{"2008", "2009"}));
    EXPECT_EQ(ComboItems(*Control<QComboBox>("Default Server")), (std::vector<std::string>{"Alpha FTP", "Beta SFTP", "Gamma form"}));
    EXPECT_EQ(Control<QComboBox>("Default Server")->currentText().toStdString(), cfg->Servers().FindById(1)->Description);
    // Nothing selected: no fields, nothing to apply.
    EXPECT_FALSE((&window->Servers().Panel())->isVisible());
    // New Folder needs a selected server or folder, so it starts disabled.
    EXPECT_FALSE(Control<QPushButton>("New Folder")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("Apply")->isEnabled());

    ASSERT_TRUE(Select({"Alpha FTP", "photos", "2009"}));
    EXPECT_TRUE((&window->Servers().Panel())->isVisible());
    EXPECT_EQ(Control<QLineEdit>("Hostname")->text().toStdString(), "ftp.example.org");
    // An empty Port field means the kind's default port; FieldValue reports that default ("21" for
    // this FTP server) rather than the empty text.
    EXPECT_EQ(Control<QLineEdit>("Port")->text().toStdString(), "");  // the default port shows the placeholder
    EXPECT_EQ(Control<QLineEdit>("Port")->placeholderText().toStdString(), "Default");
    EXPECT_EQ(window->Servers().Panel().FieldValue(*Control<QLineEdit>("Port")), "21");
    EXPECT_EQ(Control<QLineEdit>("Document Root Directory")->text().toStdString(), "www");
    EXPECT_EQ(Control<QLineEdit>("Password")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(window->Servers().FieldsPending());
    EXPECT_FALSE(Control<QPushButton>("Apply")->isEnabled()) << "showing a server changes nothing";

    // The groups of each kind.
    struct Row {
        const char* server;
        bool connection, ftp, http, directories, folder;
    };
    // Alpha FTP and Beta SFTP show the login groups and allow folders; the form server shows only
    // HTTP options and allows none.
    for (const Row& r : {Row{"Alpha FTP", true, true, false, true, true}, Row{"Beta SFTP", true, false, false, true, true},
                         Row{"Gamma form", false, false, true, false, false}}) {
        SCOPED_TRACE(r.server);
        ASSERT_TRUE(Select({r.server}));
        EXPECT_EQ(Control<QGroupBox>("Connection")->isVisible(), r.connection);
        EXPECT_EQ(Control<QGroupBox>("FTP Options")->isVisible(), r.ftp);
        EXPECT_EQ(Control<QGroupBox>("HTTP Options")->isVisible(), r.http);
        EXPECT_EQ(Control<QGroupBox>("Directories")->isVisible(), r.directories);
        // SFTP Options and the proxy button stay hidden for all three kinds, so they are checked
        // outside the row.
        EXPECT_FALSE(Control<QGroupBox>("SFTP Options")->isVisible());
        EXPECT_FALSE(Control<QPushButton>("Proxy options...")->isVisible());
        EXPECT_EQ(Control<QPushButton>("New Folder")->isEnabled(), r.folder);
    }
}

// For each kind, a new server is given that kind, applied, and its stored Port is compared with
// the kind's default.
TEST_F(ConfigWindowTest, KindChangeSetsTheDefaultPortThatIsStored)
{
    struct Row {
        int kind;
        int32_t port;
    };
    // Kind 0 stores 21 and kind 1 stores 22; the 0 for kind 2 is checked only if that record has a
    // login part.
    for (const Row& r : {Row{0, 21}, Row{1, 22}, Row{2, 0}}) {
        SCOPED_TRACE(r.kind);
        // Each row reopens the window, so every new server starts from the unchanged config.xml.
        Open();
        // With psftp provided, choosing kind 1 is accepted; the next test shows the refusal
        // without it.
        ProvidePsftp(true);
        window->Servers().NewServer();
        // Escape cancels the caption edit, so the name stays "New Server", which Live looks up
        // below.
        QTest::keyClick(CaptionEditor(), Qt::Key_Escape);  // keeps the name "New Server"
        ASSERT_EQ(CaptionEditor(), nullptr);
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(Control<QComboBox>("Server type")->currentIndex(), 0);
        EXPECT_EQ(Control<QLineEdit>("Port")->placeholderText().toStdString(), "Default");
        // Kind 0 is already the new server's kind, so only the other kinds change the combo and
        // leave fields pending.
        if (r.kind != 0) {
            ChooseKind(*window, r.kind);
            EXPECT_TRUE(window->Servers().FieldsPending());
        }
        // Apply commits the working copy to the store and writes config.xml, and afterwards Apply
        // is disabled again.
        window->Apply();
        const ServerRecord* added = Live("New Server");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(static_cast<int>(added->Kind), r.kind);
        // The dynamic_cast skips the port check for records that are not ServerWithLogin.
        if (auto* login = dynamic_cast<const ServerWithLogin*>(added)) EXPECT_EQ(login->Port, r.port);
        EXPECT_NE(ConfigText().find("Description=\"New Server\""), std::string::npos);
        EXPECT_FALSE(Control<QPushButton>("Apply")->isEnabled());
    }
}

TEST_F(ConfigWindowTest, SftpWithoutPsftpSaysWhatToInstallAndStaysFtp)
{
    Open();
    ProvidePsftp(false);
    ASSERT_TRUE(Select({"Alpha FTP"}));
    // Without psftp, choosing SFTP gives one box naming the package and the program directory,
    // puts the combo back on FTP and leaves nothing pending.
    ChooseKind(*window, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("putty-tools"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(cfg->ProgramDir), std::string::npos) << boxes[0].text;
    EXPECT_EQ(Control<QComboBox>("Server type")->currentIndex(), 0);
    EXPECT_TRUE(Control<QGroupBox>("FTP Options")->isVisible());
    EXPECT_FALSE(window->Servers().FieldsPending());
    // An existing SFTP server still shows as one.
    ASSERT_TRUE(Select({"Beta SFTP"}));
    EXPECT_EQ(Control<QComboBox>("Server type")->currentIndex(), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ConfigWindowTest, PortThatIsNotANumberKeepsTheSelection)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    // Each value is refused: letters, a zero port, a number above the 16-bit port range and digits
    // with trailing letters.
    for (const char* port : {"abc", "0", "70000", "21x"}) {
        SCOPED_TRACE(port);
        // Clearing per value lets each attempt be expected to raise exactly one box.
        boxes.clear();
        Type(Control<QLineEdit>("Port"), port);
        EXPECT_FALSE(Select({"Beta SFTP"}));
        EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->currentItem(), Node({"Alpha FTP"}));
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please enter a valid port number."}));
        // After the refusal, focus goes back to the Port field so the user can correct it.
        EXPECT_EQ(window->focusWidget(), Control<QLineEdit>("Port"));
    }
    // A click on another node is refused the same way, with one box.
    boxes.clear();
    // A real mouse click on the item's rectangle goes the same way as a user's, not through
    // setCurrentItem.
    const QRect beta = Control<QTreeWidget>("Servers and folders")->visualItemRect(Node({"Beta SFTP"}));
    QTest::mouseClick(Control<QTreeWidget>("Servers and folders")->viewport(), Qt::LeftButton, {}, beta.center());
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->currentItem(), Node({"Alpha FTP"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please enter a valid port number."}));
    // Both the current item and the selection must stay on Alpha FTP, or the tree would show one
    // node while the fields belong to another.
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->selectedItems(), QList<QTreeWidgetItem*>{Node({"Alpha FTP"})});
    // A click that may move selects the node clicked; so does the keyboard.
    Type(Control<QLineEdit>("Port"), "2121");
    QTest::mouseClick(Control<QTreeWidget>("Servers and folders")->viewport(), Qt::LeftButton, {}, beta.center());
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->selectedItems(), QList<QTreeWidgetItem*>{Node({"Beta SFTP"})});
    QTest::keyClick(Control<QTreeWidget>("Servers and folders"), Qt::Key_Up);
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->selectedItems(), QList<QTreeWidgetItem*>{Node({"Alpha FTP"})});

    // Leaving Alpha FTP stored 2121 in its working copy (ID 2); the live store is not touched
    // until Apply or OK.
    EXPECT_EQ(static_cast<ServerWithLogin&>(window->Servers().WorkingCopy(2, WorkingCopies::AnyKind)).Port, 2121);
}

// For each server and each way of committing, an empty hostname must stop the commit, except on
// the form server, which has no hostname.
TEST_F(ConfigWindowTest, EmptyHostBlocksOkApplyAndClosingExceptForForms)
{
    enum Action { Apply, Ok, Close };
    struct Row {
        const char* server;
        Action action;
        bool blocked;
    };
    // The login servers block all three actions; the form server blocks none.
    const Row rows[] = {{"Alpha FTP", Apply, true},  {"Alpha FTP", Ok, true},   {"Alpha FTP", Close, true},
                        {"Beta SFTP", Apply, true},  {"Beta SFTP", Ok, true},   {"Beta SFTP", Close, true},
                        {"Gamma form", Apply, false}, {"Gamma form", Ok, false}, {"Gamma form", Close, false}};
    for (const Row& r : rows) {
        // The trace shows the action as its enum number.
        SCOPED_TRACE(std::string(r.server) + " " + std::to_string(r.action));
        Open();
        const std::string before = ConfigText();
        ASSERT_TRUE(Select({r.server}));
        // Blocked rows clear the hostname; the form rows change the action URL instead, so there
        // is something to save.
        if (r.blocked)
            Type(Control<QLineEdit>("Hostname"), "");
        else
            Type(Control<QLineEdit>("Form Action URL"), "http://127.0.0.1/other");
        boxes.clear();
        // Yes to the save question makes Close try to save, so it meets the same hostname check as
        // OK and Apply.
        answer = [](const Box&) { return mb::IdYes; };  // "Do you want to save your changes?"
        switch (r.action) {
        case Apply: Control<QPushButton>("Apply")->click(); break;
        case Ok: Control<QPushButton>("OK")->click(); break;
        case Close: window->close(); break;
        }
        // Resetting the answer hands later boxes back to the fixture's default.
        answer = nullptr;
        if (r.blocked) {
            EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please enter a hostname."}));
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->focusWidget(), Control<QLineEdit>("Hostname"));
            // The refused commit left config.xml byte for byte as it was.
            EXPECT_EQ(ConfigText(), before);
        } else {
            // Apply keeps the window open; OK and Close with Yes close it, and all three write the
            // new URL.
            EXPECT_EQ(window->isVisible(), r.action == Apply);
            EXPECT_NE(ConfigText().find("ActionURL=\"http://127.0.0.1/other\""), std::string::npos);
        }
    }
}

TEST_F(ConfigWindowTest, NewFolderNamesAreChecked)
{
    Open();
    ASSERT_TRUE(Select({"Beta SFTP"}));
    // OK answers the illegal-character box; any other box gets Cancel.
    answer = [](const Box& b) { return b.text.find("illegal") != std::string::npos ? mb::IdOk : mb::IdCancel; };
    // A slash is refused and asked again with the answer as suggestion; giving the suggestion back
    // (what Cancel does) ends it.
    inputs = {"a/b", "a/b"};
    Control<QPushButton>("New Folder")->click();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"This folder name contains an illegal character (\"/\")."}));
    EXPECT_EQ(asked, (std::vector<std::string>{"New Folder|Please enter the name of the folder:|",
                                               "New Folder|Please enter the name of the folder:|a/b"}));
    // The refused name added nothing and left the window unmodified.
    EXPECT_TRUE(Children(Node({"Beta SFTP"})).empty());
    EXPECT_FALSE(window->Modified());

    inputs = {"Photos"};
    Control<QPushButton>("New Folder")->click();
    inputs = {"Photos"};
    boxes.clear();
    Control<QPushButton>("New Folder")->click();  // a second Photos, refused; Cancel on the box ends it
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"This folder already exists here!"}));
    // "photos" differs from "Photos" only in case and is accepted, so the duplicate check is
    // case-sensitive.
    inputs = {"photos"};
    Control<QPushButton>("New Folder")->click();
    std::vector<std::string> made = Children(Node({"Beta SFTP"}));
    // Sorting makes the check independent of how the tree orders case variants; 'P' sorts before
    // 'p' in byte order.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Photos", "photos"}));
    // Adding a folder expands its parent so the new node is visible.
    EXPECT_TRUE(Node({"Beta SFTP"})->isExpanded());
    EXPECT_TRUE(window->Modified());

    // Below a folder, too.
    ASSERT_TRUE(Select({"Beta SFTP", "Photos"}));
    inputs = {"2024"};
    // The context menu's Folder action adds below the selected folder like the button does.
    Action("Folder")->trigger();
    EXPECT_EQ(Children(Node({"Beta SFTP", "Photos"})), (std::vector<std::string>{"2024"}));

    Control<QPushButton>("OK")->click();
    EXPECT_FALSE(window->isVisible());
    // Paths lists folders depth first, each with its slash-joined path: Photos, then Photos/2024,
    // then photos.
    EXPECT_EQ(Paths(*Live("Beta SFTP")), (std::vector<std::string>{"Photos", "Photos/2024", "photos"}));
    EXPECT_NE(ConfigText().find("<Folder Name=\"Photos\">"), std::string::npos);
}

TEST_F(ConfigWindowTest, HttpFormServersGetNoFolders)
{
    Open();
    ASSERT_TRUE(Select({"Gamma form"}));
    EXPECT_FALSE(Control<QPushButton>("New Folder")->isEnabled());
    EXPECT_FALSE(Action("Folder")->isEnabled());
    inputs = {"uploads"};
    // Called directly on the form server, NewFolder prompts for nothing and adds nothing.
    window->Servers().NewFolder();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Children(Node({"Gamma form"})).empty());
    // Nor through a kind change that is not stored yet.
    ASSERT_TRUE(Select({"Alpha FTP"}));
    // An applied kind change is not needed; choosing the form kind disables New Folder at once.
    ChooseKind(*window, 2);
    EXPECT_FALSE(Control<QPushButton>("New Folder")->isEnabled());
}

TEST_F(ConfigWindowTest, RenamingInPlace)
{
    Open();
    // A folder: to a sibling's name and with a slash refused, to a new name taken, to nothing removed.
    struct Row {
        std::string caption;
        std::vector<std::string> children;
        std::string box;
    };
    // The rows run in order on one tree: two refusals leave "docs", the third renames it to
    // "documents", the fourth empties that caption and the folder is removed.
    const Row rows[] = {
        {"archive", {"archive", "docs", "photos"}, "This folder already exists!\r\n\r\nPlease enter another name."},
        {"a/b", {"archive", "docs", "photos"}, "This folder name contains an illegal character (\"/\")."},
        {"documents", {"archive", "documents", "photos"}, ""},
        {"", {"archive", "photos"}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        boxes.clear();
        // After the third row the folder is named "documents".
        QTreeWidgetItem* node = Node({"Alpha FTP", "docs"});
        if (!node) node = Node({"Alpha FTP", "documents"});
        Control<QTreeWidget>("Servers and folders")->setCurrentItem(node);
        // F2 starts the in-place caption editor on the current node.
        QTest::keyClick(Control<QTreeWidget>("Servers and folders"), Qt::Key_F2);
        EditCaption(r.caption);
        // Processing events lets whatever follows the end of the edit run before the checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible()) << "Return ends the edit, not the window";
        EXPECT_EQ(Children(Node({"Alpha FTP"})), r.children);
        // Each row expects either no box or exactly the one text given.
        EXPECT_EQ(BoxTexts(), r.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.box});
    }
    // The working copy of ID 2 has lost the renamed-then-removed folder; photos with its
    // subfolders and archive keep their store order.
    EXPECT_EQ(Paths(window->Servers().WorkingCopy(2, WorkingCopies::AnyKind)),
              (std::vector<std::string>{"photos", "photos/2009", "photos/2008", "archive"}));

    // A server: an empty caption keeps the name; a new one reaches the default-server box.
    ASSERT_TRUE(Select({"Alpha FTP"}));
    // An empty caption on a server keeps its old name instead of removing it.
    Action("Rename")->trigger();
    EditCaption("");
    EXPECT_NE(Node({"Alpha FTP"}), nullptr);
    Action("Rename")->trigger();
    // The new name moves the server to the end of the sorted tree and of the combo, keeps it
    // current and puts focus on Server type.
    EditCaption("Zeta FTP");
    EXPECT_EQ(Children(Control<QTreeWidget>("Servers and folders")->topLevelItem(0)),
              (std::vector<std::string>{"Beta SFTP", "Gamma form", "Zeta FTP"}));
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->currentItem(), Node({"Zeta FTP"}));
    EXPECT_EQ(ComboItems(*Control<QComboBox>("Default Server")), (std::vector<std::string>{"Beta SFTP", "Gamma form", "Zeta FTP"}));
    EXPECT_EQ(window->focusWidget(), Control<QComboBox>("Server type"));
    Control<QPushButton>("OK")->click();
    EXPECT_NE(Live("Zeta FTP"), nullptr);
    // The folders move with the server under its new name.
    EXPECT_EQ(Paths(*Live("Zeta FTP")), (std::vector<std::string>{"photos", "photos/2009", "photos/2008", "archive"}));
}

TEST_F(ConfigWindowTest, EscapeCancelsTheEditWithoutClosing)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP", "docs"}));
    QTest::keyClick(Control<QTreeWidget>("Servers and folders"), Qt::Key_F2);
    QLineEdit* editor = CaptionEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("changed"));
    // Escape must end only the editor; the window stays open and the folder keeps its name.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(CaptionEditor(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(Node({"Alpha FTP", "docs"}), nullptr);
    // A cancelled edit marks nothing as modified.
    EXPECT_FALSE(window->Modified());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfigWindowTest, DuplicateGivesACopyWithNewIdAndTheSameFolders)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    // The username is only typed, not applied, yet the copy below carries it, so Duplicate takes
    // the fields as they show in the panel.
    Type(Control<QLineEdit>("Username"), "typed but not stored");
    window->Servers().Duplicate();
    EXPECT_NE(CaptionEditor(), nullptr);
    // Escape keeps the offered caption "Copy of Alpha FTP".
    QTest::keyClick(CaptionEditor(), Qt::Key_Escape);
    QTreeWidgetItem* copyNode = Node({"Copy of Alpha FTP"});
    ASSERT_NE(copyNode, nullptr);
    // The node's UserRole data holds the server ID; the copy gets an ID other than the original's
    // 2 and is not in the live store yet.
    const int32_t copyId = copyNode->data(0, Qt::UserRole).toInt();
    EXPECT_NE(copyId, 2);
    EXPECT_EQ(cfg->Servers().FindById(copyId), nullptr);
    EXPECT_EQ(Children(copyNode), (std::vector<std::string>{"archive", "docs", "photos"}));
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->currentItem(), copyNode);
    EXPECT_EQ(Control<QLineEdit>("Username")->text().toStdString(), "typed but not stored");
    EXPECT_EQ(ComboItems(*Control<QComboBox>("Default Server")),
              (std::vector<std::string>{"Alpha FTP", "Beta SFTP", "Copy of Alpha FTP", "Gamma form"}));
    // Only server nodes can be duplicated.
    ASSERT_TRUE(Select({"Alpha FTP", "docs"}));
    // Duplicate is disabled on a folder; calling it anyway gives only an error box.
    EXPECT_FALSE(Action("Duplicate")->isEnabled());
    boxes.clear();
    window->Servers().Duplicate();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Unexpected error!"}));

    Control<QPushButton>("OK")->click();
    const ServerRecord* copy = Live("Copy of Alpha FTP");
    ASSERT_NE(copy, nullptr);
    // Committing keeps the ID the copy got in the window.
    EXPECT_EQ(copy->ID, copyId);
    EXPECT_EQ(Paths(*copy), Paths(*Live("Alpha FTP")));
    EXPECT_EQ(static_cast<const ServerWithLogin*>(copy)->Username, "typed but not stored");
    EXPECT_EQ(static_cast<const ServerWithLogin*>(copy)->Hostname, "ftp.example.org");
}

TEST_F(ConfigWindowTest, DeletingAServerAsksAndOnlyOkWritesIt)
{
    // Cancel must drop a deletion; only OK writes it to config.xml.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        Open();
        const std::string before = ConfigText();
        ASSERT_TRUE(Select({"Alpha FTP"}));
        // No keeps the server; Yes removes it from the tree and the combo, but only inside the
        // window.
        answer = [](const Box&) { return mb::IdNo; };
        QTest::keyClick(Control<QTreeWidget>("Servers and folders"), Qt::Key_Delete);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Delete server \"Alpha FTP\"?"}));
        EXPECT_NE(Node({"Alpha FTP"}), nullptr);
        answer = [](const Box&) { return mb::IdYes; };
        QTest::keyClick(Control<QTreeWidget>("Servers and folders"), Qt::Key_Delete);
        answer = nullptr;
        EXPECT_EQ(Node({"Alpha FTP"}), nullptr);
        EXPECT_EQ(ComboItems(*Control<QComboBox>("Default Server")), (std::vector<std::string>{"Beta SFTP", "Gamma form"}));
        if (ok) {
            Control<QPushButton>("OK")->click();
            EXPECT_EQ(Live("Alpha FTP"), nullptr);
            // No trace of the deleted server's name is left in the written file.
            EXPECT_EQ(ConfigText().find("Alpha FTP"), std::string::npos);
            EXPECT_NE(ConfigText().find("Beta SFTP"), std::string::npos);
        } else {
            Control<QPushButton>("Cancel")->click();
            EXPECT_NE(Live("Alpha FTP"), nullptr);
            // Cancel leaves config.xml byte for byte as it was.
            EXPECT_EQ(ConfigText(), before);
        }
        EXPECT_FALSE(window->isVisible());
        // Clears the boxes so the next row counts only its own.
        boxes.clear();
    }
}

TEST_F(ConfigWindowTest, DeletingFoldersAndTheRoot)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP", "photos"}));
    // Folders are deleted without a question, and their subfolders go with them, as the working
    // copy shows.
    QTest::keyClick(Control<QTreeWidget>("Servers and folders"), Qt::Key_Delete);
    EXPECT_TRUE(boxes.empty()) << "no question for folders";
    EXPECT_EQ(Children(Node({"Alpha FTP"})), (std::vector<std::string>{"archive", "docs"}));
    EXPECT_EQ(Paths(window->Servers().WorkingCopy(2, WorkingCopies::AnyKind)), (std::vector<std::string>{"docs", "archive"}));
    // The root node cannot be deleted; Delete only reports it.
    Control<QTreeWidget>("Servers and folders")->setCurrentItem(Control<QTreeWidget>("Servers and folders")->topLevelItem(0));
    window->Servers().Delete();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Cannot delete here!"}));
}

TEST_F(ConfigWindowTest, ClosingAfterAddingAFolderAsksToSave)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    inputs = {"new"};
    Control<QPushButton>("New Folder")->click();
    // Cancel on the save question keeps the window open.
    answer = [](const Box&) { return mb::IdCancel; };
    window->close();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Do you want to save your changes?"}));
    EXPECT_EQ(boxes[0].buttons, mb::Yes | mb::No | mb::Cancel);
    EXPECT_TRUE(window->isVisible());
    // Yes saves and closes; the new folder is appended last in the store's order.
    answer = [](const Box&) { return mb::IdYes; };
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Paths(*Live("Alpha FTP")).back(), "new");

    // No changes, no question; "No" closes without saving.
    Open();
    boxes.clear();
    window->close();
    EXPECT_TRUE(boxes.empty());
    Open();
    const std::string before = ConfigText();
    ASSERT_TRUE(Select({"Alpha FTP", "docs"}));
    // Deleting a folder changes the window; No closes it and leaves the file as it was.
    window->Servers().Delete();
    answer = [](const Box&) { return mb::IdNo; };
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ConfigText(), before);
}

TEST_F(ConfigWindowTest, AFailedSaveKeepsTheWindowAndEveryEdit)
{
    Open("<DefaultServer>1</DefaultServer>");
    const std::string before = ConfigText();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    inputs = {"kept"};
    Control<QPushButton>("New Folder")->click();
    Type(Control<QLineEdit>("Username"), "someone");
    // Changing the default server is a third kind of edit that must survive the failed save.
    Control<QComboBox>("Default Server")->setCurrentIndex(Control<QComboBox>("Default Server")->findText(QStringLiteral("Gamma form")));

    // A file size limit below the new file's size stands for a full disk.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // A 100-byte limit is below the size of the written file, so the save fails.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    Control<QPushButton>("OK")->click();
    // Restoring the limit and the handler at once lets the later OK save and keeps the rest of the
    // run unaffected.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests that the text starts with the message.
    EXPECT_EQ(boxes[0].text.rfind("Configuration can not be saved.", 0), 0u);
    EXPECT_NE(boxes[0].text.find("File too large"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ConfigText(), before);
    // The store is as it was; the window still holds everything.
    EXPECT_EQ(Paths(*Live("Alpha FTP")), (std::vector<std::string>{"photos", "photos/2009", "photos/2008", "docs", "archive"}));
    EXPECT_EQ(static_cast<const ServerWithLogin*>(Live("Alpha FTP"))->Username, "");
    EXPECT_EQ(cfg->GetSetting(setting::DefaultServer).AsInt(), 1);
    EXPECT_TRUE(window->Modified());
    EXPECT_NE(Node({"Alpha FTP", "kept"}), nullptr);
    EXPECT_EQ(Control<QLineEdit>("Username")->text().toStdString(), "someone");

    // With the limit restored, the same OK succeeds and commits every kept edit.
    Control<QPushButton>("OK")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Paths(*Live("Alpha FTP")).back(), "kept");
    EXPECT_EQ(static_cast<const ServerWithLogin*>(Live("Alpha FTP"))->Username, "someone");
    EXPECT_EQ(cfg->GetSetting(setting::DefaultServer).AsInt(), Live("Gamma form")->ID);
}

TEST_F(ConfigWindowTest, RightClickSelectsAndStoresBeforeTheMenu)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    // The typed directory is not applied yet; the right click below must store it first.
    Type(Control<QLineEdit>("Default Directory"), "incoming");
    const QRect beta = Control<QTreeWidget>("Servers and folders")->visualItemRect(Node({"Beta SFTP"}));
    // The menu is closed again as soon as it opens.
    QTimer::singleShot(0, window.get(), [this] { qobject_cast<QMenu*>(Action("Rename")->parent())->close(); });
    Q_EMIT Control<QTreeWidget>("Servers and folders")->customContextMenuRequested(beta.center());
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->currentItem(), Node({"Beta SFTP"}));
    // Alpha FTP (ID 2) got the typed directory in its working copy before the selection moved.
    EXPECT_EQ(window->Servers().WorkingCopy(2, WorkingCopies::AnyKind).DefaultDir, "incoming");
    EXPECT_TRUE(Action("Duplicate")->isEnabled());
    // Empty space: nothing happens.
    Q_EMIT Control<QTreeWidget>("Servers and folders")->customContextMenuRequested(QPoint(5, Control<QTreeWidget>("Servers and folders")->viewport()->height() - 2));
    EXPECT_EQ(Control<QTreeWidget>("Servers and folders")->currentItem(), Node({"Beta SFTP"}));
}

TEST_F(ConfigWindowTest, AnEmptyCatalogueOffersNoDefaultServerUntilOneIsMade)
{
    // No extra settings and an empty Servers element give a catalogue with no servers.
    Open("", "<Servers/>");
    EXPECT_EQ(ComboItems(*Control<QComboBox>("Default Server")), (std::vector<std::string>{"No servers available"}));
    EXPECT_FALSE(Control<QComboBox>("Default Server")->isEnabled());
    // A new server enables the combo and lists its name.
    Control<QPushButton>("New Server")->click();
    EditCaption("First");
    EXPECT_TRUE(Control<QComboBox>("Default Server")->isEnabled());
    EXPECT_EQ(ComboItems(*Control<QComboBox>("Default Server")), (std::vector<std::string>{"First"}));
    Type(Control<QLineEdit>("Hostname"), "ftp.first.example");
    Control<QPushButton>("OK")->click();
    ASSERT_NE(Live("First"), nullptr);
    // On OK the only server becomes the stored default server.
    EXPECT_EQ(cfg->GetSetting(setting::DefaultServer).AsInt(), Live("First")->ID);
    EXPECT_EQ(static_cast<const ServerWithLogin*>(Live("First"))->Hostname, "ftp.first.example");
}

TEST_F(ConfigWindowTest, EveryControlHasANameAndEveryLabelAMnemonic)
{
    Open();
    ASSERT_TRUE(Select({"Alpha FTP"}));
    for (int page = 0; page < Control<QTabWidget>("Pages")->count(); ++page) {
        // Each tab label holds an ampersand, so each page has a keyboard mnemonic.
        EXPECT_TRUE(Control<QTabWidget>("Pages")->tabText(page).contains(QLatin1Char('&'))) << page;
    }
    ExpectNamedControls(*window, {Control<QPushButton>("OK"), Control<QPushButton>("Cancel"), Control<QPushButton>("Proxy options...")});
}

TEST_F(ConfigWindowTest, OpeningRefusesAReadOnlyFileAndWarnsWhenLoginsAreLocked)
{
    // A config with no extra settings is written and loaded for the opening checks.
    WriteConfig("");
    cfg = std::make_unique<Settings>(ConfigDir());
    cfg->LoadConfig(true);
    ::chmod((ConfigDir() + "config.xml").c_str(), 0444);
    EXPECT_FALSE(OpenConfiguration(*cfg, nullptr, ConfigPage::Servers));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The configuration file (located in " + ConfigDir() +
                                                    ") is not writable. Please check your installation or ask your "
                                                    "system administrator for help."}));
    ::chmod((ConfigDir() + "config.xml").c_str(), 0600);

    boxes.clear();
    // With logins locked, opening warns first, and Cancel on the warning ends the opening with
    // false.
    cfg->Master().LoginsLocked = true;
    answer = [](const Box&) { return mb::IdCancel; };
    EXPECT_FALSE(OpenConfiguration(*cfg, nullptr, ConfigPage::Servers));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("You have not entered your master password.", 0), 0u);
    EXPECT_EQ(boxes[0].type, mb::Warning);

    // Opened on the page asked for, modal.
    answer = [](const Box&) { return mb::IdOk; };
    // OpenConfiguration blocks while the modal window is shown, so a zero timer inside it records
    // the current tab and clicks Cancel; the call still returns true.
    for (const auto& [page, name] : {std::pair{ConfigPage::Servers, "&Servers"}, {ConfigPage::General, "&General Options"}}) {
        std::string shown;
        QTimer::singleShot(0, [&shown] {
            auto* open = qobject_cast<ConfigWindow*>(QApplication::activeModalWidget());
            // If no ConfigWindow is the active modal widget, shown stays empty and the comparison
            // below fails.
            if (!open) return;
            shown = ControlOf<QTabWidget>(*open, "Pages")->tabText(ControlOf<QTabWidget>(*open, "Pages")->currentIndex()).toStdString();
            ControlOf<QPushButton>(*open, "Cancel")->click();
        });
        EXPECT_TRUE(OpenConfiguration(*cfg, nullptr, page));
        EXPECT_EQ(shown, name);
    }
}

}  // namespace
}  // namespace cobaltern::test
