#include "app/Main.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/QtDispatcher.h"
#include "platform/Text.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cobaltern"));
    QApplication::setApplicationDisplayName(QStringLiteral("Cobaltern"));
    QApplication::setApplicationVersion(QString::fromLatin1(cobaltern::TCobalternMain::Version()));
    QApplication::setDesktopFileName(QStringLiteral("cobaltern"));
    cobaltern::InstallQtMessageBoxHandler();

    // The arguments after Qt took its own options (-session when the desktop restores the
    // program, -platform, ...): each remaining one is one path or the server argument.
    cobaltern::TCobalternMain::Setup setup;
    for (int i = 0; i < argc; ++i) setup.Arguments.push_back(cobaltern::AnsiToWide(argv[i]));
    try {
        cobaltern::TCobalternMain window(std::move(setup));
        window.show();
        return QApplication::exec();
    } catch (const cobaltern::Error& e) {
        cobaltern::ShowMessageBox(e.what(), cobaltern::mb::ErrorBox, cobaltern::mb::Ok);
        return 1;
    }
}
