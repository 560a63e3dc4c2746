// The five editors of the configuration window: each rule of their own, and what the window takes
// back from them (OK hands the value over, Cancel keeps it, either way the window counts a change).
#include "tests/gui/config_window/ConfigWindowFixture.h"

#include "gui/config_window/AsciiExtensionsDialog.h"
#include "gui/config_window/AutoSortRulesDialog.h"
#include "gui/config_window/FileUrlPatternDialog.h"
#include "gui/config_window/FormFieldsDialog.h"
#include "gui/config_window/ProxyOptionsDialog.h"
#include "gui/widgets/KeyValueGrid.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace cobaltern::test {
namespace {

class EditorsTest : public ConfigWindowTest {
protected:
    // Runs the action on the editor of type T once it is shown modally.
    template <class T>
    static void WhenOpen(std::function<void(T&)> action)
    {
        QTimer::singleShot(0, [action] {
            auto* open = qobject_cast<T*>(QApplication::activeModalWidget());
            // ASSERT_NE inside this lambda returns from the lambda only. The action is then
            // skipped, but the test is still marked as failed.
            ASSERT_NE(open, nullptr);
            action(*open);
        });
    }
    // Builds an editor on the given list. The callback answers the editor's input boxes: it
    // records "caption|prompt|text" in asked, then returns the next entry of inputs. Once inputs
    // is empty it returns the offered text unchanged.
    std::unique_ptr<AsciiExtensionsDialog> Extensions(std::vector<std::string> list = {".cgi", ".pl", ".sh"})
    {
        return std::make_unique<AsciiExtensionsDialog>(nullptr, [this](const std::string& caption, const std::string& prompt,
                                                              const std::string& text) {
            asked.push_back(caption + "|" + prompt + "|" + text);
            if (inputs.empty()) return text;
            std::string reply = inputs.front();
            inputs.pop_front();
            return reply;
        }, list);
    }
    // Each row of the grid comes back as a "key=value" string, in grid order.
    static std::vector<std::string> Rows(const KeyValueGrid& grid) { return grid.Lines(); }
};

TEST_F(EditorsTest, ExtensionsGetTheirDotAndRefuseDotsCommasAndQuotes)
{
    struct Row {
        // Each input box takes the next answer. When none are left, the callback returns the box's
        // own text, which the editor treats as a cancelled question.
        std::vector<std::string> answers;  // to the input boxes in turn; none left = Cancel
        int errorAnswer;                   // to the invalid-extension box
        std::vector<std::string> added;
        size_t errors;
    };
    // Worked row {".tar.gz", "gz"} with OK: ".tar.gz" is refused with one box. OK then asks again,
    // offering ".tar.gz" as the text (checked through asked[1]). "gz" gets its dot, so ".gz" is
    // added with one error counted.
    const std::vector<Row> rows = {
        {{"txt"}, mb::IdOk, {".txt"}, 0},
        {{".txt"}, mb::IdOk, {".txt"}, 0},
        {{}, mb::IdOk, {}, 0},                       // the first question cancelled
        {{"tar.gz"}, mb::IdCancel, {}, 1},           // refused, Cancel abandons
        {{".tar.gz", "gz"}, mb::IdOk, {".gz"}, 1},  // refused, OK asks again
        {{"a,b"}, mb::IdCancel, {}, 1},
        {{"\"q\""}, mb::IdCancel, {}, 1},
        {{".cgi"}, mb::IdOk, {".cgi"}, 0},  // listed again
    };
    // Every row starts from a fresh editor on ".cgi", ".pl", ".sh", so the rows do not affect each
    // other.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answers.empty() ? "(cancel)" : r.answers[0]);
        inputs.assign(r.answers.begin(), r.answers.end());
        asked.clear();
        boxes.clear();
        // Captures r by reference. This is valid because answer is replaced on every pass and only
        // used inside it.
        answer = [&](const Box&) { return r.errorAnswer; };
        auto editor = Extensions();
        editor->BAddClick();
        std::vector<std::string> expected = {".cgi", ".pl", ".sh"};
        expected.insert(expected.end(), r.added.begin(), r.added.end());
        // The editor's items are compared sorted. For example, ".txt" lands after ".sh". The
        // ".cgi" row expects ".cgi" twice, so an extension already listed is added again without a
        // box.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(editor->Items(), expected);
        ASSERT_EQ(boxes.size(), r.errors);
        if (r.errors) {
            EXPECT_EQ(boxes[0].text, "Invalid extension!\r\nFile extensions cannot contain full stops, commas or quotes.");
            EXPECT_EQ(boxes[0].buttons, mb::Ok | mb::Cancel);
        }
        // Each row asks at least once. The first question always offers empty text.
        EXPECT_EQ(asked[0], "New extension|Please enter the extension to add:|");
        // Only a refusal answered with OK leads to a second question.
        if (r.errors && r.errorAnswer == mb::IdOk) {
            EXPECT_EQ(asked[1], "New extension|Please enter the extension to add:|.tar.gz") << "the dotted answer again";
        }
    }
}

