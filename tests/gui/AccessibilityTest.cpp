// Every window as a screen reader sees it, through Qt's accessibility interfaces (in-process,
// offscreen): no control without a name, the queue's progress readable, the results window a
// window. The tree is what Qt hands to the accessibility bus.
#include "gui/dialogs/AboutDialog.h"
#include "gui/dialogs/MasterPasswordDialog.h"
#include "gui/dialogs/ResultsWindow.h"
#include "gui/dialogs/ThumbnailProgressDialog.h"
#include "gui/dialogs/UploadQuestionDialog.h"
#include "tests/gui/main_window/MainWindowFixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

namespace cobaltern {
namespace {

using namespace test;

// Controls a user reaches or reads; each needs a name of its own even when it takes no focus.
bool IsControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::ProgressBar:
    case QAccessible::StatusBar:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

std::string Describe(QAccessibleInterface* node)
{
    std::string text = QAccessible::staticMetaObject.enumerator(QAccessible::staticMetaObject.indexOfEnumerator("Role"))
                           .valueToKey(node->role());
    if (QObject* object = node->object())
        text += std::string(" ") + object->metaObject()->className() + " \"" + object->objectName().toStdString() + "\"";
    return text;
}

// The name a screen reader gives the control. On Linux Qt gives a combo box its value as its
// name and names it through the label whose buddy it is; a group box around a control labels
// it as well, but a group's title names no single control.
std::string NameOf(QAccessibleInterface* node)
{
    if (node->role() != QAccessible::ComboBox) return node->text(QAccessible::Name).trimmed().toStdString();
    for (const auto& [label, relation] : node->relations(QAccessible::Label))
        if (qobject_cast<QLabel*>(label->object())) return label->text(QAccessible::Name).trimmed().toStdString();
    return {};
}

// The path of every control below the node, visible or not, that has no name.
void FindUnnamed(QAccessibleInterface* node, const std::string& path, std::vector<std::string>& unnamed)
{
    const std::string here = path + "/" + Describe(node);
    const bool needsName = node->state().focusable || IsControl(node->role());
    if (needsName && NameOf(node).empty()) unnamed.push_back(here);
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* child = node->child(i)) FindUnnamed(child, here, unnamed);
}

std::vector<std::string> Unnamed(QWidget& window)
{
    std::vector<std::string> unnamed;
    FindUnnamed(QAccessible::queryAccessibleInterface(&window), "", unnamed);
    return unnamed;
}

std::string Name(QObject* object) { return NameOf(QAccessible::queryAccessibleInterface(object)); }

// The table's interface made anew: without an accessibility bus nothing tells the cached one that
// the model was reset.
QAccessibleTableInterface* FreshTable(QObject* view)
{
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(view)));
    return QAccessible::queryAccessibleInterface(view)->tableInterface();
}

std::string CellName(QAccessibleTableInterface* table, int row, int column)
{
    return table->cellAt(row, column)->text(QAccessible::Name).toStdString();
}

class AccessibilityTest : public MainWindowTest {};

