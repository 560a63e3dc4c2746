#pragma once
#include "gui/config_window/OptionPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace cobaltern {

// The page "Thumbnails": whether and how thumbnails of uploaded pictures are made.
class ThumbnailsPage : public OptionPage {
    Q_OBJECT
public:
    ThumbnailsPage(Settings& cfg, QWidget* parent);

    void Load() override;
    // The width and height must be whole numbers of pixels.
    QWidget* InvalidField() const override;
    void Store() const override;

private:
    void BuildAdvanced(QVBoxLayout* page);
    QWidget* BuildQuality(QWidget* parent);

    QComboBox* CUploadingPicture;
    QLineEdit* EWidth;
    QLineEdit* EHeight;
    QCheckBox* ChThumbFrame;
    QCheckBox* ChThumbDimensions;
    QComboBox* CNamingScheme;
    QSlider* TbCompression;
};

}  // namespace cobaltern
