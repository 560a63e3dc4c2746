// The History window in English and German and its browser button; the options page's history
// controls: the setting's box, and "Clear history", which empties the database at once after asking.
#include "core/history/UploadHistory.h"
#include "gui/history_window/HistoryModel.h"
#include "gui/history_window/HistoryWindow.h"
#include "gui/platform/QtTranslation.h"
#include "tests/gui/config_window/ConfigWindowFixture.h"
#include "tests/gui/main_window/MnemonicClashes.h"

#include <QCheckBox>
#include <QTableView>

namespace cobaltern::test {
namespace {

// Clear history with both answers: a declined question must leave the database untouched, and an
// accepted one must empty it at once, with no window closing or restart in between.
TEST_F(ConfigWindowTest, ClearHistoryEmptiesTheDatabaseAfterAsking)
{
    const std::string database = temp / "xdg-data/Cobaltern/history.sqlite3";
    HistoryRow row;
    row.LocalPath = "/home/joe/secret plans.pdf";
    row.URL = "https://example.org/secret%20plans.pdf";
    // The same row is added twice, so a count of 2 after the declined click shows that both copies
    // are kept as separate entries.
    UploadHistory(database).Add({row, row});
    Open();
    EXPECT_TRUE(Control<QCheckBox>("Keep an upload history")->isChecked()) << "on unless switched off";
    EXPECT_EQ(Control<QCheckBox>("Keep an upload history")->accessibleName(), QStringLiteral("Keep an upload history"));

    // answer is the fixture's hook that picks the button for each message box; here every box is
    // answered No.
    answer = [](const Box&) { return mb::IdNo; };
    Control<QPushButton>("Clear history")->click();
    // A new UploadHistory reads the file on disk, so the count shows what was written, not what
    // the options window holds.
    EXPECT_EQ(UploadHistory(database).Count({}), 2);
    // Yes goes only to the confirmation question; the box that reports the result gets Ok.
    answer = [](const Box& box) { return box.type == mb::Confirmation ? mb::IdYes : mb::IdOk; };
    Control<QPushButton>("Clear history")->click();
    EXPECT_EQ(UploadHistory(database).Count({}), 0);
    // The declined click shows only the question; the accepted one shows the question and then the
    // result, which makes three texts in order.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Delete every entry of the upload history? This cannot be undone.",
                                                    "Delete every entry of the upload history? This cannot be undone.",
                                                    "The upload history is empty now."}));
    // The raw bytes of the file are searched, so the test needs the deleted path to be gone from
    // the file itself, not just missing from query results.
    EXPECT_EQ(ReadFile(database).find("secret plans"), std::string::npos);
}

// Only web addresses reach the browser: an address from a form's answer or a typed mask could name a
// local file or another program's scheme.
TEST_F(ConfigWindowTest, OpenInBrowserOpensOnlyWebAddresses)
{
    // A script named xdg-open appends each argument it gets to the file "opened", so the test can
    // see exactly what the window hands to the desktop.
    WriteFile(temp / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + temp / "opened" + "'\n");
    ASSERT_EQ(chmod((temp / "bin/xdg-open").c_str(), 0755), 0);
    // temp/bin goes in front of the existing PATH, so this script is found before any system one.
    setenv("PATH", (temp / "bin:" + std::string(std::getenv("PATH"))).c_str(), 1);
    const std::string database = temp / "xdg-data/Cobaltern/history.sqlite3";
    std::vector<HistoryRow> rows(3);
    // An upper-case scheme and a percent escape: the address must be accepted and passed on
    // exactly as stored, as the last check shows.
    rows[0].URL = "HTTPS://example.org/a%20b.png";
    rows[1].URL = "file:///etc/passwd";
    rows[2].URL = "https://example.org/failed.png";
    rows[2].Outcome = FileStatus::Error;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Times 100, 99 and 98 put the rows newest first in index order, so grid row i is rows[i].
        rows[i].Time = 100 - static_cast<int64_t>(i);
        // Rows still Queued become Done; only rows[2] stays a failure.
        if (rows[i].Outcome == FileStatus::Queued) rows[i].Outcome = FileStatus::Done;
    }
    UploadHistory(database).Add(rows);
    Open();
    HistoryWindow form(*cfg);
    form.Open(database);
    ASSERT_EQ(form.Model().Total(), 3);

    // The file address can be selected and clicked, but the click only shows the refusal box.
    form.GridHistory->selectRow(1);
    EXPECT_TRUE(form.BOpen->isEnabled());
    form.BOpen->click();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Only web addresses (http:// or https://) are opened in the browser:\nfile:///etc/passwd"}));
    form.GridHistory->selectRow(2);
    EXPECT_FALSE(form.BOpen->isEnabled()) << "a failed file has no address to open";
    form.GridHistory->selectRow(0);
    form.BOpen->click();
    // The script runs as a separate process, so the test polls for its output file.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(temp / "opened"); }));
    // Exactly one line: the refused file address never reached the script.
    EXPECT_EQ(ReadFile(temp / "opened"), "HTTPS://example.org/a%20b.png\n");
}

// For each language, the title must be translated, mnemonics must not clash, every visible button
// needs text, and every visible edit, combo box or table needs an accessible name.
TEST_F(ConfigWindowTest, TheHistoryWindowSpeaksBothLanguagesWithNamedControlsAndOwnMnemonics)
{
    Open();
    // The catalogues are loaded before any UseLanguage call.
    translation::Initialize(COBALTERN_LOCALE_DIR);
    const std::pair<const char*, const char*> languages[] = {{"C", "Upload History"}, {"de", "Upload-Verlauf"}};
    for (const auto& [language, title] : languages) {
        SCOPED_TRACE(language);
        translation::UseLanguage(language);
        HistoryWindow form(*cfg);
        form.show();
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(title));
        EXPECT_TRUE(MnemonicClashes(form).empty()) << ::testing::PrintToString(MnemonicClashes(form));
        for (QWidget* control : form.findChildren<QWidget*>()) {
            // Hidden controls are skipped; they are neither read nor tabbed to.
            if (!control->isVisibleTo(&form)) continue;
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                EXPECT_FALSE(button->text().isEmpty());
            } else if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                       qobject_cast<QTableView*>(control)) {
                EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
            }
        }
    }
    // Language is process-wide state, so German would otherwise leak into later tests.
    translation::UseLanguage("C");
}

}  // namespace
}  // namespace cobaltern::test
