#pragma once
#include <QWidget>

namespace cobaltern {

class Settings;

// A page of options of the configuration window. It shows the stored settings, keeps the user's
// edits to itself and commits them when the window does; the window treats its option pages
// alike through this interface.
class OptionPage : public QWidget {
    Q_OBJECT
public:
    // Shows the settings as the store holds them.
    virtual void Load() = 0;
    // The field whose value cannot be stored, after a box that says why; nullptr when every
    // value is acceptable.
    virtual QWidget* InvalidField() const { return nullptr; }
    // Commits the page's edits to the settings store; call once InvalidField has none. May raise
    // Error.
    virtual void Store() const = 0;

Q_SIGNALS:
    // The user edited a value.
    void Changed();

protected:
    OptionPage(Settings& cfg, QWidget* parent) : QWidget(parent), cfg_(cfg) {}

    Settings& cfg_;
};

}  // namespace cobaltern
