#pragma once
#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

namespace cobaltern {

// A two-column grid of unique keys and their values, edited in place: the lines "key=value" of
// the auto-sort and form-field editors. The value cells can offer a pick list and still take any
// typed text.
class KeyValueGrid : public QTableWidget {
    Q_OBJECT
public:
    KeyValueGrid(const QString& keyTitle, const QString& valueTitle, Qt::CaseSensitivity keyCase, QWidget* parent);

    // Lines "key=value" (the first "=" separates); a line without "=" is a key with an empty value.
    void SetLines(const std::vector<std::string>& lines);
    std::vector<std::string> Lines() const;
    // The row of the key (compared with the grid's case rule), -1 when none; exceptRow is skipped.
    int FindKey(const QString& key, int exceptRow = -1) const;
    int AppendRow(const QString& key, const QString& value);
    QString Key(int row) const;
    QString Value(int row) const;
    void SetValue(int row, const QString& value);
    // The suggestions of every value cell's drop-down.
    void SetPickList(const QStringList& items);
    const QStringList& PickList() const { return pickList_; }

    // Why the key cannot stand in the row (empty, holding the "=" that ends a key, or already
    // listed); empty when it can. A key edited in place that cannot stand is put back after a box
    // that says why.
    std::string KeyProblem(const QString& key, int exceptRow = -1) const;

    // Adds the pair from a "New" button: a key already listed keeps its row and gets the new
    // value only when the user says Yes to replaceQuestion(its current value); a key that cannot
    // stand is refused with a box that says why. The row added or found is selected.
    void AddPair(const QString& key, const QString& value,
                 const std::function<std::string(const QString& current)>& replaceQuestion);
    // Removes the current row when it is selected ("Delete").
    void RemoveSelectedRow();

private:
    void KeyEdited(QTableWidgetItem* item);

    Qt::CaseSensitivity keyCase_;
    QStringList pickList_;
    bool filling_ = false;
};

}  // namespace cobaltern
