/*
 * Edits the extra form fields as "name=value" lines in a KeyValueGrid. result_ starts as the
 * incoming list and takes the grid's lines only when OK is pressed, so Cancel leaves it as it
 * came. New Field asks for a name and a value through the injected input box and passes them to
 * the grid. The grid asks before replacing the value of a name that is already listed.
 */
#include "gui/config_window/FormFieldsDialog.h"

#include "gui/platform/Icons.h"
#include "gui/widgets/KeyValueGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cobaltern {

using namespace cfgwidgets;

FormFieldsDialog::FormFieldsDialog(QWidget* parent, InputBoxFunction inputBox,
                                                       const std::vector<std::string>& fields)
    : QDialog(parent), inputBox_(std::move(inputBox)), result_(fields)
{
    setWindowTitle(TrQ("HTTP Form Fields"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    LExplain = Explanation(layout, TrNoop("If the server requires additional form fields to be set during the "
                                          "upload, you can define their values here."), this);
    auto* bar = new QHBoxLayout;
    BNewField = Button(TrNoop("&New Field"), this);
    BDeleteField = Button(TrNoop("&Delete Field"), this);
    bar->addWidget(BNewField);
    bar->addWidget(BDeleteField);
    bar->addStretch(1);
    layout->addLayout(bar);
    // Form field names are compared exactly, as the server does.
    ValueListEditor = new KeyValueGrid(TrQ("Field"), TrQ("Value"), Qt::CaseSensitive, this);
    ValueListEditor->setAccessibleName(TrQ("Form fields"));
    ValueListEditor->SetLines(fields);
    layout->addWidget(ValueListEditor, 1);
    BOk = AddClosingButtons(layout, this, &BCancel);
    // This is only a starting size. Unlike the fixed-size dialogs, this window can be resized, and
    // the grid, added with stretch 1, takes the extra room.
    resize(460, 340);

    connect(BNewField, &QPushButton::clicked, this, [this] { BNewFieldClick(); });
    connect(BDeleteField, &QPushButton::clicked, this, [this] { BDeleteFieldClick(); });
    connect(BOk, &QPushButton::clicked, this, [this] {
        result_ = ValueListEditor->Lines();
        accept();
    });
}

void FormFieldsDialog::BNewFieldClick()
{
    const std::string name = AskInput(this, inputBox_, Tr("Field"), Tr("Field name?"), "");
    const std::string value = AskInput(this, inputBox_, Tr("Value"), Tr("Field value?"), "");
    // A cancelled name question gives the empty text: nothing to add.
    if (name.empty()) return;
    // Names are one per field: the user decides which value stays.
    ValueListEditor->AddPair(Q(name), Q(value), [&](const QString& current) {
        // Built only when the grid finds the name already listed; current is that row's present
        // value, and the answer decides whether it is replaced.
        return Format(Tr("The field \"%s\" is already listed, with the value \"%s\". Replace its value with \"%s\"?"),
                      {name, S(current), value});
    });
}

void FormFieldsDialog::BDeleteFieldClick()
{
    ValueListEditor->RemoveSelectedRow();
}

}  // namespace cobaltern
