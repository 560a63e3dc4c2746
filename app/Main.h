#pragma once
#include <QMainWindow>

namespace cobaltern {

// The main window.
class TCobalternMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TCobalternMain(QWidget* parent = nullptr);
};

}  // namespace cobaltern