TEST_F(EditorsTest, RemovingSelectedExtensionsAsksFirst)
{
    // Rows 0 and 2 (".cgi" and ".sh") are selected. No keeps all three. Yes leaves only ".pl".
    for (const int reply : {mb::IdNo, mb::IdYes}) {
        auto editor = Extensions();
        editor->ListExtensions->item(0)->setSelected(true);
        editor->ListExtensions->item(2)->setSelected(true);
        boxes.clear();
        answer = [reply](const Box&) { return reply; };
        editor->BRemoveClick();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Are you sure you want to remove the selected extensions?");
        const std::vector<std::string> left =
            reply == mb::IdYes ? std::vector<std::string>{".pl"} : std::vector<std::string>{".cgi", ".pl", ".sh"};
        EXPECT_EQ(editor->Items(), left);
    }
    // Nothing selected: no question.
    auto editor = Extensions();
    boxes.clear();
    // With no item selected, BRemoveClick removes nothing and asks nothing.
    editor->BRemoveClick();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EditorsTest, ExtensionsReachTheSettingOnlyThroughOk)
{
    Open();
    inputs = {"txt"};
    // Scheduled before the click below, so the action runs inside the editor's modal loop.
    WhenOpen<AsciiExtensionsDialog>([](AsciiExtensionsDialog& e) {
        e.BAddClick();
        e.BCancel->click();
    });
    Control<QPushButton>("ASCII Extensions...")->click();
    // Cancel after adding "txt" leaves the window's list as it was.
    EXPECT_EQ(window->General().AsciiExtensions(), (std::vector<std::string>{".cgi", ".pl", ".sh"}));
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled()) << "a visit counts as a change";

    inputs = {"txt"};
    WhenOpen<AsciiExtensionsDialog>([](AsciiExtensionsDialog& e) {
        e.BAddClick();
        // BSave hands the list back, but only the window's OK writes it. The setting then holds
        // the sorted extensions joined by commas.
        e.BSave->click();
    });
    Control<QPushButton>("ASCII Extensions...")->click();
    Control<QPushButton>("OK")->click();
    EXPECT_EQ(cfg->Get(setting::TransferTypeAsciiExtensions), ".cgi,.pl,.sh,.txt");
}

// Shared catalogue. The FTP server has one auto-sort rule "gif=old" and a folder with a subfolder.
// The form server has two extra fields, a URL regex and match position 1. The quotes are XML
// entities.
const char* const PhotoServer = R"(
  <Servers>
    <Server Protocol="0" Description="Photos FTP" Hostname="ftp.example.org" AutoSort="&quot;gif=old&quot;">
      <Folders><Folder Name="Photos"><Folder Name="2007"/></Folder></Folders>
    </Server>
    <Server Protocol="2" Description="Form" ActionURL="http://127.0.0.1/up" FormFieldFile="file"
            AdditionalFormFields="&quot;a=1&quot;,&quot;b=2&quot;" FileURLRegex="href=&quot;(.*?)&quot;" FileURLMatchPos="1"/>
  </Servers>)";

