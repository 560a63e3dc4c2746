/*
 * Sends desktop notifications through an asynchronous Notify call on the session bus. It stores
 * each notification's joined links under the id from the reply, once the reply arrives. The
 * constructor subscribes to the service's ActionInvoked and NotificationClosed signals. The first
 * copies the stored links when the copy action is chosen; the second drops them.
 */
#include "gui/main_window/UploadNotifier.h"

#include "gui/platform/Clipboard.h"
#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace cobaltern {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

UploadNotifier::UploadNotifier(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The signals arrive for every notification of the service, including ids this object never
    // stored; the lookup in links_ filters those out.
    bus.connect(Service, ObjectPath, Interface, QStringLiteral("ActionInvoked"), this,
                SLOT(ActionInvoked(uint, QString)));
    bus.connect(Service, ObjectPath, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
}

void UploadNotifier::Notify(const std::string& summary, const std::string& body, std::vector<std::string> links)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QStringList actions;
    std::string text;
    // Links {"a", "b"} give "a\nb"; no links give no text, and so no action.
    for (const std::string& line : links) text += (text.empty() ? "" : "\n") + line;
    // Notify takes actions as pairs of a key and a label.
    if (!text.empty()) actions << QString::fromLatin1(CopyAction) << TrQ("Copy all links");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("cobaltern"));
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, QStringLiteral("Notify"));
    // The body is markup for some services: the file names and addresses in it are only text.
    call << QStringLiteral("Cobaltern") << 0u << QStringLiteral("cobaltern") << Q(summary)
         << Q(body).toHtmlEscaped() << actions << hints << -1;
    // The asynchronous call keeps the window from waiting on the bus; each watcher is freed by
    // deleteLater once its reply has arrived.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* done) {
        QDBusPendingReply<uint> reply = *done;
        if (!reply.isError() && !text.empty()) links_[reply.value()] = text;
        done->deleteLater();
    });
}

void UploadNotifier::ActionInvoked(uint id, const QString& action)
{
    const auto found = links_.find(id);
    // Unknown ids and any action other than the copy key are ignored.
    if (found == links_.end() || action != QLatin1String(CopyAction)) return;
    CopyToClipboard(found->second);
}

// The close reason is not used; each closed notification's links are removed, so the map does not
// grow.
void UploadNotifier::NotificationClosed(uint id, uint) { links_.erase(id); }

}  // namespace cobaltern
