/*
 * Edits a list of file extensions in a modal dialog. The constructor fills a sorted, multi-select
 * list from the extensions passed in and wires "+", "-" and the save button. "+" asks for an
 * extension through the input-box function, adds a leading dot, and rejects text holding another
 * dot, a comma or a quote; after a rejection it asks again with the rejected text preset. result_
 * starts as the incoming list and is replaced by Items() only when save is clicked, so any other
 * close leaves Result() as it came in.
 */
#include "gui/config_window/AsciiExtensionsDialog.h"

#include "core/platform/MessageBox.h"
#include "gui/platform/Icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cobaltern {

using namespace cfgwidgets;

AsciiExtensionsDialog::AsciiExtensionsDialog(QWidget* parent, InputBoxFunction inputBox, const std::vector<std::string>& extensions)
    : QDialog(parent), inputBox_(std::move(inputBox)), result_(extensions)
{
    setWindowTitle(TrQ("ASCII extensions"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    LExplain = Explanation(layout, TrNoop("Here you can define the extensions of files that should be transferred in "
                                          "ASCII mode. Other files will be transferred as binary files."), this);
    auto* middle = new QHBoxLayout;
    ListExtensions = new QListWidget(this);
    ListExtensions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListExtensions->setSortingEnabled(true);
    ListExtensions->setAccessibleName(TrQ("Extensions"));
    for (const std::string& extension : extensions) ListExtensions->addItem(Q(extension));
    middle->addWidget(ListExtensions, 1);
    auto* side = new QVBoxLayout;
    BAdd = new QPushButton(QStringLiteral("+"), this);
    BRemove = new QPushButton(QStringLiteral("-"), this);
    BAdd->setAccessibleName(TrQ("Add extension"));
    BRemove->setAccessibleName(TrQ("Remove the selected extensions"));
    BAdd->setToolTip(BAdd->accessibleName());
    BRemove->setToolTip(BRemove->accessibleName());
    for (QPushButton* b : {BAdd, BRemove}) {
        b->setAutoDefault(false);
        b->setFixedWidth(40);
        side->addWidget(b);
    }
    side->addStretch(1);
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    BSave = AddClosingButtons(layout, this, &BCancel);
    // A fixed dialog border: the size its contents need.
    setFixedSize(360, 300);

    connect(BAdd, &QPushButton::clicked, this, [this] { BAddClick(); });
    connect(BRemove, &QPushButton::clicked, this, [this] { BRemoveClick(); });
    connect(BSave, &QPushButton::clicked, this, [this] {
        // Read before accept() so that Result() holds the list as it stood when save was clicked.
        result_ = Items();
        accept();
    });
}

std::vector<std::string> AsciiExtensionsDialog::Items() const
{
    std::vector<std::string> items;
    // Items come back in the list's sorted display order, not the order they were added.
    for (int i = 0; i < ListExtensions->count(); ++i) items.push_back(S(ListExtensions->item(i)->text()));
    return items;
}

void AsciiExtensionsDialog::BAddClick()
{
    std::string suggestion;
    for (;;) {
        std::string extension = AskInput(this, inputBox_, Tr("New extension"), Tr("Please enter the extension to add:"), suggestion);
        // The input box gives back its preset text when cancelled.
        if (extension.empty() || (!suggestion.empty() && extension == suggestion)) return;
        // For example, "txt" becomes ".txt". The search on the next line starts at index 1 to step
        // over this leading dot.
        if (extension[0] != '.') extension.insert(0, 1, '.');
        // For example, ".tar.gz" is refused for its second dot, and ".a,b" for its comma.
        if (extension.find('.', 1) != std::string::npos || extension.find_first_of(",\"") != std::string::npos) {
            // Cancel in the error box ends without adding anything. OK asks again. If the
            // unchanged rejected text comes back, the check above treats it as a cancel.
            if (ShowMessageBox(Tr("Invalid extension!\r\nFile extensions cannot contain full stops, commas or quotes."),
                               mb::ErrorBox, mb::Ok | mb::Cancel) != mb::IdOk)
                return;
            suggestion = extension;
            continue;
        }
        ListExtensions->addItem(Q(extension));
        return;
    }
}

void AsciiExtensionsDialog::BRemoveClick()
{
    const QList<QListWidgetItem*> selected = ListExtensions->selectedItems();
    if (selected.isEmpty()) return;
    if (ShowMessageBox(Tr("Are you sure you want to remove the selected extensions?"), mb::Confirmation,
                       mb::Yes | mb::No) != mb::IdYes)
        return;
    // Deleting a QListWidgetItem also takes it out of its list, so this removes every selected
    // row.
    qDeleteAll(selected);
}

}  // namespace cobaltern
