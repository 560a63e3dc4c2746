/*
 * Runs functions on the Qt main thread and shows the core's message boxes there as QMessageBox.
 * Post queues a function and returns at once. Call runs it right away on the main thread, and from
 * any other thread blocks until the main thread has run it. The installed message-box handler goes
 * through Call, so a box asked for on any thread appears on the main thread and its answer is
 * returned to the caller.
 */
#include "gui/platform/QtDispatcher.h"

#include "core/platform/MessageBox.h"
#include "gui/platform/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace cobaltern {

void QtDispatcher::Post(std::function<void()> fn)
{
    // Queued even on the main thread: the function runs later from the event loop, not inside this
    // call.
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

void QtDispatcher::Call(std::function<void()> fn)
{
    // On the main thread the call is direct, because a blocking queued call to its own thread
    // would wait on itself.
    if (QThread::currentThread() == qApp->thread())
        fn();
    else
        QMetaObject::invokeMethod(qApp, std::move(fn), Qt::BlockingQueuedConnection);
}

namespace {
int ShowQtBox(const std::string& text, int type, int buttons)
{
    // Each row links a button bit of the core's flags to its Qt button and to the answer code
    // returned for it.
    static const struct {
        int bit;
        QMessageBox::StandardButton button;
        int answer;
    } map[] = {
        {mb::Yes, QMessageBox::Yes, mb::IdYes},       {mb::No, QMessageBox::No, mb::IdNo},
        {mb::Ok, QMessageBox::Ok, mb::IdOk},          {mb::Cancel, QMessageBox::Cancel, mb::IdCancel},
        {mb::Abort, QMessageBox::Abort, mb::IdAbort}, {mb::Retry, QMessageBox::Retry, mb::IdRetry},
        {mb::Ignore, QMessageBox::Ignore, mb::IdIgnore},
    };
    QMessageBox::Icon icon = type == mb::Warning       ? QMessageBox::Warning
                             : type == mb::ErrorBox    ? QMessageBox::Critical
                             : type == mb::Information ? QMessageBox::Information
                                                       : QMessageBox::Question;
    QMessageBox box(icon, QApplication::applicationDisplayName(), Q(text));
    QMessageBox::StandardButtons set;
    for (const auto& m : map)
        if (buttons & m.bit) set |= m.button;
    // Flags with no known button still give the box an OK button.
    box.setStandardButtons(set ? set : QMessageBox::StandardButtons(QMessageBox::Ok));
    auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& m : map)
        if (m.button == pressed) return m.answer;
    // A result that matches no row gives Cancel when Cancel was offered, else OK.
    return buttons & mb::Cancel ? mb::IdCancel : mb::IdOk;
}
}  // namespace

void InstallQtMessageBoxHandler()
{
    static QtDispatcher dispatcher;
    SetMessageBoxHandler([](const std::string& text, int type, int buttons) {
        int answer = 0;
        // The lambda can take answer by reference because Call returns only after the function has
        // run.
        dispatcher.Call([&] { answer = ShowQtBox(text, type, buttons); });
        return answer;
    });
}

}  // namespace cobaltern
