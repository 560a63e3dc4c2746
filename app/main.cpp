#include "app/Main.h"
#include "platform/QtDispatcher.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cobaltern"));
    QApplication::setApplicationDisplayName(QStringLiteral("Cobaltern"));
    QApplication::setApplicationVersion(QStringLiteral(COBALTERN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("cobaltern"));
    cobaltern::InstallQtMessageBoxHandler();
    cobaltern::TCobalternMain window;
    window.show();
    return QApplication::exec();
}
