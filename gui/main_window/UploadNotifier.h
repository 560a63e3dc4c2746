#pragma once
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cobaltern {

// Tells the desktop that an upload has ended, through the freedesktop notification service on
// the session bus; its action "Copy all links" puts the upload's links on the clipboard. Without
// a service nothing is shown and nothing fails.
class UploadNotifier : public QObject {
    Q_OBJECT
public:
    explicit UploadNotifier(QObject* parent = nullptr);

    // Sends a notification; with links it offers to copy them (one per line).
    void Notify(const std::string& summary, const std::string& body, std::vector<std::string> links);

    // The key of the copy action, as the service reports it back.
    static constexpr const char* CopyAction = "copy-links";

private Q_SLOTS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    // The links of each notification still shown, by the id the service gave it.
    std::map<uint, std::string> links_;
};

}  // namespace cobaltern
