#pragma once
#include "core/platform/Dispatcher.h"

namespace cobaltern {

// Runs functions on the Qt main thread through queued invocations.
class QtDispatcher final : public Dispatcher {
public:
    void Post(std::function<void()> fn) override;
    void Call(std::function<void()> fn) override;
};

// Shows the message-box seam's boxes as QMessageBox on the main thread.
void InstallQtMessageBoxHandler();

}  // namespace cobaltern