TEST_F(EditorsTest, AutoSortRulesOfferTheServersFoldersAndKeepKeysUnique)
{
    Open("", PhotoServer);
    ASSERT_TRUE(Select({"Photos FTP"}));
    // Taken before the editor opens. The window keeps this editor, which is why its rows can be
    // checked after it closes.
    AutoSortRulesDialog& editor = *window->Servers().AutoSortRules();
    // Yes/No questions get No; every other box gets OK.
    answer = [](const Box& b) { return b.buttons & mb::Yes ? mb::IdNo : mb::IdOk; };
    WhenOpen<AutoSortRulesDialog>([this](AutoSortRulesDialog& e) {
        EXPECT_EQ(e.AutoSortData->PickList(), (QStringList{"Photos", "Photos/2007"}));
        EXPECT_EQ(Rows(*e.AutoSortData), (std::vector<std::string>{"gif=old"}));
        // Each new-rule click uses two answers, extension then directory, even when the extension
        // is empty. Trace: jpg+images adds a rule; ""+nowhere adds nothing; .png+images adds
        // png=images; ""+"" adds nothing; JPG+pictures hits the existing jpg.
        inputs = {"jpg", "images", "", "nowhere", ".png", "images", "", "", "JPG", "pictures"};
        e.BNewRuleClick();  // jpg=images
        e.BNewRuleClick();  // empty extension: nothing
        e.BNewRuleClick();  // .png: the dot goes
        e.BNewRuleClick();  // cancelled: nothing
        boxes.clear();
        // Extensions are matched without regard to case, so "JPG" finds the jpg rule. No keeps
        // "images".
        e.BNewRuleClick();  // JPG is jpg again: asked, No keeps images
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "A rule for the extension \"JPG\" already exists, with the target directory "
                                 "\"images\". Replace its target directory with \"pictures\"?");
        EXPECT_EQ(Rows(*e.AutoSortData), (std::vector<std::string>{"gif=old", "jpg=images", "png=images"}));
        // A key edited in place into one already there is put back, with a box.
        boxes.clear();
        // Row 2 holds png. Renaming its key to "Gif" collides with "gif" regardless of case, so
        // the key is put back to "png".
        e.AutoSortData->item(2, 0)->setText(QStringLiteral("Gif"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "\"Gif\" is already listed.");
        EXPECT_EQ(e.AutoSortData->Key(2).toStdString(), "png");
        // Selecting row 0 and making it current deletes gif=old, leaving jpg and png.
        e.AutoSortData->item(0, 0)->setSelected(true);
        e.AutoSortData->setCurrentCell(0, 0);
        e.BDeleteRuleClick();
        e.BOk->click();
    });
    Control<QPushButton>("Auto-Sort Rules...")->click();
    // The editor clears its grid on closing. The rules stay pending in the window until its OK.
    EXPECT_EQ(editor.AutoSortData->rowCount(), 0) << "emptied when closed";
    EXPECT_TRUE(window->Servers().FieldsPending());
    Control<QPushButton>("OK")->click();
    EXPECT_NE(ConfigText().find("AutoSort=\"jpg=images,png=images\""), std::string::npos)
        << ConfigText();

    // An empty directory is a rule; Cancel keeps the rules yet counts as a change.
    OpenWithoutWriting();
    ASSERT_TRUE(Select({"Photos FTP"}));
    WhenOpen<AutoSortRulesDialog>([this](AutoSortRulesDialog& e) {
        // "txt" with an empty directory still becomes the rule "txt=". Cancel then drops it.
        inputs = {"txt", ""};
        e.BNewRuleClick();
        EXPECT_EQ(Rows(*e.AutoSortData), (std::vector<std::string>{"jpg=images", "png=images", "txt="}));
        e.BCancel->click();
    });
    Control<QPushButton>("Auto-Sort Rules...")->click();
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled());
    // Apply writes, yet the rules stay as stored, because Cancel handed nothing back.
    window->Apply();
    EXPECT_NE(ConfigText().find("AutoSort=\"jpg=images,png=images\""), std::string::npos);
}

