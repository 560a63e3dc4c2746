#include "gui/config_window/ConnectionTestRunner.h"

#include "core/session/ConnectionCheck.h"
#include "core/settings/ServerRecord.h"
#include "gui/config_window/ConnectionLogDialog.h"

#include <QTimer>

namespace cobaltern {

ConnectionTestRunner::ConnectionTestRunner(QWidget* owner) : owner_(owner), logTimer_(new QTimer(this))
{
    logTimer_->setInterval(100);
    connect(logTimer_, &QTimer::timeout, this, [this] { CopyLog(); });
}

ConnectionTestRunner::~ConnectionTestRunner()
{
    // The test's thread ends before the window it reports to.
    test_.reset();
}

void ConnectionTestRunner::Start(std::unique_ptr<ServerRecord> record, const ConnectionTestPlaces& places,
                                 std::function<void(ConnectResult result, const std::string& error)> finished)
{
    finished_ = std::move(finished);
    log_ = std::make_unique<ConnectionLogDialog>(owner_);
    log_->show();
    test_ = std::make_unique<ConnectionCheck>(dispatcher_, std::move(record), places);
    // Reported from the window's own queue, once the test has let go of its handler.
    test_->OnDone = [this](ConnectResult result, const std::string& error) {
        QMetaObject::invokeMethod(this, [this, result, error] { Finish(result, error); }, Qt::QueuedConnection);
    };
    test_->Start();
    logTimer_->start();
}

void ConnectionTestRunner::Stop()
{
    test_.reset();
    log_.reset();
    logTimer_->stop();
}

void ConnectionTestRunner::CloseLog() { log_.reset(); }

void ConnectionTestRunner::CopyLog()
{
    if (test_ && log_) log_->ShowLines(test_->Lines().Snapshot());
}

void ConnectionTestRunner::Finish(ConnectResult result, const std::string& error)
{
    if (!test_) return;  // ended with the window: nobody waits for a report
    logTimer_->stop();
    CopyLog();
    test_.reset();
    finished_(result, error);
}

}  // namespace cobaltern
