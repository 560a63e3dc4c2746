// cobaltern-clipboard: keeps text on the clipboard after Cobaltern has ended. Reads the text from
// its standard input, owns the clipboard with it, and ends as soon as another program takes the
// clipboard.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

int main(int argc, char* argv[])
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) return 1;
    const QString text = QString::fromUtf8(input.readAll());
    input.close();
    if (text.isEmpty()) return 0;

    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QCoreApplication::quit();
    });
    return QGuiApplication::exec();
}
