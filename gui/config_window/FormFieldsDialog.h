#pragma once
#include <QDialog>

#include <string>
#include <vector>

#include "gui/widgets/ControlBuilders.h"

class QLabel;
class QPushButton;

namespace cobaltern {

class KeyValueGrid;

// "HTTP Form Fields": the extra fields a form server wants with every upload, "name=value".
class FormFieldsDialog : public QDialog {
    Q_OBJECT
public:
    FormFieldsDialog(QWidget* parent, cfgwidgets::InputBoxFunction inputBox,
                               const std::vector<std::string>& fields);

    // The grid's lines after OK, the list that came in otherwise.
    const std::vector<std::string>& Result() const { return result_; }

    void BNewFieldClick();
    void BDeleteFieldClick();

    QLabel* LExplain;
    QPushButton* BNewField;
    QPushButton* BDeleteField;
    KeyValueGrid* ValueListEditor;
    QPushButton* BOk;
    QPushButton* BCancel;

private:
    cfgwidgets::InputBoxFunction inputBox_;
    std::vector<std::string> result_;
};

}  // namespace cobaltern
