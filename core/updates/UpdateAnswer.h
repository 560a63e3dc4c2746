#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/i18n/Translation.h"

// The update server's answer and the rules the check and the download follow, for the window
// program and the command line alike.
namespace cobaltern {

// The update server's answer to a check: comma text of name=value items.
struct UpdateAnswer {
    std::string Text;                       // the answer as it came
    std::optional<int32_t> Status;          // none when "Status" is missing or not an integer
    std::string Version;
    std::string Priority;                   // "normal" when missing or empty
    std::string Setup;                      // the installer's address
    std::string Sha256;                     // the installer's SHA-256 as the answer gives it
    std::string Announcement;
    std::optional<int32_t> AnnouncementID;  // none when missing or not an integer
    std::string AnnouncementLinkText;
    std::string AnnouncementLinkURL;
};

// Reads an answer: items are separated by commas, blanks and line breaks outside double quotes;
// the first item of a name counts; items with other names are ignored.
UpdateAnswer ParseUpdateAnswer(const std::string& text);

// The update server's address: COBALTERN_UPDATE_URL when set, else the product's own, without a
// trailing "/". Raises Error for an address that is not https://.
std::string UpdateServerAddress();
// The check request's address: the server address followed by
// "/index.php/check=VERSION/announcement=N/download.txt", every space of the version as "%20".
std::string CheckAddress(const std::string& server, const std::string& version, int32_t lastAnnouncementRead);

// Raises the check's failure, which shows the whole answer, when "Status" is not an integer.
void RequireStatus(const UpdateAnswer& answer);
// An update is offered when Status is 1, unless an automatic check found a "low" priority one.
bool UpdateOffered(const UpdateAnswer& answer, bool manual);
// Why the offered installer cannot be downloaded safely (no https:// address, no valid SHA-256);
// empty when it can.
std::string DownloadRefusal(const UpdateAnswer& answer);
// Whether the address is an https:// one (any letter case in the scheme).
bool IsHttpsAddress(const std::string& address);
// "Cobaltern_Updater_" + the version + the extension of the Setup address's file name; characters
// that do not belong in a file name ("/" above all) become "_".
std::string InstallerFileName(const UpdateAnswer& answer);

// The texts of the check that the user sees.
namespace UpdateTexts {
inline constexpr const char* NewVersion =
    TrNoop("A new version of Cobaltern is available! For details please visit our website.\r\n\r\nVersion: %s\r\nPriority: "
    "%s\r\n\r\nDo you want to download and install this update now?");
inline constexpr const char* NoDownload =
    TrNoop("A new version of Cobaltern is available! For details please visit our website.\r\n\r\nVersion: %s\r\nPriority: "
    "%s\r\n\r\nIt cannot be downloaded here: %s");
inline constexpr const char* StartsAtClose = TrNoop("The update will be started as soon as you close Cobaltern.");
inline constexpr const char* NoUpdates = TrNoop("No updates found - latest version is %s");
inline constexpr const char* CheckFailed =
    TrNoop("Checking for updates failed with message:\r\n\r\n%s\r\n\r\nIf this problem persists, you should temporarily "
    "disable automatic updates.");
inline constexpr const char* Aborted = TrNoop("The download was aborted.");
}  // namespace UpdateTexts

// Replaces each "%s" of the pattern, in order, by the next value.
std::string FormatText(std::string pattern, std::initializer_list<std::string> values);

}  // namespace cobaltern
