/*
 * Asks the upload job's question and returns a code. The constructor makes five buttons with
 * default answer tags, Fill sets captions and answers and deletes the buttons beyond the given
 * ones, and showEvent lays the window out by hand and centres it. A button ends with its tag, plus
 * RememberAnswer when ticked; reject ends with result_ as it stands. ShowQuestion restores
 * minimised windows and runs a fresh dialog modally.
 */
#include "gui/dialogs/UploadQuestionDialog.h"

#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace cobaltern {

namespace {
// The designed width; FitToText widens the window when the buttons need more.
constexpr int WindowWidth = 744;
constexpr int Gap = 8;
}  // namespace

UploadQuestionDialog::UploadQuestionDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormDialog"));
    setWindowTitle(TrQ("File exists"));

    pTop_ = new QWidget(this);
    pTop_->setObjectName(QStringLiteral("PTop"));
    lWhat_ = new QLabel(pTop_);
    lWhat_->setObjectName(QStringLiteral("LWhat"));
    editFilename_ = new QLineEdit(pTop_);
    editFilename_->setObjectName(QStringLiteral("EditFilename"));
    editFilename_->setReadOnly(true);
    QPalette face = editFilename_->palette();
    // The read-only name box takes the button colour as its background.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    editFilename_->setPalette(face);
    auto* top = new QHBoxLayout(pTop_);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(Gap);
    lWhat_->setBuddy(editFilename_);
    top->addWidget(lWhat_);
    top->addWidget(editFilename_, 1);

    lText_ = new QLabel(this);
    lText_->setObjectName(QStringLiteral("LText"));
    lText_->setWordWrap(true);
    lText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pBottom_ = new QWidget(this);
    pBottom_->setObjectName(QStringLiteral("PUnten"));
    cRemember_ = new QCheckBox(TrQ("Remember for this session"), pBottom_);
    cRemember_->setObjectName(QStringLiteral("CRemember"));
    // i is captured by value, so each button reports its own index; object names run Button1 to
    // Button5.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = new QPushButton(pBottom_);
        buttons_[i]->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { ButtonClick(static_cast<int>(i)); });
    }
    // Button2 is default and bold; showEvent also gives it focus.
    QPushButton* defaultButton = buttons_[1];
    defaultButton->setDefault(true);
    QFont bold = defaultButton->font();
    bold.setBold(true);
    defaultButton->setFont(bold);
    auto* bottom = new QHBoxLayout(pBottom_);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(cRemember_);
    bottom->addStretch(1);
    // Left to right; hidden buttons take no room.
    for (int i : {0, 4, 3, 2, 1}) bottom->addWidget(buttons_[static_cast<size_t>(i)]);

    // Taken before Fill, so closing without a button gives the constructor's tags_[0] even if Fill
    // changes that tag.
    result_ = tags_[0];
    resize(WindowWidth, 200);
}

void UploadQuestionDialog::Fill(const std::string& title, const std::string& label, int highestButton,
                       const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text)
{
    setWindowTitle(Q(title));
    lWhat_->setText(Q(label));
    lText_->setText(Q(text));
    editFilename_->setText(Q(name));
    // E.g. highestButton 2 with five pairs keeps Button1 to Button3 and deletes Button4 and
    // Button5.
    const int count = highestButton + 1;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // A button already deleted stays null.
        if (!buttons_[i]) continue;
        if (static_cast<int>(i) >= count || i >= buttons.size()) {
            // Not merely hidden: a screen reader would still find an unnamed button.
            delete buttons_[i];
            buttons_[i] = nullptr;
            continue;
        }
        buttons_[i]->setText(Q(buttons[i].Caption));
        tags_[i] = buttons[i].Answer;
    }
}

void UploadQuestionDialog::ButtonClick(int index)
{
    // E.g. tag 2 with the box ticked gives 2 plus RememberAnswer; the box counts only here, not on
    // reject.
    result_ = tags_[static_cast<size_t>(index)] + (cRemember_->isChecked() ? UploadJob::RememberAnswer : 0);
    done(result_);
}

void UploadQuestionDialog::reject() { done(result_); }

void UploadQuestionDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape clicks Button1 only with no modifier and while Button1 exists; otherwise the default
    // handling runs, which rejects.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && buttons_[0]) {
        buttons_[0]->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UploadQuestionDialog::FitToText()
{
    // The designed width, or wider when the buttons need it (German captions are longer).
    const int windowWidth = std::max(WindowWidth, pBottom_->sizeHint().width() + 2 * Gap);
    const int inner = windowWidth - 2 * Gap;
    pTop_->setGeometry(Gap, Gap, inner, pTop_->sizeHint().height());
    // bottom() is the last pixel inside, so one is added before the gap.
    const int textTop = pTop_->geometry().bottom() + 1 + Gap;
    // heightForWidth gives the wrapped text's height at the inner width, so long texts grow the
    // window.
    lText_->setGeometry(Gap, textTop, inner, lText_->heightForWidth(inner));
    const int buttonsTop = lText_->geometry().bottom() + 1 + Gap;
    pBottom_->setGeometry(Gap, buttonsTop, inner, pBottom_->sizeHint().height());
    // A fixed size from the lowest panel, so the layout cannot be resized out of shape.
    setFixedSize(windowWidth, pBottom_->geometry().bottom() + 1 + Gap);
}

void UploadQuestionDialog::showEvent(QShowEvent* event)
{
    // Fitted before centring, since centring uses the new width and height.
    FitToText();
    if (QScreen* screen = this->screen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    if (buttons_[1]) buttons_[1]->setFocus();
    QDialog::showEvent(event);
}

int ShowQuestion(const std::string& title, const std::string& label, int highestButton,
                 const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text)
{
    // Visible minimised windows of the program are restored before the modal question appears.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // A fresh window each call, so deleted buttons from an earlier question never carry over.
    UploadQuestionDialog dialog;
    dialog.Fill(title, label, highestButton, buttons, name, text);
    return dialog.exec();
}

}  // namespace cobaltern
