// The question window: its buttons per question kind (order, default, Escape), the answer codes
// with and without the remember bit, the close box, and the window growing with its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "gui/dialogs/UploadQuestionDialog.h"

namespace cobaltern {
namespace {

using Buttons = std::vector<QuestionButton>;

// The three kinds as the upload job asks them.
const Buttons FileExists = {{"Skip", 5}, {"Overwrite", 1}, {"Rename Old", 2}, {"Rename New", 3}};
// Each button is a caption and the code ShowQuestion returns for it; the resumable kind adds
// Resume with code 4.
const Buttons FileExistsResumable = {{"Skip", 5}, {"Overwrite", 1}, {"Resume", 4}, {"Rename Old", 2}, {"Rename New", 3}};
// The first button of each list is the one Escape gives (Skip, Cancel), as the keys test checks.
const Buttons DirectoryMissing = {{"Cancel", 2}, {"Create", 1}};

// Short enough to fit on one line of the text label.
const char* const ShortText = "What do you want to do?";

// Index of the last button, passed as the highest button number, e.g. 3 for the four FileExists
// buttons.
int Highest(const Buttons& buttons) { return static_cast<int>(buttons.size()) - 1; }

// Shows the question as the upload does and lets act answer it once the window is up.
int Ask(const Buttons& buttons, const std::function<void(UploadQuestionDialog&)>& act, const std::string& text = ShortText)
{
    // Makes act run only once while the timer keeps firing.
    bool acted = false;
    QTimer poll;
    // The poll repeats every 5 ms until ShowQuestion's window is the active modal widget, then
    // acts once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<UploadQuestionDialog*>(QApplication::activeModalWidget());
        if (!dialog || acted) return;
        acted = true;
        act(*dialog);
        // If act left the window open, done(-1) ends its modal loop so ShowQuestion returns and
        // the test fails rather than hangs.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the question window is still open";
            dialog->done(-1);
        }
    });
    poll.start(5);
    // Blocks in the window's modal loop; the poll above answers it.
    int result = ShowQuestion("File Exists", "Filename:", Highest(buttons), buttons, "photo.jpg", text);
    EXPECT_TRUE(acted);
    return result;
}

// Only visible buttons count, since the window hides the buttons a kind does not use.
QPushButton* ButtonCaptioned(UploadQuestionDialog& dialog, const QString& caption)
{
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == caption) return button;
    ADD_FAILURE() << "no button " << caption.toStdString();
    return nullptr;
}

// Sends only a press, straight to the widget, with no release and without going through the window
// system.
void Key(QWidget& target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
}

TEST(FormDialogTest, ButtonRowPerKindWithDefaultAtTheRightAndEscapeAtTheLeft)
{
    struct Case {
        const char* name;
        Buttons buttons;
        std::vector<std::string> leftToRight;
        std::string defaultCaption;
    } cases[] = {
        {"file exists", FileExists, {"Skip", "Rename New", "Rename Old", "Overwrite"}, "Overwrite"},
        {"resumable", FileExistsResumable, {"Skip", "Rename New", "Rename Old", "Resume", "Overwrite"}, "Overwrite"},
        {"directory missing", DirectoryMissing, {"Cancel", "Create"}, "Create"},
    };
    // The row puts the first listed button at the far left and the rest in reverse list order,
    // e.g. for FileExists: Skip, Rename New, Rename Old, Overwrite.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadQuestionDialog dialog;
        dialog.Fill("Directory Not Found", "Directory:", Highest(c.buttons), c.buttons, "pub/new", ShortText);
        dialog.show();
        QApplication::processEvents();

        EXPECT_EQ(dialog.windowTitle().toStdString(), "Directory Not Found");
        EXPECT_EQ(dialog.findChild<QLabel*>("LWhat")->text().toStdString(), "Directory:");
        auto* edit = dialog.findChild<QLineEdit*>("EditFilename");
        EXPECT_EQ(edit->text().toStdString(), "pub/new");
        EXPECT_TRUE(edit->isReadOnly());

        std::vector<QPushButton*> shown;
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible()) shown.push_back(button);
        // findChildren order is not screen order, so the buttons are sorted by x.
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        std::vector<std::string> captions;
        for (auto* button : shown) captions.push_back(button->text().toStdString());
        EXPECT_EQ(captions, c.leftToRight);
        // Hidden buttons leave no gap: the shown ones sit side by side at the right.
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i]->x() - (shown[i - 1]->x() + shown[i - 1]->width()), 20);
        auto* remember = dialog.findChild<QCheckBox*>("CRemember");
        EXPECT_EQ(remember->text().toStdString(), "Remember for this session");
        // The remember box sits left of every shown button.
        EXPECT_LT(remember->x(), shown.front()->x());

        EXPECT_TRUE(shown.back()->isDefault());
        EXPECT_TRUE(shown.back()->font().bold());
        EXPECT_EQ(shown.back()->text().toStdString(), c.defaultCaption);
        // Whatever the count, the rightmost button is the widget named Button2 and the leftmost
        // Button1.
        EXPECT_EQ(shown.back(), dialog.findChild<QPushButton*>("Button2"));
        EXPECT_EQ(shown.front(), dialog.findChild<QPushButton*>("Button1"));
        for (size_t i = 0; i + 1 < shown.size(); ++i) EXPECT_FALSE(shown[i]->isDefault()) << captions[i];
    }
}

