/*
 * Shows upload history rows from a HistoryModel in a sortable table, with a search field above and
 * tag-style, copy, open, delete and close controls below, plus a status bar. Typing restarts a 200
 * ms single-shot timer, and only its timeout hands the search text to the model. The model's
 * Changed signal refreshes the status text. Model resets and selection changes re-enable the
 * buttons. Every action maps sorted view rows to model rows through model_->Row and skips rows
 * without a link where a link is needed. Open must be called to load a database, and the window's
 * geometry is stored under "History" when it closes.
 */
#include "gui/history_window/HistoryWindow.h"

#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/links/Links.h"
#include "core/settings/Settings.h"
#include "gui/history_window/HistoryModel.h"
#include "gui/platform/Accessibility.h"
#include "gui/platform/Clipboard.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/ShellOpen.h"
#include "gui/platform/WindowPositions.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace cobaltern {

namespace {

// Only web addresses go to the browser: an address from a server's answer or a typed mask could
// name a local file or a program's own scheme.
bool IsWebAddress(const std::string& address)
{
    std::string scheme = address.substr(0, 8);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

}  // namespace

// Qt::Window makes this a top-level window even when a parent is given.
HistoryWindow::HistoryWindow(Settings& cfg, QWidget* parent)
    : QWidget(parent, Qt::Window), cfg_(cfg), model_(new HistoryModel(this)), searchDelay_(new QTimer(this))
{
    setWindowTitle(TrQ("Upload History"));
    ExposeAsWindow(*this);
    auto* layout = new QVBoxLayout(this);
    // The outer layout has no margins so the status bar reaches the window's edges; the 8-pixel
    // margins belong to the inner body layout.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(8, 8, 8, 8);
    body->setSpacing(6);
    body->addLayout(BuildSearchRow());
    // The grid must exist before Connect, which reaches its selection model.
    BuildGrid();
    body->addWidget(GridHistory, 1);
    body->addLayout(BuildActionRow());
    layout->addLayout(body, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setAccessibleName(TrQ("Status bar"));
    layout->addWidget(StatusBar);
    Connect();

    // The default size is set first, so a position restored from the settings afterwards takes
    // precedence.
    resize(1100, 500);
    RestoreWindowPosition(cfg_, *this, "History");
    // Nothing is selected yet, so this starts with Copy, Open and Delete disabled.
    UpdateControls();
}

QLayout* HistoryWindow::BuildSearchRow()
{
    auto* searchRow = new QHBoxLayout();
    auto* searchLabel = new QLabel(TrQ("&Search:"), this);
    ESearch = new QLineEdit(this);
    ESearch->setObjectName(QStringLiteral("ESearch"));
    ESearch->setAccessibleName(TrQ("Search"));
    ESearch->setPlaceholderText(TrQ("File, address, folder or server"));
    // The clear button empties the text, which emits textChanged and so, after the delay, lists
    // all rows again.
    ESearch->setClearButtonEnabled(true);
    // The buddy lets the label's Alt+S shortcut move the focus to the search field.
    searchLabel->setBuddy(ESearch);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(ESearch, 1);

    return searchRow;
}

void HistoryWindow::BuildGrid()
{
    GridHistory = new QTableView(this);
    GridHistory->setObjectName(QStringLiteral("GridHistory"));
    GridHistory->setAccessibleName(TrQ("Uploaded files"));
    // The model is set first because the view only provides the selection model that Connect uses
    // once it has a model.
    GridHistory->setModel(model_);
    GridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The table is read-only; rows change only through the model.
    GridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridHistory->setWordWrap(false);
    GridHistory->setAlternatingRowColors(true);
    GridHistory->verticalHeader()->hide();
    // The row height follows the font, with 6 pixels of padding.
    GridHistory->verticalHeader()->setDefaultSectionSize(GridHistory->fontMetrics().height() + 6);
    GridHistory->horizontalHeader()->setStretchLastSection(true);
    GridHistory->horizontalHeader()->setSortIndicatorShown(true);
    // Paths and addresses keep both ends in view: the folder and the file's name.
    GridHistory->setTextElideMode(Qt::ElideMiddle);
    const QFontMetrics metrics = GridHistory->fontMetrics();
    // Wide enough for the common outcomes; the rare long one is elided and has its tooltip.
    int outcomeWidth = metrics.horizontalAdvance(TrQ("Outcome"));
    // Measures the translated text of each of these four outcomes and keeps the widest, so the
    // column fits any of them.
    for (FileStatus outcome : {FileStatus::Done, FileStatus::Uploading, FileStatus::Cancelled, FileStatus::Error})
        outcomeWidth = std::max(outcomeWidth, metrics.horizontalAdvance(TrQ(OutcomeText(outcome))));
    // The address, last, takes the room that is left.
    const std::pair<int, int> widths[] = {
        {HistoryModel::ColTime, metrics.horizontalAdvance(QStringLiteral("8888-88-88 88:88:88")) + 16},
        {HistoryModel::ColName, 160},
        {HistoryModel::ColOutcome, outcomeWidth + 16},
        {HistoryModel::ColSize, metrics.horizontalAdvance(QStringLiteral("888.8 MB")) + 16},
        {HistoryModel::ColServer, 120},
        {HistoryModel::ColLocalPath, 180}};
    // Applies each width pair to its column.
    for (const auto& [column, width] : widths) GridHistory->setColumnWidth(column, width);
    // Newest first; the model sorts in the database on every click on a header.
    GridHistory->horizontalHeader()->setSortIndicator(HistoryModel::ColTime, Qt::DescendingOrder);
    // Turning sorting on sorts right away by the indicator set above, so the first listing comes
    // by time, descending.
    GridHistory->setSortingEnabled(true);

}

QLayout* HistoryWindow::BuildActionRow()
{
    auto* actions = new QHBoxLayout();
    auto* tagsLabel = new QLabel(TrQ("&Tags:"), this);
    CTags = new QComboBox(this);
    CTags->setObjectName(QStringLiteral("CTags"));
    CTags->setAccessibleName(TrQ("Tag styles"));
    // One item is added per entry of TagStyleNames, so an item's index is the style number that
    // TagLine receives.
    for (const char* name : TagStyleNames) CTags->addItem(TrQ(name));
    // Clamps the stored default into range: a stored 9 with five styles becomes 4, and a negative
    // value becomes 0.
    CTags->setCurrentIndex(std::clamp(cfg_.Get(setting::DefaultTag), 0, CTags->count() - 1));
    tagsLabel->setBuddy(CTags);
    BCopy = new QPushButton(TrQ("&Copy links"), this);
    BCopy->setObjectName(QStringLiteral("BCopy"));
    BOpen = new QPushButton(TrQ("&Open in browser"), this);
    BOpen->setObjectName(QStringLiteral("BOpen"));
    BDelete = new QPushButton(TrQ("&Delete"), this);
    BDelete->setObjectName(QStringLiteral("BDelete"));
    BClose = new QPushButton(TrQ("Close"), this);
    BClose->setObjectName(QStringLiteral("BClose"));
    actions->addWidget(tagsLabel);
    actions->addWidget(CTags);
    actions->addWidget(BCopy);
    actions->addWidget(BOpen);
    actions->addWidget(BDelete);
    actions->addStretch(1);
    actions->addWidget(BClose);
    return actions;
}

void HistoryWindow::Connect()
{
    // Typing is not slowed by a search per key.
    searchDelay_->setSingleShot(true);
    // Each textChanged restarts the running timer, so the search runs 200 ms after the last
    // keystroke.
    searchDelay_->setInterval(200);
    // qOverload<> selects the argument-less QTimer::start, which keeps the interval set above.
    connect(ESearch, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(searchDelay_, &QTimer::timeout, this, [this] { model_->SetSearch(ESearch->text().toStdString()); });
    connect(model_, &HistoryModel::Changed, this, [this] { ShowState(); });
    // A reset clears the selection, so the buttons are checked again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateControls(); });
    connect(GridHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateControls(); });
    // A double click makes the clicked row current first, and BOpenClick acts on that current row.
    connect(GridHistory, &QAbstractItemView::doubleClicked, this, [this] { BOpenClick(); });
    connect(BCopy, &QPushButton::clicked, this, [this] { BCopyClick(); });
    connect(BOpen, &QPushButton::clicked, this, [this] { BOpenClick(); });
    connect(BDelete, &QPushButton::clicked, this, [this] { BDeleteClick(); });
    connect(BClose, &QPushButton::clicked, this, [this] { close(); });
}

void HistoryWindow::Open(const std::string& path)
{
    // Loads the rows before the window shows; raise and activateWindow bring an already open
    // window to the front.
    model_->Open(path);
    show();
    raise();
    activateWindow();
}

void HistoryWindow::Refresh() { model_->Reload(); }

std::vector<int> HistoryWindow::SelectedRows() const
{
    std::vector<int> rows;
    // selectedRows() yields one index per fully selected row. The view shows the model's own row
    // order, so these are model rows.
    for (const QModelIndex& index : GridHistory->selectionModel()->selectedRows()) rows.push_back(index.row());
    // Sorting keeps the copied lines in grid order, not in the order the rows were clicked.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> HistoryWindow::SelectedLines() const
{
    std::vector<std::string> lines;
    for (int row : SelectedRows())
        if (HasLink(model_->Row(row))) lines.push_back(TagLine(CTags->currentIndex(), model_->Row(row)));
    return lines;
}

void HistoryWindow::BCopyClick()
{
    const std::vector<std::string> lines = SelectedLines();
    if (lines.empty()) return;
    std::string text;
    // Joins the lines with a newline between each pair and none at the end: "a", "b", "c" gives
    // "a\nb\nc".
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    CopyToClipboard(text);
    // One link gets its own sentence; any other count is formatted into the plural text.
    StatusBar->showMessage(lines.size() == 1 ? TrQ("Copied 1 link to the clipboard")
                                             : Q(Format(Tr("Copied %d links to the clipboard"), {std::to_string(lines.size())})));
}

void HistoryWindow::BOpenClick()
{
    // Uses the current row, not the selection, so with several rows selected only the focused one
    // is opened.
    const QModelIndex current = GridHistory->currentIndex();
    if (!current.isValid()) return;
    const HistoryRow& row = model_->Row(current.row());
    if (!HasLink(row)) return;
    // An address that is not a web address is shown in a warning and not opened.
    if (!IsWebAddress(row.URL)) {
        ShowMessageBox(Format(Tr("Only web addresses (http:// or https://) are opened in the browser:\n%s"), {row.URL}),
                       mb::Warning, mb::Ok);
        return;
    }
    try {
        ShellOpen(row.URL);
    } catch (const Error& e) {
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
    }
}

void HistoryWindow::BDeleteClick()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    const std::string question = rows.size() == 1
                                     ? Tr("Delete the selected entry from the history?")
                                     : Format(Tr("Delete the %d selected entries from the history?"), {std::to_string(rows.size())});
    // Only an explicit Yes deletes; any other answer returns with nothing changed.
    if (ShowMessageBox(question, mb::Confirmation, mb::Yes | mb::No) != mb::IdYes) return;
    std::vector<int64_t> ids;
    // Ids are collected before deleting, because row numbers no longer point to the same entries
    // once rows are gone.
    for (int row : rows) ids.push_back(model_->Row(row).Id);
    model_->DeleteRows(ids);
}

void HistoryWindow::UpdateControls()
{
    const std::vector<int> rows = SelectedRows();
    // Copy needs at least one selected row with a link.
    const bool links = std::any_of(rows.begin(), rows.end(), [this](int row) { return HasLink(model_->Row(row)); });
    BCopy->setEnabled(links);
    const QModelIndex current = GridHistory->currentIndex();
    // Open needs a selection and a current row that has a link, matching what BOpenClick checks.
    BOpen->setEnabled(!rows.empty() && current.isValid() && HasLink(model_->Row(current.row())));
    BDelete->setEnabled(!rows.empty());
}

void HistoryWindow::ShowState()
{
    // A model failure replaces the count in the status bar.
    if (!model_->Failure().empty()) {
        StatusBar->showMessage(Q(model_->Failure()));
        return;
    }
    const int64_t total = model_->Total();
    // With no rows, an empty search field means the history is empty; otherwise the search matched
    // nothing.
    if (total == 0)
        StatusBar->showMessage(ESearch->text().isEmpty() ? TrQ("No uploads recorded yet.") : TrQ("Nothing found."));
    else
        StatusBar->showMessage(total == 1 ? TrQ("1 entry") : Q(Format(Tr("%d entries"), {std::to_string(total)})));
}

void HistoryWindow::closeEvent(QCloseEvent* event)
{
    // The window only hides on close, and the object stays, so MainWindow can show it again or
    // discard it while hidden.
    SaveWindowPosition(cfg_, *this, "History");
    event->accept();
}

}  // namespace cobaltern
