/*
 * Routes every message box through one replaceable handler held in a function-local static and
 * guarded by a mutex; until a handler is installed, boxes go to stderr and get CautiousAnswer.
 */
#include "core/platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace cobaltern {

int CautiousAnswer(int buttons)
{
    if (buttons & mb::Cancel) return mb::IdCancel;
    if (buttons & mb::No) return mb::IdNo;
    if (buttons & mb::Abort) return mb::IdAbort;
    return mb::IdOk;
}

namespace {
int PrintAndAnswer(const std::string& text, int /*type*/, int buttons)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    return CautiousAnswer(buttons);
}

std::mutex handlerMutex;
MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler = PrintAndAnswer;
    return handler;
}
}  // namespace

int ShowMessageBox(const std::string& text, int type, int buttons)
{
    MessageBoxHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        // The handler is copied under the lock and called after the lock is released, so a handler
        // that shows another box or installs a new handler does not block on the mutex.
        handler = Handler();
    }
    return handler(text, type, buttons);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(handlerMutex);
    MessageBoxHandler previous = std::move(Handler());
    Handler() = handler ? std::move(handler) : MessageBoxHandler(PrintAndAnswer);
    return previous;
}

}  // namespace cobaltern
