#include "gui/platform/Clipboard.h"

#include "gui/platform/QtText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace cobaltern {

namespace {

std::string& LastCopied()
{
    static std::string text;
    return text;
}

// Whether an X11 clipboard manager owns the CLIPBOARD_MANAGER selection.
bool X11ClipboardManagerRuns()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    const char* name = "CLIPBOARD_MANAGER";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Hands the text to wl-copy, which offers it on the clipboard from its own process until another
// program takes the clipboard, so it outlives this program. False when wl-copy is missing or fails.
bool CopyWithWlCopy(const std::string& text)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    if (program.isEmpty()) return false;
    QProcess copy;
    copy.setProgram(program);
    copy.setArguments({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
    // wl-copy leaves a server process behind that must not hold our pipes.
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start();
    if (!copy.waitForStarted(5000)) return false;
    copy.write(text.data(), static_cast<qint64>(text.size()));
    copy.closeWriteChannel();
    return copy.waitForFinished(5000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

}  // namespace

void CopyToClipboard(const std::string& text)
{
    LastCopied() = text;
    // On Wayland a program's clipboard ends with the program, and a window that has no keyboard
    // focus (the copy when the program closes by itself after an upload) may not set it at all.
    if (OnWayland() && CopyWithWlCopy(text)) return;
    QGuiApplication::clipboard()->setText(Q(text));
}

void KeepClipboardAfterExit()
{
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb");
    // On Wayland the copy went to wl-copy where it could; without it nothing can keep the text.
    if (!x11) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (LastCopied().empty() || !clipboard->ownsClipboard() ||
        clipboard->text().toStdString() != LastCopied())
        return;
    if (x11 && X11ClipboardManagerRuns()) return;

    // The text goes to the helper on its standard input; the file is removed once the helper
    // has it open.
    QTemporaryFile input;
    if (!input.open()) return;
    input.write(LastCopied().data(), static_cast<qint64>(LastCopied().size()));
    input.flush();
    QProcess helper;
    helper.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/cobaltern-clipboard"));
    helper.setStandardInputFile(input.fileName());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.startDetached();
}

}  // namespace cobaltern
