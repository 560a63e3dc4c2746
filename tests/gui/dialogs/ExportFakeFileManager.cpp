// A file manager that answers org.freedesktop.FileManager1.ShowItems on the session bus by
// appending each URI to the file named by its argument, for the export's "Open target folder".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>

namespace {
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManager(QString record) : record_(std::move(record)) {}
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&)
    {
        QFile file(record_);
        if (!file.open(QIODevice::Append)) return;
        for (const QString& uri : uris) file.write((uri + QLatin1Char('\n')).toUtf8());
    }

private:
    QString record_;
};
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    FileManager manager(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return 1;
    return app.exec();
}

#include "ExportFakeFileManager.moc"
