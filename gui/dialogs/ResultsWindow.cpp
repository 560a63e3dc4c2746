/*
 * Builds and runs the "Upload complete" window. Open turns an UploadOutcome into one line list per
 * tag style, kept in lines_, and FillUrlList shows the chosen style in the read-only list. All
 * lines are copied through AllLines, and a single line by Ctrl+click, which eventFilter catches
 * and hands to CopyLineAt. Done, Escape and the title bar's close all end in closeEvent, which
 * saves the position and then calls ReturnToMain or EndProgram; either callback is skipped while
 * unset.
 */
#include "gui/dialogs/ResultsWindow.h"

#include "core/settings/Settings.h"
#include "gui/platform/Accessibility.h"
#include "gui/platform/Clipboard.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/WindowPositions.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace cobaltern {

namespace {
// The size the window is built at; Open keeps DesignedHeight as the base height and adds the
// rename bar's height to it.
constexpr int DesignedWidth = 592, DesignedHeight = 313;
}

// Qt::Window makes this a top-level window even with a parent. The parts are stacked top to
// bottom: hidden rename bar, grid body, status bar.
ResultsWindow::ResultsWindow(Settings& cfg, QWidget* parent) : QWidget(parent, Qt::Window), cfg_(cfg)
{
    setWindowTitle(TrQ("Upload complete"));
    ExposeAsWindow(*this);
    setMinimumSize(400, 175);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // PInfo only exists once BuildInfoPanel has run, so this call must come before the addWidget
    // below.
    BuildInfoPanel();
    layout->addWidget(PInfo);

    auto* body = new QGridLayout();
    body->setContentsMargins(8, 8, 8, 8);
    body->setSpacing(6);
    auto* header = new QLabel(TrQ("Upload complete!"), this);
    QFont headerFont = header->font();
    headerFont.setPointSize(16);
    header->setFont(headerFont);
    body->addWidget(header, 0, 0, 1, 2);
    auto* text = new QLabel(
        TrQ("Below is a list of links to the uploaded files. If you want to paste the URLs directly into a "
            "website or a forums post, you can use the 'Add Tags' function to let Cobaltern add "
            "appropriate tags. When you are finished, click 'Done' to close Cobaltern."),
        this);
    text->setWordWrap(true);
    body->addWidget(text, 1, 0, 1, 2);
    // The builders create MemoURLs, CTags, BCopy and BExit, which the connects further down need.
    BuildLinkList();
    body->addWidget(MemoURLs, 2, 0);
    body->setRowStretch(2, 1);
    body->setColumnStretch(0, 1);
    // Wraps rather than being cut off where a language needs more room than the column has.
    auto* hint = new QLabel(TrQ("Hint: Ctrl + Click on a URL to copy it to the clipboard."), this);
    hint->setWordWrap(true);
    body->addWidget(hint, 3, 0);
    // The side column spans the list row and the hint row, so the hint stays under the list only.
    body->addLayout(BuildSideColumn(), 2, 1, 2, 1);
    layout->addLayout(body, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setAccessibleName(TrQ("Status bar"));
    layout->addWidget(StatusBar);

    // activated fires only on a user's choice, not on setCurrentIndex, which is why Open calls
    // FillUrlList itself.
    connect(CTags, &QComboBox::activated, this, [this](int index) { FillUrlList(index); });
    connect(BCopy, &QPushButton::clicked, this, [this] { BCopyClick(); });
    connect(BExit, &QPushButton::clicked, this, [this] { close(); });

    // expandedTo takes the larger of each side, e.g. 400x175 against a layout hint of 450x160
    // gives 450x175, so translated texts are never squeezed below their layout's minimum.
    resize(DesignedWidth, DesignedHeight);
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
    // Runs after the default size so a saved geometry wins; closeEvent saves under the same "URLs"
    // key.
    RestoreWindowPosition(cfg_, *this, "URLs");
}

void ResultsWindow::BuildInfoPanel()
{
    PInfo = new QWidget(this);
    PInfo->setObjectName(QStringLiteral("PInfo"));
    PInfo->setAttribute(Qt::WA_StyledBackground);
    // The object-name selector limits the yellow background and border to the panel, not LInfo;
    // WA_StyledBackground lets a plain QWidget paint them.
    PInfo->setStyleSheet(QStringLiteral("#PInfo { background: rgb(255,255,128); border-bottom: 1px solid black; }"));
    auto* infoLayout = new QHBoxLayout(PInfo);
    infoLayout->setContentsMargins(8, 4, 8, 4);
    LInfo = new QLabel(PInfo);
    LInfo->setObjectName(QStringLiteral("LInfo"));
    // Plain text, so file names are never read as rich-text markup.
    LInfo->setTextFormat(Qt::PlainText);
    infoLayout->addWidget(LInfo);
    // Stays hidden until ShowRenamed gets a non-empty list.
    PInfo->hide();
}

void ResultsWindow::BuildLinkList()
{
    MemoURLs = new QPlainTextEdit(this);
    MemoURLs->setObjectName(QStringLiteral("MemoURLs"));
    MemoURLs->setAccessibleName(TrQ("Links"));
    MemoURLs->setReadOnly(true);
    // No wrapping keeps each URL on one visual line, so the block under a click is exactly that
    // URL.
    MemoURLs->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoURLs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoURLs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoURLs->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont memoFont = MemoURLs->font();
    memoFont.setPointSize(9);
    MemoURLs->setFont(memoFont);
    // Mouse presses arrive at the viewport, not at the QPlainTextEdit, so the filter goes there.
    MemoURLs->viewport()->installEventFilter(this);
}

QLayout* ResultsWindow::BuildSideColumn()
{
    auto* side = new QVBoxLayout();
    auto* tagsLabel = new QLabel(TrQ("Select Tags:"), this);
    side->addWidget(tagsLabel);
    CTags = new QComboBox(this);
    tagsLabel->setBuddy(CTags);
    CTags->view()->setAccessibleName(TrQ("Tag styles"));
    CTags->setObjectName(QStringLiteral("CTags"));
    // One item per TagStyleNames entry in order, so a combo index is also the style index into
    // lines_.
    for (const char* name : TagStyleNames) CTags->addItem(TrQ(name));
    side->addWidget(CTags);
    BCopy = new QPushButton(TrQ("Copy to clipboard"), this);
    BCopy->setObjectName(QStringLiteral("BCopy"));
    side->addWidget(BCopy);
    side->addStretch(1);
    ChKeepOpen = new QCheckBox(TrQ("Keep Cobaltern open"), this);
    ChKeepOpen->setObjectName(QStringLiteral("ChKeepOpen"));
    side->addWidget(ChKeepOpen);
    BExit = new QPushButton(TrQ("Done"), this);
    BExit->setObjectName(QStringLiteral("BExit"));
    QFont bold = BExit->font();
    bold.setBold(true);
    BExit->setFont(bold);
    BExit->setDefault(true);
    BExit->setAutoDefault(true);
    side->addWidget(BExit);
    return side;
}

bool ResultsWindow::Open(const UploadOutcome& outcome)
{
    // Lines for every style are built now, so switching tags never reads Entries again; a null
    // Entries gives empty lists.
    for (size_t style = 0; style < lines_.size(); ++style)
        lines_[style] = outcome.Entries ? TagLines(static_cast<int>(style), outcome.Context, *outcome.Entries)
                                        : std::vector<std::string>{};
    // In Preview the box is unticked and disabled and CloseMainWindow is off, so closing calls
    // neither callback.
    ChKeepOpen->setChecked(outcome.KeepOpen && !outcome.Preview);
    ChKeepOpen->setEnabled(!outcome.Preview);
    CloseMainWindow = !outcome.Preview;
    // An out-of-range saved style is pulled to the nearest end, e.g. Style 9 with four items gives
    // 3.
    const int style = std::clamp(outcome.Style, 0, CTags->count() - 1);
    CTags->setCurrentIndex(style);
    FillUrlList(style);
    // The window is never shown here, so closeEvent does not run and no position is saved.
    if (outcome.AutoClose) {
        if (outcome.AutoCloseCopy) BCopyClick();
        if (EndProgram) EndProgram();
        return false;
    }
    ShowRenamed(outcome.Renamed);
    // Only the last warning is shown.
    if (!outcome.Warnings.empty()) StatusBar->showMessage(Q(outcome.Warnings.back()));
    // Asked of the bar itself: the window is not shown yet, so the bar is not visible either.
    resize(width(), DesignedHeight + (PInfo->isVisibleTo(this) ? PInfo->maximumHeight() : 0));
    show();
    raise();
    activateWindow();
    return true;
}

void ResultsWindow::FillUrlList(int style)
{
    // Cleared first, so an out-of-range style leaves an empty list.
    MemoURLs->clear();
    if (style < 0 || static_cast<size_t>(style) >= lines_.size()) return;
    std::string text;
    // Every line gets a trailing break; AllLines removes the last one.
    for (const std::string& line : lines_[static_cast<size_t>(style)]) text += line + "\n";
    MemoURLs->setPlainText(Q(text));
}

std::string ResultsWindow::AllLines() const
{
    // Read from the widget, so the copy is the style currently shown.
    std::string text = MemoURLs->toPlainText().toStdString();
    // The line break after the last line is not copied.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void ResultsWindow::BCopyClick()
{
    CopyToClipboard(AllLines());
    StatusBar->showMessage(TrQ("Copied all URLs to clipboard"));
}

void ResultsWindow::ShowRenamed(const std::vector<std::pair<std::string, std::string>>& renamed)
{
    if (renamed.empty()) {
        PInfo->hide();
        return;
    }
    std::string text;
    // Each pass feeds the text so far, plus a break, into the "%s" prefix; pairs (a,b) and (c,d)
    // give "Existing file a was renamed to b", a break, then "Existing file c was renamed to d".
    for (const auto& [oldName, newName] : renamed) {
        text = Format(Tr("%sExisting file %s was renamed to %s"), {text.empty() ? text : text + "\n", oldName, newName});
    }
    LInfo->setText(Q(text));
    // 13 pixels per line plus 9, e.g. three renames give 48; Open reads this back through
    // maximumHeight.
    PInfo->setFixedHeight(13 * static_cast<int>(renamed.size()) + 9);
    PInfo->show();
}

void ResultsWindow::CopyLineAt(const QPoint& point)
{
    const QString line = MemoURLs->cursorForPosition(point).block().text();
    CopyToClipboard(line.toStdString());
    StatusBar->showMessage(Q(Format(Tr("Copied URL to clipboard: %s"), {line.toStdString()})));
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only a Ctrl-held press on the viewport is taken; returning true keeps it from moving the
    // selection, and other presses select as usual.
    if (watched == MemoURLs->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->modifiers() & Qt::ControlModifier) {
            CopyLineAt(mouse->position().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ResultsWindow::keyPressEvent(QKeyEvent* event)
{
    // "Done" is the window's cancel button, too.
    if (event->key() == Qt::Key_Escape) {
        // Escape goes through close, so closeEvent decides what follows, as for Done.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ResultsWindow::closeEvent(QCloseEvent* event)
{
    // Saved on every close, whichever callback follows.
    SaveWindowPosition(cfg_, *this, "URLs");
    event->accept();
    // A ticked box wins over CloseMainWindow.
    if (ChKeepOpen->isChecked()) {
        if (ReturnToMain) ReturnToMain();
    } else if (CloseMainWindow && EndProgram) {
        EndProgram();
    }
}

}  // namespace cobaltern