TEST(FormDialogTest, EachButtonGivesItsAnswerAndTheTickAddsTheRememberBit)
{
    struct Case {
        const Buttons* buttons;
        const char* press;
        bool remember;
        int result;
    } cases[] = {
        {&FileExists, "Skip", false, 5},
        {&FileExists, "Overwrite", false, 1},
        {&FileExists, "Rename Old", true, 2 | 1024},
        {&FileExists, "Rename New", true, 3 | 1024},
        {&FileExistsResumable, "Resume", false, 4},
        {&FileExistsResumable, "Resume", true, 4 | 1024},  // the job drops it for resume
        {&FileExistsResumable, "Rename New", false, 3},
        {&DirectoryMissing, "Create", true, 1 | 1024},
        {&DirectoryMissing, "Cancel", false, 2},
    };
    // A ticked remember box ORs 1024 onto the pressed button's code, e.g. Rename Old remembered
    // gives 2 | 1024 = 1026.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.press) + (c.remember ? " remembered" : ""));
        int result = Ask(*c.buttons, [&](UploadQuestionDialog& dialog) {
            dialog.findChild<QCheckBox*>("CRemember")->setChecked(c.remember);
            if (auto* button = ButtonCaptioned(dialog, c.press)) button->click();
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST(FormDialogTest, KeysAndTheCloseBox)
{
    struct Case {
        const char* name;
        const Buttons* buttons;
        bool remember;
        std::function<void(UploadQuestionDialog&)> act;
        int result;
    } cases[] = {
        {"Escape skips", &FileExists, false, [](UploadQuestionDialog& d) { Key(d, Qt::Key_Escape); }, 5},
        {"Escape skips, remembered", &FileExists, true, [](UploadQuestionDialog& d) { Key(d, Qt::Key_Escape); }, 5 | 1024},
        {"Escape cancels", &DirectoryMissing, false, [](UploadQuestionDialog& d) { Key(d, Qt::Key_Escape); }, 2},
        {"Enter presses the default", &FileExists, false,
         [](UploadQuestionDialog& d) { Key(d, Qt::Key_Return); }, 1},
        {"close box", &FileExists, false, [](UploadQuestionDialog& d) { d.close(); }, 128},
        {"close box remembers nothing", &DirectoryMissing, true, [](UploadQuestionDialog& d) { d.close(); }, 128},
    };
    // Escape gives the first button's code, plus the remember bit when ticked; Enter gives the
    // default button's code; the close box gives 128 and drops the remember bit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = Ask(*c.buttons, [&](UploadQuestionDialog& dialog) {
            dialog.findChild<QCheckBox*>("CRemember")->setChecked(c.remember);
            c.act(dialog);
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST(FormDialogTest, TheWindowGrowsWithItsTextAndKeepsTheButtonsEightPixelsBelowIt)
{
    std::string longText;
    // Forty copies of one sentence give a text that wraps over many lines at the fixed width.
    for (int i = 0; i < 40; ++i) longText += "A file you are trying to upload already exists on the server. ";
    int heights[2] = {};
    int n = 0;
    for (const std::string& text : {std::string(ShortText), longText}) {
        SCOPED_TRACE(text.size());
        UploadQuestionDialog dialog;
        dialog.Fill("File Exists", "Filename:", Highest(FileExists), FileExists, "photo.jpg", text);
        dialog.show();
        QApplication::processEvents();
        auto* label = dialog.findChild<QLabel*>("LText");
        auto* bottom = dialog.findChild<QWidget*>("PUnten");
        EXPECT_EQ(dialog.width(), 744);
        // The bottom panel starts 8 px under the text label and the window ends 8 px under the
        // panel, while the width stays 744 whatever the text.
        EXPECT_EQ(bottom->y(), label->y() + label->height() + 8);
        EXPECT_EQ(dialog.height(), bottom->y() + bottom->height() + 8);
        // The whole text fits its label.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed size
        heights[n++] = dialog.height();
    }
    // The long text must make the window more than 100 px taller than the short one.
    EXPECT_GT(heights[1], heights[0] + 100);
}

TEST(FormDialogTest, AskingBringsMinimisedWindowsBack)
{
    // A minimised main window must be normal again by the time act runs, that is while the
    // question is showing.
    QWidget main;
    main.show();
    main.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    ASSERT_TRUE(main.isMinimized());
    bool restored = false;
    Ask(FileExists, [&](UploadQuestionDialog& dialog) {
        restored = !main.isMinimized();
        dialog.close();
    });
    EXPECT_TRUE(restored);
}

}  // namespace
}  // namespace cobaltern