TEST_F(EditorsTest, FormFieldsAndTheUrlPattern)
{
    Open("", PhotoServer);
    ASSERT_TRUE(Select({"Form"}));
    answer = [](const Box& b) { return b.buttons & mb::Yes ? mb::IdYes : mb::IdOk; };
    WhenOpen<FormFieldsDialog>([this](FormFieldsDialog& e) {
        EXPECT_EQ(Rows(*e.ValueListEditor), (std::vector<std::string>{"a=1", "b=2"}));
        // Each new-field click asks name then value, even for an empty name. Trace: c+3 gives c=3;
        // ""+x adds nothing; a+one meets the existing a.
        inputs = {"c", "3", "", "x", "a", "one"};
        e.BNewFieldClick();  // c=3
        e.BNewFieldClick();  // no name: nothing
        boxes.clear();
        e.BNewFieldClick();  // a again: Yes replaces its value
        // The one box is the replace question for "a", answered Yes, so a becomes "one".
        ASSERT_EQ(boxes.size(), 1u);
        // asked is not cleared, so these two entries are from the first click.
        EXPECT_EQ(asked[0], "Field|Field name?|");
        EXPECT_EQ(asked[1], "Value|Field value?|");
        // Text after "=" does not reach the key. The key becomes "b" and its value stays 2, as the
        // stored fields below show.
        e.ValueListEditor->item(1, 0)->setText(QStringLiteral("b=x"));  // "=" ends a name
        EXPECT_EQ(e.ValueListEditor->Key(1).toStdString(), "b");
        e.BOk->click();
    });
    Control<QPushButton>("Additional Form Fields...")->click();

    // The pattern: a group number that is no number keeps the editor open; the state line says
    // whether the pattern compiles.
    WhenOpen<FileUrlPatternDialog>([this](FileUrlPatternDialog& e) {
        EXPECT_EQ(e.ERegex->text().toStdString(), "href=\"(.*?)\"");
        EXPECT_EQ(e.EMatchPos->text().toStdString(), "1");
        EXPECT_EQ(e.LRegexState->text().toStdString(), "The regular expression is valid. Bracketed groups: 1.");
        // The unclosed group is reported at once in the state line, without pressing OK.
        e.ERegex->setText(QStringLiteral("src=\"([^\"]+"));
        EXPECT_EQ(e.LRegexState->text().toStdString().rfind("The regular expression is not valid: missing closing parenthesis", 0), 0u)
            << e.LRegexState->text().toStdString();
        e.ERegex->setText(QStringLiteral("src=\"([^\"]+)\""));
        // The pattern has one bracketed group, so position 2 points at a group that does not
        // exist.
        e.EMatchPos->setText(QStringLiteral("2"));
        EXPECT_NE(e.LRegexState->text().toStdString().find("no group at the position"), std::string::npos);
        e.EMatchPos->setText(QStringLiteral("one"));
        boxes.clear();
        // A non-numeric position gives a box and leaves the editor open. The next OK with "1"
        // succeeds.
        e.BOk->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "\"one\" is not a valid integer value.");
        EXPECT_TRUE(e.isVisible());
        e.EMatchPos->setText(QStringLiteral("1"));
        e.BOk->click();
    });
    Control<QPushButton>("File URL Settings...")->click();
    Control<QPushButton>("OK")->click();
    // Live gives the stored server after the window's OK, not the working copy.
    const auto* form = dynamic_cast<const FormServer*>(Live("Form"));
    ASSERT_NE(form, nullptr);
    // The stored fields are sorted by key, and the replaced a keeps its place.
    EXPECT_EQ(form->AdditionalFormFields, (std::vector<std::string>{"a=one", "b=2", "c=3"}));
    EXPECT_EQ(form->FileURLRegex, "src=\"([^\"]+)\"");
    EXPECT_EQ(form->FileURLMatchPos, 1);

    // Cancel in both keeps the values yet enables Apply.
    OpenWithoutWriting();
    ASSERT_TRUE(Select({"Form"}));
    WhenOpen<FileUrlPatternDialog>([](FileUrlPatternDialog& e) {
        e.ERegex->setText(QStringLiteral("x"));
        e.BCancel->click();
    });
    Control<QPushButton>("File URL Settings...")->click();
    EXPECT_TRUE(Control<QPushButton>("Apply")->isEnabled());
    WhenOpen<FormFieldsDialog>([](FormFieldsDialog& e) {
        // Emptying the grid and then cancelling must leave the stored fields untouched.
        e.ValueListEditor->setRowCount(0);
        e.BCancel->click();
    });
    Control<QPushButton>("Additional Form Fields...")->click();
    // Both cancels enabled Apply, yet applying leaves the regex and the fields as stored.
    window->Apply();
    form = dynamic_cast<const FormServer*>(Live("Form"));
    EXPECT_EQ(form->FileURLRegex, "src=\"([^\"]+)\"");
    EXPECT_EQ(form->AdditionalFormFields, (std::vector<std::string>{"a=one", "b=2", "c=3"}));
}

