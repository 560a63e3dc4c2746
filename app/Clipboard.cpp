/*
 * Puts text on the system clipboard and keeps it there after the program ends. CopyToClipboard
 * records the text in a function-local static and sets it through Qt. KeepClipboardAfterExit runs
 * after the event loop has returned. It checks that the program still owns the clipboard with that
 * same text, and leaves the work to an X11 clipboard manager when one runs. Otherwise it writes
 * the text to a temporary file and starts cobaltern-clipboard from the application directory as a
 * detached process, with that file as its standard input.
 */
#include "app/Clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace cobaltern {

namespace {

// The text last passed to CopyToClipboard, which lets the exit step tell whether the clipboard
// still holds what this program put there.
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
    // The 1 asks for the atom only if it already exists, so a name never created comes back as
    // XCB_NONE. xcb allocates its replies with malloc, hence std::free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

}  // namespace

void CopyToClipboard(const std::string& text)
{
    LastCopied() = text;
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void KeepClipboardAfterExit()
{
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb");
    if (!x11 && !platform.startsWith(QLatin1String("wayland"))) return;  // no clipboard outside the program
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Nothing is kept when nothing was copied, when another program took the clipboard since, or
    // when the clipboard text differs from the recorded copy.
    if (LastCopied().empty() || !clipboard->ownsClipboard() ||
        clipboard->text().toStdString() != LastCopied())
        return;
    // On X11 a running manager is left to keep the text; Wayland sessions always go on to the
    // helper.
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
    // The helper is started detached so it can outlive this process; a failure to start is not
    // reported.
    helper.startDetached();
}

}  // namespace cobaltern
