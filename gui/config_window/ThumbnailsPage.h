#pragma once
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace cobaltern {

class Settings;

// The page "Thumbnails": whether and how thumbnails of uploaded pictures are made.
class ThumbnailsPage : public QWidget {
    Q_OBJECT
public:
    ThumbnailsPage(Settings& cfg, QWidget* parent);

    void Load();
    // The field whose value cannot be stored, after a box that says why; nullptr when every
    // value is acceptable.
    QWidget* InvalidField() const;
    // Call once InvalidField has none.
    void Store() const;

Q_SIGNALS:
    void Changed();

private:
    void BuildAdvanced(QVBoxLayout* page);
    QWidget* BuildQuality(QWidget* parent);

    Settings& cfg_;
    QComboBox* CUploadingPicture;
    QLineEdit* EWidth;
    QLineEdit* EHeight;
    QCheckBox* ChThumbFrame;
    QCheckBox* ChThumbDimensions;
    QComboBox* CNamingScheme;
    QSlider* TbCompression;
};

}  // namespace cobaltern
