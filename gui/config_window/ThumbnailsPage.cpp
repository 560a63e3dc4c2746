/*
 * Lets the user set how thumbnails of uploaded pictures are made: the action on upload, the
 * largest width and height, a frame and the original's dimensions, the file naming scheme and a
 * quality from 1 to 100. Load copies the settings from cfg_ into the controls, InvalidField checks
 * the two sizes, and Store writes everything back. Store ignores parse failures, so InvalidField
 * must approve the fields first. Each control emits Changed only on user action.
 */
#include "gui/config_window/ThumbnailsPage.h"

#include "core/platform/MessageBox.h"
#include "core/settings/Settings.h"
#include "gui/config_window/OptionControls.h"
#include "gui/widgets/ControlBuilders.h"

#include <QHBoxLayout>
#include <QSlider>

namespace cobaltern {

using namespace cfgwidgets;
using namespace optioncontrols;

ThumbnailsPage::ThumbnailsPage(Settings& cfg, QWidget* parent) : OptionPage(cfg, parent)
{
    auto* page = new QVBoxLayout(this);
    auto* general = Group(TrNoop("General"), this, page);
    auto* form = Form(general);
    CUploadingPicture = Combo(form, TrNoop("&When I am uploading a picture..."),
                              {TrNoop("Ask what to do"), TrNoop("Always create thumbnails"), TrNoop("Never create thumbnails")},
                              general);
    EWidth = Field(form, TrNoop("Max W&idth:"), general);
    EHeight = Field(form, TrNoop("Max &Height:"), general);
    // Numbers of a few digits need no wider field than 90 pixels.
    for (QLineEdit* edit : {EWidth, EHeight}) edit->setMaximumWidth(90);
    BuildAdvanced(page);
    page->addStretch(1);

    // activated, textEdited, clicked and actionTriggered fire only when the user acts, so filling
    // the controls in Load does not report a change.
    connect(CUploadingPicture, &QComboBox::activated, this, &ThumbnailsPage::Changed);
    for (QLineEdit* edit : {EWidth, EHeight}) connect(edit, &QLineEdit::textEdited, this, &ThumbnailsPage::Changed);
    for (QCheckBox* box : {ChThumbFrame, ChThumbDimensions}) connect(box, &QCheckBox::clicked, this, &ThumbnailsPage::Changed);
    connect(CNamingScheme, &QComboBox::activated, this, &ThumbnailsPage::Changed);
    connect(CNamingScheme->lineEdit(), &QLineEdit::textEdited, this, &ThumbnailsPage::Changed);
    connect(TbCompression, &QSlider::actionTriggered, this, &ThumbnailsPage::Changed);
}

void ThumbnailsPage::BuildAdvanced(QVBoxLayout* page)
{
    auto* advanced = Group(TrNoop("Advanced"), this, page);
    auto* advancedForm = Form(advanced);
    ChThumbFrame = CheckBox(TrNoop("&Frame thumbnails"), advanced);
    ChThumbDimensions = CheckBox(TrNoop("Show &dimensions of original picture in thumbnails"), advanced);
    advancedForm->addRow(ChThumbFrame);
    advancedForm->addRow(ChThumbDimensions);
    CNamingScheme = new QComboBox(advanced);
    CNamingScheme->setEditable(true);
    // Typed text stays as the edit text and is never added to the list; Store reads it through
    // currentText.
    CNamingScheme->setInsertPolicy(QComboBox::NoInsert);
    // Typed names keep their letter case: the completer would otherwise turn them into an item.
    CNamingScheme->setCompleter(nullptr);
    CNamingScheme->addItems({QStringLiteral("$file_thumb$ext"), QStringLiteral("tn_$file$ext")});
    AddRow(advancedForm, TrNoop("&Naming Scheme:"), CNamingScheme);
    // Gives the text field the combo's accessible name, so it is announced the same way as the
    // combo.
    CNamingScheme->lineEdit()->setAccessibleName(CNamingScheme->accessibleName());
    QWidget* quality = BuildQuality(advanced);
    auto* qualityLabel = new QLabel(TrQ("&Quality:"), advanced);
    // The mnemonic in "&Quality:" moves focus to the slider.
    qualityLabel->setBuddy(TbCompression);
    TbCompression->setAccessibleName(SpokenName(TrNoop("&Quality:")));
    advancedForm->addRow(qualityLabel, quality);
}

// The slider between its two ends' captions.
QWidget* ThumbnailsPage::BuildQuality(QWidget* parent)
{
    TbCompression = new QSlider(Qt::Horizontal, parent);
    // Values from 1 to 100, moved 10 at a time by Page Up and Page Down, with a tick every 10.
    TbCompression->setRange(1, 100);
    TbCompression->setPageStep(10);
    TbCompression->setTickInterval(10);
    TbCompression->setTickPosition(QSlider::TicksBelow);
    auto* quality = new QWidget(parent);
    auto* qualityLayout = new QHBoxLayout(quality);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->addWidget(new QLabel(TrQ("Smallest File"), quality));
    qualityLayout->addWidget(TbCompression, 1);
    qualityLayout->addWidget(new QLabel(TrQ("Best Quality"), quality));
    return quality;
}

void ThumbnailsPage::Load()
{
    // The naming scheme goes in as edit text, so a name that is in neither preset still shows as
    // it was stored.
    ShowIndex(*CUploadingPicture, cfg_.Get(setting::ThumbDefaultAction));
    CNamingScheme->setEditText(Q(cfg_.Get(setting::ThumbName)));
    EWidth->setText(Q(std::to_string(cfg_.Get(setting::ThumbWidth))));
    EHeight->setText(Q(std::to_string(cfg_.Get(setting::ThumbHeight))));
    ChThumbFrame->setChecked(cfg_.Get(setting::ThumbFrame));
    ChThumbDimensions->setChecked(cfg_.Get(setting::ThumbInfo));
    TbCompression->setValue(cfg_.Get(setting::ThumbQuality));
}

QWidget* ThumbnailsPage::InvalidField() const
{
    // Stored as text, a size that is no number would make the next load of config.xml fail to
    // convert it, and lose every setting written after it.
    for (QLineEdit* size : {EWidth, EHeight}) {
        int32_t pixels = 0;
        // Trimmed first, so " 120 " passes, while "0", "-5" and "abc" are refused. The width is
        // checked before the height, and the first bad field is returned.
        if (!ParseInt(S(size->text().trimmed()), pixels) || pixels < 1) {
            ShowMessageBox(Tr("Please enter the largest width and height of thumbnails as whole numbers of pixels."),
                           mb::ErrorBox, mb::Ok);
            return size;
        }
    }
    return nullptr;
}

void ThumbnailsPage::Store() const
{
    StoreIndex(cfg_, setting::ThumbDefaultAction, *CUploadingPicture);
    cfg_.Set(setting::ThumbName, S(CNamingScheme->currentText()));
    // Whole numbers: InvalidField checked them.
    int32_t width = 0, height = 0;
    // The results are not checked: a failed parse would leave 0.
    ParseInt(S(EWidth->text().trimmed()), width);
    ParseInt(S(EHeight->text().trimmed()), height);
    cfg_.Set(setting::ThumbWidth, width);
    cfg_.Set(setting::ThumbHeight, height);
    cfg_.Set(setting::ThumbFrame, ChThumbFrame->isChecked());
    cfg_.Set(setting::ThumbInfo, ChThumbDimensions->isChecked());
    cfg_.Set(setting::ThumbQuality, static_cast<int32_t>(TbCompression->value()));
}

}  // namespace cobaltern
