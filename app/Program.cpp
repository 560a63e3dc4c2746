#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/platform/Text.h"
#include "core/queue/CommandLine.h"
#include "core/settings/ConfigLocation.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/UploadNotifier.h"
#include "gui/main_window/WindowUpdater.h"
#include "gui/platform/Clipboard.h"
#include "gui/platform/QtDispatcher.h"
#include "gui/platform/QtTranslation.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Answered before the application object exists: they need no display.
    const std::vector<std::string> given(argv, argv + argc);
    switch (cobaltern::RequestOf(given)) {
    case cobaltern::ProgramRequest::Help:
        std::fputs(cobaltern::UsageText().c_str(), stdout);
        return 0;
    case cobaltern::ProgramRequest::Version:
        std::printf("Cobaltern %s\n", cobaltern::MainWindow::Version());
        return 0;
    case cobaltern::ProgramRequest::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cobaltern"));
    // No display name: the platform would append it to every window title, and the titles are
    // the program's own texts.
    QApplication::setApplicationVersion(QString::fromLatin1(cobaltern::MainWindow::Version()));
    QApplication::setDesktopFileName(QStringLiteral("cobaltern"));
    cobaltern::InstallQtMessageBoxHandler();
    // Catalogues lie below the install directory; the layer may need a box to refuse one.
    cobaltern::translation::Initialize(
        cobaltern::ReadConfigLocation(cobaltern::ExecutableDir()).ProgramDir + "locale");
    cobaltern::FollowLanguageInQt();

    // The arguments after Qt took its own options (-session when the desktop restores the
    // program, -platform, ...): each remaining one is one path or the server argument.
    cobaltern::MainWindow::Setup setup;
    for (int i = 0; i < argc; ++i) setup.Arguments.push_back(cobaltern::AnsiToWide(argv[i]));
    try {
        cobaltern::MainWindow window(std::move(setup));
        // Freed before the window: a download still running at the end is aborted.
        const auto updater = cobaltern::WindowUpdater::Attach(window);
        cobaltern::UploadNotifier notifier;
        window.Notifier = &notifier;
        window.show();
        const int result = QApplication::exec();
        cobaltern::KeepClipboardAfterExit();
        return result;
    } catch (const cobaltern::Error& e) {
        cobaltern::ShowMessageBox(e.what(), cobaltern::mb::ErrorBox, cobaltern::mb::Ok);
        return 1;
    }
}
