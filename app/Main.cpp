#include "app/Main.h"

namespace cobaltern {

// Builds the main window with its title and a 640 by 420 starting size.
TCobalternMain::TCobalternMain(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Cobaltern"));
    resize(640, 420);
}

}  // namespace cobaltern