TEST_F(EditorsTest, ProxyValuesPassThroughTheHiddenEditor)
{
    Open("", R"(<Servers><Server Protocol="0" Description="Proxied" Hostname="ftp.example.org" ProxyType="4"
                 ProxyHost="proxy.example.org" ProxyPort="8021" ProxyUsername="pu" ProxyPassword="pp"/>
                 <Server Protocol="1" Description="Secure" Hostname="sftp.example.org"/></Servers>)");
    // The panel holds this editor and fills it on every selection, even though its button is
    // hidden.
    ProxyOptionsDialog& proxy = *window->Servers().Panel().ProxyOptions();
    EXPECT_FALSE(Control<QPushButton>("Proxy options...")->isVisible());
    ASSERT_TRUE(Select({"Proxied"}));
    // The index follows ProxyType="4" from the catalogue.
    EXPECT_EQ(proxy.CProxyType->currentIndex(), 4);
    EXPECT_EQ(proxy.EProxyHostname->text().toStdString(), "proxy.example.org");
    EXPECT_EQ(proxy.EProxyPort->text().toStdString(), "8021");
    Type(Control<QLineEdit>("Hostname"), "ftp2.example.org");
    // Moving to another server keeps the hostname typed for Proxied, which is stored after OK
    // below.
    ASSERT_TRUE(Select({"Secure"}));
    EXPECT_EQ(proxy.EProxyHostname->text().toStdString(), "") << "an SFTP server has no proxy";
    // OK stores Proxied with its proxy values unchanged; they pass through the hidden editor.
    Control<QPushButton>("OK")->click();
    const auto* ftp = dynamic_cast<const FtpServer*>(Live("Proxied"));
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->Hostname, "ftp2.example.org");
    EXPECT_EQ(ftp->ProxyType, 4);
    EXPECT_EQ(ftp->ProxyHost, "proxy.example.org");
    EXPECT_EQ(ftp->ProxyPort, 8021);
    EXPECT_EQ(ftp->ProxyUsername, "pu");
    EXPECT_EQ(ftp->ProxyPassword, "pp");
}

TEST_F(EditorsTest, EveryEditorControlHasANameAndAMnemonic)
{
    Open("", PhotoServer);
    auto extensions = Extensions();
    ExpectNamedControls(*extensions, {extensions->BAdd, extensions->BRemove, extensions->BSave, extensions->BCancel});
    // Built directly with no parent, so no window has to open them.
    FormFieldsDialog fields(nullptr, {}, {"a=1"});
    ExpectNamedControls(fields, {fields.BOk, fields.BCancel});
    FileUrlPatternDialog regex(nullptr, "(x)", 1);
    ExpectNamedControls(regex, {regex.BOk, regex.BCancel});
    ExpectNamedControls(*window->Servers().AutoSortRules(), {window->Servers().AutoSortRules()->BOk, window->Servers().AutoSortRules()->BCancel});
    ExpectNamedControls(*window->Servers().Panel().ProxyOptions(), {window->Servers().Panel().ProxyOptions()->BOk});
}

}  // namespace
}  // namespace cobaltern::test
