/*
 * Edits a form server's URL expression and the number of the bracketed group that holds the
 * address. The constructor fills both edits from the incoming values and ties their text changes
 * to ShowRegexState, which checks them again on each edit and writes a verdict under the fields.
 * regex_ and matchPos_ take the edits' contents only when OK succeeds. OK checks only that the
 * position is an integer, so an expression the verdict calls invalid still closes the dialog.
 */
#include "gui/config_window/FileUrlPatternDialog.h"

#include "core/platform/MessageBox.h"
#include "core/transfer/form/FormProtocol.h"
#include "gui/platform/Icons.h"
#include "gui/widgets/ControlBuilders.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


namespace cobaltern {

using namespace cfgwidgets;

FileUrlPatternDialog::FileUrlPatternDialog(QWidget* parent, const std::string& regex, int32_t matchPos)
    : QDialog(parent), regex_(regex), matchPos_(matchPos)
{
    setWindowTitle(TrQ("HTTP URL Regex"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    LExplain = Explanation(layout, TrNoop("Here you can define the regular expression Cobaltern uses to find the URL "
                                          "to the uploaded file in the returned HTML page. If you are not familiar "
                                          "with regular expressions, you should probably leave this setting alone."),
                           this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    ERegex = Field(form, TrNoop("&Regular Expression"), this);
    EMatchPos = Field(form, TrNoop("&Position of matching brackets (starting at 1):"), this);
    EMatchPos->setMaximumWidth(90);
    layout->addLayout(form);
    LRegexState = new QLabel(this);
    LRegexState->setWordWrap(true);
    LRegexState->setTextFormat(Qt::PlainText);
    // Two lines of height are reserved, so the sizeHint used for the fixed height below leaves
    // room for a verdict that wraps.
    LRegexState->setMinimumHeight(LRegexState->fontMetrics().lineSpacing() * 2);
    LRegexState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(LRegexState);
    BOk = AddClosingButtons(layout, this, &BCancel);

    ERegex->setText(Q(regex));
    EMatchPos->setText(QString::number(matchPos));
    // Called once by hand: the texts were set before the connections below exist, so no
    // textChanged signal reached it.
    ShowRegexState();
    connect(ERegex, &QLineEdit::textChanged, this, [this] { ShowRegexState(); });
    connect(EMatchPos, &QLineEdit::textChanged, this, [this] { ShowRegexState(); });
    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    // A fixed dialog border, wide enough for a long expression.
    setFixedSize(500, sizeHint().height());
}

void FileUrlPatternDialog::ShowRegexState()
{
    const std::string regex = S(ERegex->text());
    std::string state;
    bool fine = false;
    if (regex.empty()) {
        state = Tr("No regular expression is set: uploads to this server cannot find the file's URL.");
    } else if (const FileURLRegexCheck check = CheckFileURLRegex(regex); !check.Valid) {
        state = Format(Tr("The regular expression is not valid: %s (at character %s)."),
                       {check.Message, std::to_string(check.Position)});
    } else {
        state = Format(Tr("The regular expression is valid. Bracketed groups: %s."), {std::to_string(check.Groups)});
        int32_t position = 0;
        // Example: with 2 groups, "2" or "0" is fine, while "3" or "-1" adds the note. Text that
        // is no integer leaves the verdict fine, because OK reports that case.
        if (ParseInt(S(EMatchPos->text().trimmed()), position) && (position < 0 || static_cast<uint32_t>(position) > check.Groups))
            state += " " + Tr("It has no group at the position given, so the URL found would be empty.");
        else
            fine = true;
    }
    LRegexState->setText(Q(state));
    // An empty style sheet gives the label back its default look; any other verdict gets the error
    // style.
    LRegexState->setStyleSheet(fine ? QString() : QStringLiteral("QLabel { color: #b00020; }"));
}

void FileUrlPatternDialog::BOkClick()
{
    int32_t position = 0;
    const std::string text = S(EMatchPos->text().trimmed());
    // regex_ and matchPos_ keep their incoming values, and the selected text invites a retype.
    if (!ParseInt(text, position)) {
        ShowMessageBox(Format1(Tr("\"%s\" is not a valid integer value."), text), mb::ErrorBox, mb::Ok);
        EMatchPos->setFocus();
        EMatchPos->selectAll();
        return;
    }
    regex_ = S(ERegex->text());
    matchPos_ = position;
    accept();
}

}  // namespace cobaltern
