// A desktop notification service on the session bus for the tests: each Notify call is appended
// to the file named by the first argument as "summary|body|action keys and names", and when the
// second argument is "invoke" the user at once "clicks" the notification's first action.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Notifications(QString record, bool invoke) : record_(std::move(record)), invoke_(invoke) {}

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        const uint id = ++lastId_;
        QFile file(record_);
        if (file.open(QIODevice::Append))
            file.write((summary + QLatin1Char('|') + body + QLatin1Char('|') + actions.join(QLatin1Char(',')) +
                        QLatin1Char('\n'))
                           .toUtf8());
        // After the reply, as a click would come.
        if (invoke_ && !actions.isEmpty())
            QTimer::singleShot(0, this, [this, id, key = actions.first()] { Q_EMIT ActionInvoked(id, key); });
        return id;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);

private:
    QString record_;
    bool invoke_;
    uint lastId_ = 40;
};
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Notifications service(QString::fromLocal8Bit(argv[1]), argc > 2 && QByteArray(argv[2]) == "invoke");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    return app.exec();
}

#include "FakeNotificationServer.moc"
