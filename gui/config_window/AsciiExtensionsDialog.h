#pragma once
#include <QDialog>

#include <string>
#include <vector>

#include "gui/widgets/ControlBuilders.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace cobaltern {

// "ASCII extensions": the extensions (each with its leading dot) of files sent in ASCII mode.
class AsciiExtensionsDialog : public QDialog {
    Q_OBJECT
public:
    AsciiExtensionsDialog(QWidget* parent, cfgwidgets::InputBoxFunction inputBox, const std::vector<std::string>& extensions);

    // The list's items after OK, the list that came in otherwise.
    const std::vector<std::string>& Result() const { return result_; }
    std::vector<std::string> Items() const;

    void BAddClick();
    void BRemoveClick();

    QLabel* LExplain;
    QListWidget* ListExtensions;
    QPushButton* BAdd;
    QPushButton* BRemove;
    QPushButton* BSave;
    QPushButton* BCancel;

private:
    cfgwidgets::InputBoxFunction inputBox_;
    std::vector<std::string> result_;
};

}  // namespace cobaltern
