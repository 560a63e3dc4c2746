/*
 * Edits one server record's auto-sort rules as extension and target-directory pairs in a
 * KeyValueGrid. The grid is filled from the record each time the dialog is shown, with the
 * record's paths offered as a pick list. It is emptied again in done() on every close, so one
 * dialog can serve server after server. OK copies the grid's lines back into the record before
 * accepting, and a cancel leaves the record untouched. New rules are asked for through the
 * input-box function and handed to the grid, which asks before replacing the target of an
 * extension that already has a rule.
 */
#include "gui/config_window/AutoSortRulesDialog.h"

#include "core/settings/ServerRecord.h"
#include "gui/platform/Icons.h"
#include "gui/widgets/KeyValueGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cobaltern {

using namespace cfgwidgets;

AutoSortRulesDialog::AutoSortRulesDialog(QWidget* parent, InputBoxFunction inputBox) : QDialog(parent), inputBox_(std::move(inputBox))
{
    setWindowTitle(TrQ("Auto-Sort Rules"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    LExplain = Explanation(layout, TrNoop("Cobaltern's auto-sort feature allows you to define where certain files "
                                          "should be uploaded depending on their extension. For example, to upload "
                                          "all JPEG images to \"images\", set the extension  to \"jpg\" and the "
                                          "target directory to \"images\"."), this);
    auto* bar = new QHBoxLayout;
    BNewRule = Button(TrNoop("&New Rule"), this);
    BDeleteRule = Button(TrNoop("&Delete Rule"), this);
    bar->addWidget(BNewRule);
    bar->addWidget(BDeleteRule);
    bar->addStretch(1);
    layout->addLayout(bar);
    AutoSortData = new KeyValueGrid(TrQ("Extension"), TrQ("Target Directory"), Qt::CaseInsensitive, this);
    AutoSortData->setAccessibleName(TrQ("Auto-sort rules"));
    layout->addWidget(AutoSortData, 1);
    BOk = AddClosingButtons(layout, this, &BCancel);
    resize(480, 360);

    connect(BNewRule, &QPushButton::clicked, this, [this] { BNewRuleClick(); });
    connect(BDeleteRule, &QPushButton::clicked, this, [this] { BDeleteRuleClick(); });
    connect(BOk, &QPushButton::clicked, this, [this] {
        // Without a record set, OK only closes.
        if (server_) server_->AutoSort = AutoSortData->Lines();
        accept();
    });
}

void AutoSortRulesDialog::showEvent(QShowEvent* event)
{
    if (server_) {
        // Loading here rather than in SetServer means the grid shows the record as it is at the
        // moment the window opens.
        AutoSortData->SetLines(server_->AutoSort);
        std::vector<std::string> paths;
        CollectPaths(*server_, paths);
        QStringList pickList;
        for (const std::string& path : paths) pickList << Q(path);
        AutoSortData->SetPickList(pickList);
    }
    QDialog::showEvent(event);
}

void AutoSortRulesDialog::done(int result)
{
    // Runs for OK and cancel alike, so no rows or picks stay behind between showings.
    AutoSortData->setRowCount(0);
    AutoSortData->SetPickList({});
    QDialog::done(result);
}

void AutoSortRulesDialog::BNewRuleClick()
{
    std::string extension = AskInput(this, inputBox_, Tr("Extension"), Tr("Please enter the file extension, without the dot:"), "");
    // Rules compare with the extension after its dot, so a dot typed in front would never match.
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    const std::string directory = AskInput(this, inputBox_, Tr("Target Directory"), Tr("Please enter the target directory:"), "");
    // An empty extension ends here, after both questions. An empty directory is still added as a
    // rule.
    if (extension.empty()) return;
    // Rules are one per extension: the user decides which target stays.
    AutoSortData->AddPair(Q(extension), Q(directory), [&](const QString& current) {
        // The placeholders take, in order, the extension, the existing target and the new one; for
        // example "jpg", "pics" and "images".
        return Format(Tr("A rule for the extension \"%s\" already exists, with the target directory \"%s\". Replace "
                         "its target directory with \"%s\"?"),
                      {extension, S(current), directory});
    });
}

void AutoSortRulesDialog::BDeleteRuleClick()
{
    AutoSortData->RemoveSelectedRow();
}

}  // namespace cobaltern
