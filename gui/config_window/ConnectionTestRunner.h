#pragma once
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "gui/platform/QtDispatcher.h"

class QTimer;
class QWidget;

namespace cobaltern {

class ConnectionCheck;
enum class ConnectResult;
class ConnectionLogDialog;
class ServerRecord;
struct ConnectionTestPlaces;

// The "Test" button's connection test: runs the check on its thread, shows its log live in the
// "Log" window, and reports the result on the main thread.
class ConnectionTestRunner : public QObject {
    Q_OBJECT
public:
    // owner: the log window's parent.
    explicit ConnectionTestRunner(QWidget* owner);
    ~ConnectionTestRunner() override;

    // finished: the result and an error text (empty for none), once the log shows the test's
    // last line; the log window stays open until CloseLog.
    void Start(std::unique_ptr<ServerRecord> record, const ConnectionTestPlaces& places,
               std::function<void(ConnectResult result, const std::string& error)> finished);
    // Ends a running test without a report, and closes its log.
    void Stop();
    void CloseLog();
    // Still runs (its report not yet given).
    bool Running() const { return test_ != nullptr; }
    ConnectionLogDialog* Log() const { return log_.get(); }

private:
    void CopyLog();
    void Finish(ConnectResult result, const std::string& error);

    QWidget* owner_;
    QtDispatcher dispatcher_;
    // Declared after the dispatcher it reports through, so its thread ends first.
    std::unique_ptr<ConnectionCheck> test_;
    std::unique_ptr<ConnectionLogDialog> log_;
    QTimer* logTimer_;
    std::function<void(ConnectResult, const std::string&)> finished_;
};

}  // namespace cobaltern
