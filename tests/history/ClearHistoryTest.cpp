// The options page's history controls: the setting's box, and "Clear history", which empties the
// database at once after asking.
#include "history/K_History.h"
#include "tests/config_window/ConfigWindowFixture.h"

#include <QCheckBox>

namespace cobaltern::test {
namespace {

TEST_F(ConfigWindowTest, ClearHistoryEmptiesTheDatabaseAfterAsking)
{
    // The path lies under the fixture's temp directory, in the xdg-data tree where the window
    // looks for its history database.
    const std::string database = temp / "xdg-data/Cobaltern/history.sqlite3";
    HistoryRow row;
    row.LocalPath = "/home/joe/secret plans.pdf";
    row.URL = "https://example.org/secret%20plans.pdf";
    // Two rows are stored before the window opens, so the count is 2 until the database is
    // cleared.
    THistory(database).Add({row, row});
    Open();
    EXPECT_TRUE(window->ChHistory->isChecked()) << "on unless switched off";
    EXPECT_EQ(window->ChHistory->accessibleName(), QStringLiteral("Keep an upload history"));

    // Every box is answered with IdNo first, so the first click must leave both rows in place; its
    // question is still recorded, which is why BoxTexts lists it twice.
    answer = [](const Box&) { return mb::IdNo; };
    window->BClearHistory->click();
    EXPECT_EQ(THistory(database).Count({}), 2);
    // Now the confirmation gets IdYes and any other box gets IdOk, so the second click empties the
    // table and the closing notice is answered as well.
    answer = [](const Box& box) { return box.type == mb::Confirmation ? mb::IdYes : mb::IdOk; };
    window->BClearHistory->click();
    EXPECT_EQ(THistory(database).Count({}), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Delete every entry of the upload history? This cannot be undone.",
                                                    "Delete every entry of the upload history? This cannot be undone.",
                                                    "The upload history is empty now."}));
    // This looks at the file's raw bytes, not only at the row count, so the deleted rows' text
    // must be gone from the disk as well.
    EXPECT_EQ(ReadFile(database).find("secret plans"), std::string::npos);
}

}  // namespace
}  // namespace cobaltern::test
