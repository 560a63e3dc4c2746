/*
 * A two-column table of key=value pairs that checks its keys. SetLines fills it from lines and
 * Lines reads them back. Keys must be non-empty, free of "=" and unique under the grid's case
 * rule. This is checked in AddPair and after each edit of a key cell. Each key cell stores its
 * last accepted key, so a rejected edit is put back. The filling_ flag keeps the itemChanged
 * handler away from changes the grid itself makes. Value cells are edited through a drop-down of
 * the pick list.
 */
#include "gui/widgets/KeyValueGrid.h"

#include "core/platform/MessageBox.h"
#include "gui/platform/QtText.h"
#include "gui/widgets/ControlBuilders.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>

namespace cobaltern {

using cfgwidgets::Format1;

namespace {

// The role under which a key cell keeps its last accepted key.
constexpr int OldKeyRole = Qt::UserRole;

// The value cells: a drop-down of the grid's pick list that also takes typed text.
class PickListDelegate : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's parent, so Qt deletes the delegate along with the grid.
    PickListDelegate(const KeyValueGrid& grid) : QStyledItemDelegate(const_cast<KeyValueGrid*>(&grid)), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Without a pick list the value cell gets the standard text editor.
        if (grid_.PickList().isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // With NoInsert, typed text is not added to the list but is still the combo's current
        // text.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(grid_.PickList());
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // The current text is stored, whether it was picked or typed.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    const KeyValueGrid& grid_;
};

}  // namespace

KeyValueGrid::KeyValueGrid(const QString& keyTitle, const QString& valueTitle, Qt::CaseSensitivity keyCase,
                           QWidget* parent)
    : QTableWidget(0, 2, parent), keyCase_(keyCase)
{
    setHorizontalHeaderLabels({keyTitle, valueTitle});
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->resizeSection(0, 140);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Only the value column uses the pick-list delegate.
    setItemDelegateForColumn(1, new PickListDelegate(*this));
    // itemChanged fires for the program's changes too; KeyEdited filters them out through
    // filling_.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { KeyEdited(item); });
}

void KeyValueGrid::SetLines(const std::vector<std::string>& lines)
{
    setRowCount(0);
    for (const std::string& line : lines) {
        // Splits at the first "=": "a=b=c" gives key "a" and value "b=c"; a line without "="
        // becomes a key with an empty value.
        const size_t eq = line.find('=');
        AppendRow(Q(line.substr(0, eq)),
                  eq == std::string::npos ? QString() : Q(line.substr(eq + 1)));
    }
}

std::vector<std::string> KeyValueGrid::Lines() const
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(rowCount()));
    // Each row comes back as key=value, so a line read without "=" returns with a trailing "=".
    for (int row = 0; row < rowCount(); ++row) lines.push_back((Key(row) + QLatin1Char('=') + Value(row)).toStdString());
    return lines;
}

int KeyValueGrid::FindKey(const QString& key, int exceptRow) const
{
    // Comparison follows keyCase_; exceptRow lets a row being edited skip itself. A result of -1
    // means no match.
    for (int row = 0; row < rowCount(); ++row)
        if (row != exceptRow && Key(row).compare(key, keyCase_) == 0) return row;
    return -1;
}

int KeyValueGrid::AppendRow(const QString& key, const QString& value)
{
    // Set so that KeyEdited ignores the items placed here.
    filling_ = true;
    const int row = rowCount();
    insertRow(row);
    auto* keyItem = new QTableWidgetItem(key);
    // The stored old key starts out as the key itself.
    keyItem->setData(OldKeyRole, key);
    setItem(row, 0, keyItem);
    setItem(row, 1, new QTableWidgetItem(value));
    filling_ = false;
    return row;
}

// A row with no item yields an empty text.
QString KeyValueGrid::Key(int row) const { return item(row, 0) ? item(row, 0)->text() : QString(); }
QString KeyValueGrid::Value(int row) const { return item(row, 1) ? item(row, 1)->text() : QString(); }

void KeyValueGrid::SetValue(int row, const QString& value)
{
    if (QTableWidgetItem* cell = item(row, 1)) cell->setText(value);
}

std::string KeyValueGrid::KeyProblem(const QString& key, int exceptRow) const
{
    // Empty keys and keys with "=" are checked first, because "=" would split differently when the
    // lines are read back.
    if (key.isEmpty() || key.contains(QLatin1Char('=')))
        return Tr("A name in this list cannot be empty or contain \"=\".");
    if (FindKey(key, exceptRow) >= 0) return Format1(Tr("\"%s\" is already listed."), key.toStdString());
    return {};
}

void KeyValueGrid::SetPickList(const QStringList& items) { pickList_ = items; }

void KeyValueGrid::KeyEdited(QTableWidgetItem* edited)
{
    // Value edits and the grid's own changes need no check.
    if (filling_ || edited->column() != 0) return;
    const QString old = edited->data(OldKeyRole).toString();
    if (edited->text() == old) return;
    // Set before the revert, so the itemChanged that setText(old) raises does not run this check
    // again.
    filling_ = true;
    const std::string problem = KeyProblem(edited->text(), edited->row());
    if (!problem.empty()) {
        ShowMessageBox(problem, mb::ErrorBox, mb::Ok);
        edited->setText(old);
    } else {
        edited->setData(OldKeyRole, edited->text());
    }
    filling_ = false;
}

void KeyValueGrid::AddPair(const QString& key, const QString& value,
                           const std::function<std::string(const QString& current)>& replaceQuestion)
{
    // An existing key, matched by keyCase_, is not added twice. The question gets the current
    // value, Yes replaces that value, and the key keeps its stored spelling. Either answer selects
    // the row.
    if (const int existing = FindKey(key); existing >= 0) {
        if (ShowMessageBox(replaceQuestion(Value(existing)), mb::Confirmation, mb::Yes | mb::No) == mb::IdYes)
            SetValue(existing, value);
        selectRow(existing);
        return;
    }
    // Duplicates were handled above, so only an empty key or one with "=" can fail here.
    if (const std::string problem = KeyProblem(key); !problem.empty()) {
        ShowMessageBox(problem, mb::ErrorBox, mb::Ok);
        return;
    }
    selectRow(AppendRow(key, value));
}

void KeyValueGrid::RemoveSelectedRow()
{
    // The row is removed only when its key cell is selected; a current row without a selection
    // stays.
    const int row = currentRow();
    if (row >= 0 && item(row, 0) && item(row, 0)->isSelected()) removeRow(row);
}

}  // namespace cobaltern
