/*
 * Runs functions on the Qt main thread and shows the program's message boxes with Qt. Post queues
 * a function for the event loop; Call runs it at once on the main thread, or else blocks its
 * caller until the main thread has run it. InstallQtMessageBoxHandler routes the message-box
 * handler through Call, so a box asked for from a worker thread opens on the GUI thread and its
 * answer comes back to that worker.
 */
#include "platform/QtDispatcher.h"

#include "locale/Translation.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace cobaltern {

void QtDispatcher::Post(std::function<void()> fn)
{
    // Queued even on the main thread, so fn runs later from the event loop, never inside its
    // caller.
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

void QtDispatcher::Call(std::function<void()> fn)
{
    // On the main thread a blocking queued call would wait on itself and deadlock, so fn runs
    // directly there.
    if (QThread::currentThread() == qApp->thread())
        fn();
    else
        QMetaObject::invokeMethod(qApp, std::move(fn), Qt::BlockingQueuedConnection);
}

namespace {
int ShowQtBox(const std::string& text, int type, int buttons)
{
    // Each row ties a bit of the buttons mask to a Qt standard button, the answer code returned
    // when it is pressed, and its caption, marked with TrNoop and translated only when shown.
    static const struct {
        int bit;
        QMessageBox::StandardButton button;
        int answer;
        const char* caption;
    } map[] = {
        {mb::Yes, QMessageBox::Yes, mb::IdYes, TrNoop("&Yes")},
        {mb::No, QMessageBox::No, mb::IdNo, TrNoop("&No")},
        {mb::Ok, QMessageBox::Ok, mb::IdOk, TrNoop("OK")},
        {mb::Cancel, QMessageBox::Cancel, mb::IdCancel, TrNoop("Cancel")},
        {mb::Abort, QMessageBox::Abort, mb::IdAbort, TrNoop("&Abort")},
        {mb::Retry, QMessageBox::Retry, mb::IdRetry, TrNoop("&Retry")},
        {mb::Ignore, QMessageBox::Ignore, mb::IdIgnore, TrNoop("&Ignore")},
    };
    // Any type other than warning, error or information shows the question icon.
    QMessageBox::Icon icon = type == mb::Warning       ? QMessageBox::Warning
                             : type == mb::ErrorBox    ? QMessageBox::Critical
                             : type == mb::Information ? QMessageBox::Information
                                                       : QMessageBox::Question;
    QMessageBox box(icon, QApplication::applicationDisplayName(), QString::fromStdString(text));
    QMessageBox::StandardButtons set;
    for (const auto& m : map)
        if (buttons & m.bit) set |= m.button;
    // A mask with none of the known bits still gets an OK button, so the box can be closed.
    box.setStandardButtons(set ? set : QMessageBox::StandardButtons(QMessageBox::Ok));
    // Qt's own captions follow the system's Qt translations, not the program's language.
    for (const auto& m : map)
        if (QAbstractButton* button = box.button(m.button)) button->setText(QString::fromStdString(Tr(m.caption)));
    auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& m : map)
        if (m.button == pressed) return m.answer;
    // A pressed button matching no row gives IdCancel when Cancel was offered, otherwise IdOk.
    return buttons & mb::Cancel ? mb::IdCancel : mb::IdOk;
}
}  // namespace

void InstallQtMessageBoxHandler()
{
    // One static dispatcher serves every call of the handler.
    static QtDispatcher dispatcher;
    SetMessageBoxHandler([](const std::string& text, int type, int buttons) {
        int answer = 0;
        // answer is captured by reference; Call returns only after the box has closed, so it holds
        // the result by then.
        dispatcher.Call([&] { answer = ShowQtBox(text, type, buttons); });
        return answer;
    });
}

}  // namespace cobaltern
