#pragma once
// Small builders the configuration window and its editors share: every control gets its caption
// translated, a mnemonic and an accessible name.
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QInputDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

namespace cobaltern::cfgwidgets {

// The text with its "%s" placeholders replaced by the values in turn (the texts keep the
// placeholders of their catalogue entries); a value's own "%s" stays as it is.
inline std::string Format(const std::string& pattern, std::initializer_list<std::string> values)
{
    std::string out;
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = pattern.find("%s", from);
        if (at == std::string::npos) break;
        out.append(pattern, from, at - from).append(value);
        from = at + 2;
    }
    return out.append(pattern, from, std::string::npos);
}
inline std::string Format1(const std::string& pattern, const std::string& value) { return Format(pattern, {value}); }

// A whole decimal number that fits a 32-bit signed integer, with nothing else around it.
inline bool ParseInt(const std::string& text, int32_t& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && first != last;
}

// A caption as a screen reader says it: without the mnemonic's "&" and a closing ":".
inline QString SpokenName(const char* caption)
{
    QString name = TrQ(caption).remove(QLatin1Char('&'));
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    return name;
}

// caption: an English text marked with TrNoop; translated here.
inline QPushButton* Button(const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(TrQ(caption), parent);
    b->setAutoDefault(false);
    b->setAccessibleName(SpokenName(caption));
    return b;
}

inline QCheckBox* CheckBox(const char* caption, QWidget* parent)
{
    auto* box = new QCheckBox(TrQ(caption), parent);
    box->setAccessibleName(SpokenName(caption));
    return box;
}

// A labelled control in a form: the label is its buddy (mnemonic) and gives its accessible name.
inline void AddRow(QFormLayout* form, const char* caption, QWidget* control)
{
    auto* label = new QLabel(TrQ(caption), control->parentWidget());
    label->setBuddy(control);
    control->setAccessibleName(SpokenName(caption));
    form->addRow(label, control);
}

inline QLineEdit* Field(QFormLayout* form, const char* caption, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    AddRow(form, caption, edit);
    return edit;
}

// A combo box of translated items (each marked with TrNoop).
inline QComboBox* Combo(QFormLayout* form, const char* caption, std::initializer_list<const char*> items, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    for (const char* item : items) combo->addItem(TrQ(item));
    AddRow(form, caption, combo);
    return combo;
}

// An input box (caption, prompt, preset text) → the text; Cancel gives the preset text. Tests put
// their own answerer in place of the standard dialog.
using InputBoxFunction =
    std::function<std::string(const std::string& caption, const std::string& prompt, const std::string& text)>;

inline std::string AskInput(QWidget* parent, const InputBoxFunction& inputBox, const std::string& caption,
                            const std::string& prompt, const std::string& text)
{
    if (inputBox) return inputBox(caption, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, Q(caption), Q(prompt), QLineEdit::Normal, Q(text), &ok);
    return ok ? S(answer) : text;
}

// The wrapped explanation at the top of an editor window; text is marked with TrNoop.
inline QLabel* Explanation(QBoxLayout* layout, const char* text, QWidget* parent)
{
    auto* label = new QLabel(TrQ(text), parent);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

// The closing buttons of an editor window, at its bottom right: OK, the default button, and,
// when cancel is given, Cancel, which closes the window without taking anything over.
inline QPushButton* AddClosingButtons(QBoxLayout* layout, QDialog* dialog, QPushButton** cancel = nullptr)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(TrQ("OK"), dialog);
    ok->setDefault(true);
    row->addWidget(ok);
    if (cancel) {
        *cancel = new QPushButton(TrQ("Cancel"), dialog);
        row->addWidget(*cancel);
        QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    }
    layout->addLayout(row);
    return ok;
}

inline QFormLayout* Form(QGroupBox* group)
{
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

}  // namespace cobaltern::cfgwidgets
