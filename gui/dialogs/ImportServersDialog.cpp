/*
 * Imports servers from the file named in the line edit. BSelectFileClick fills the edit from a
 * file chooser, and BOKClick runs ImportServers. A thrown exception is reported as an error, and
 * the window closes only when the outcome is Imported. ChooseImportFile can replace the chooser,
 * and the window's position is restored and saved under "Import".
 */
#include "gui/dialogs/ImportServersDialog.h"

#include "core/platform/MessageBox.h"
#include "core/settings/ServerImport.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"
#include "gui/platform/WindowPositions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace cobaltern {

ImportServersDialog::ImportServersDialog(Settings& cfg, QWidget* parent) : QDialog(parent), cfg_(cfg)
{
    setWindowTitle(TrQ("Import Servers"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    GFile = new QGroupBox(TrQ("File to Import"), this);
    auto* group = new QHBoxLayout(GFile);
    EFile = new QLineEdit(GFile);
    EFile->setAccessibleName(TrQ("File to Import"));
    EFile->setMinimumWidth(260);
    BSelectFile = new QPushButton(TrQ("Select File..."), GFile);
    group->addWidget(EFile, 1);
    group->addWidget(BSelectFile);
    layout->addWidget(GFile);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BOK = new QPushButton(TrQ("OK"), this);
    BCancel = new QPushButton(TrQ("Cancel"), this);
    BOK->setDefault(true);
    // Not auto-default, so Enter presses OK rather than the file button.
    BSelectFile->setAutoDefault(false);
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);
    layout->addLayout(buttons);
    connect(BSelectFile, &QPushButton::clicked, this, [this] { BSelectFileClick(); });
    connect(BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(440, 130);
    RestoreWindowPosition(cfg_, *this, "Import");
}

ImportServersDialog::~ImportServersDialog() { SaveWindowPosition(cfg_, *this, "Import"); }

void ImportServersDialog::BSelectFileClick()
{
    const std::string current = EFile->text().toStdString();
    // A cancelled choice leaves the edit's text as it was.
    if (std::optional<std::string> chosen = ChooseImportFile ? ChooseImportFile(current) : AskImportFile(current))
        EFile->setText(Q(*chosen));
}

void ImportServersDialog::BOKClick()
{
    ImportResult result;
    try {
        // Any std::exception from the import is caught, and its text goes into the failure
        // message.
        result = ImportServers(cfg_, EFile->text().toStdString());
    } catch (const std::exception& e) {
        ShowMessageBox(ImportFailedMessage(e.what()), mb::ErrorBox, mb::Ok);
        return;
    }
    // Any outcome other than Imported returns with no message here, and the window stays open.
    if (result.Outcome != ImportOutcome::Imported) return;
    ShowMessageBox(Tr(ImportSuccessfulText), mb::Information, mb::Ok);
    accept();
}

std::optional<std::string> ImportServersDialog::AskImportFile(const std::string& current)
{
    QFileDialog dialog(this, TrQ("Select File To Import"), QFileInfo(Q(current)).path());
    // The current file is preselected when the edit holds one.
    if (!current.empty()) dialog.selectFile(Q(current));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile: only a file that exists can be chosen.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.setNameFilters({TrQ("XML files (*.xml)"), TrQ("All files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace cobaltern