TEST_F(AccessibilityTest, MainWindowNamesEveryControlAndReadsTheQueue)
{
    WriteConfig("<AutoUpdate>False</AutoUpdate>");
    auto window = Start({});
    window->show();
    ASSERT_TRUE(WaitForQt([&] { return !window->FirstPaintPending(); }));
    EXPECT_EQ(Unnamed(*window), std::vector<std::string>{});

    EXPECT_EQ(Name(window->GroupQueue->DGFiles), "Queue");
    EXPECT_EQ(Name(window->CServer), "Server:");
    EXPECT_EQ(Name(window->CSubdir), "Directory:");
    EXPECT_EQ(Name(window->CSubdir->lineEdit()), "Directory");
    EXPECT_EQ(Name(window->GroupQueue->ProgressUpload), "Upload progress");
    QAccessibleTableInterface* table = FreshTable(window->GroupQueue->DGFiles);
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* emptyRow = table->cellAt(0, 0);
    ASSERT_NE(emptyRow, nullptr);
    EXPECT_EQ(emptyRow->text(QAccessible::Name), "The queue is empty");
    EXPECT_FALSE(emptyRow->state().focusable) << "the row of an empty queue is no entry";

    // The status panels say what they show, also while empty.
    EXPECT_EQ(Name(window->StatusPanels[0]), "Status: Ready");
    EXPECT_EQ(Name(window->StatusPanels[1]), "Time left");
    window->StatusPanels[2]->setText(QStringLiteral("944.00 KiB/s     "));
    EXPECT_EQ(Name(window->StatusPanels[2]), "Speed: 944.00 KiB/s");

    // The progress of the queue and of each entry can be read, not only seen.
    MakeFile("a.bin", 1000);
    window->GroupQueue->AddPathToQueue(temp / "files/a.bin", 0);
    QueueEntry& entry = window->Queue().At(0);
    entry.Status = FileStatus::Uploading;
    entry.BytesDone = 450;
    window->GroupQueue->ProgressUpload->setRange(0, 200);
    window->GroupQueue->ProgressUpload->setValue(90);
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(window->GroupQueue->ProgressUpload)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 90);
    EXPECT_EQ(value->maximumValue().toInt(), 200);
    const struct {
        FileStatus status;
        const char* spoken;
    } statuses[] = {
        {FileStatus::Queued, "Queued"},        {FileStatus::Uploading, "Uploading, 45%"},
        {FileStatus::Cancelled, "Cancelled at 45%"}, {FileStatus::Done, "Done"},
        {FileStatus::Error, "Error"},
    };
    table = FreshTable(window->GroupQueue->DGFiles);
    for (const auto& s : statuses) {
        entry.Status = s.status;
        EXPECT_EQ(CellName(table, 0, 1), s.spoken);
    }
    EXPECT_EQ(CellName(table, 0, 0), "a.bin");
    EXPECT_EQ(Unnamed(*window), std::vector<std::string>{});
}

TEST_F(AccessibilityTest, ResultsWindowIsAWindowWithNamedControls)
{
    WriteConfig("<AutoUpdate>False</AutoUpdate>");
    auto window = Start({});
    ResultsWindow results(window->Cfg());
    results.show();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&results);
    EXPECT_EQ(node->role(), QAccessible::Window);
    EXPECT_EQ(node->text(QAccessible::Name), "Upload complete");
    EXPECT_EQ(Name(results.CTags), "Select Tags:");
    EXPECT_EQ(Name(results.MemoURLs), "Links");
    EXPECT_EQ(Unnamed(results), std::vector<std::string>{});
}

TEST_F(AccessibilityTest, QuestionWindowLinksItsFieldAndHasNoStrayButtons)
{
    const struct {
        const char* label;
        std::vector<QuestionButton> buttons;
    } kinds[] = {
        {"Directory:", {{"Cancel", 2}, {"Create", 1}}},
        {"Filename:", {{"Skip", 5}, {"Overwrite", 1}, {"Rename Old", 2}, {"Rename New", 3}}},
    };
    for (const auto& kind : kinds) {
        UploadQuestionDialog dialog;
        dialog.Fill("Question", kind.label, static_cast<int>(kind.buttons.size()) - 1, kind.buttons, "photos",
                    "What now?");
        dialog.show();
        EXPECT_EQ(Name(dialog.findChild<QLineEdit*>("EditFilename")), kind.label);
        EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), static_cast<qsizetype>(kind.buttons.size())) << kind.label;
        EXPECT_EQ(Unnamed(dialog), std::vector<std::string>{}) << kind.label;
    }
}

TEST_F(AccessibilityTest, OtherWindowsNameEveryControl)
{
    MasterPasswordDialog enter;
    enter.SetMode(MasterPasswordMode::Enter);
    enter.show();
    EXPECT_EQ(Unnamed(enter), std::vector<std::string>{}) << "master password, enter";
    MasterPasswordDialog set;
    set.SetMode(MasterPasswordMode::Set);
    set.show();
    EXPECT_EQ(Unnamed(set), std::vector<std::string>{}) << "master password, set";
    AboutDialog about;
    about.show();
    EXPECT_EQ(Unnamed(about), std::vector<std::string>{}) << "about";
    ThumbnailProgressDialog resize;
    resize.show();
    EXPECT_EQ(Unnamed(resize), std::vector<std::string>{}) << "thumbnails";
}

}  // namespace
}  // namespace cobaltern
