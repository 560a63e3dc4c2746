/*
 * Turns the update server's comma text answer into an UpdateAnswer and holds the rules applied to
 * it afterwards: building the check address, deciding whether an update is offered, refusing a
 * download whose address or checksum is unfit, and naming the stored installer. ParseUpdateAnswer
 * runs first; RequireStatus, UpdateOffered and DownloadRefusal then read its fields, and
 * InstallerFileName uses Version and Setup once a download is accepted. A bad server address and a
 * missing status are raised as Error, while DownloadRefusal returns its reason as text for the
 * caller to show.
 */
#include "core/updates/UpdateAnswer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "core/i18n/Translation.h"
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/platform/Text.h"
#include "core/settings/ValueText.h"

namespace cobaltern {

namespace {

constexpr const char* DefaultUpdateServer = "https://updates.cobaltern.invalid";

// A rejected text gives an empty optional instead of an exception, so a malformed Status or
// AnnouncementID is left for RequireStatus or the announcement check to judge.
std::optional<int32_t> Integer(const std::string& text)
{
    try {
        return TextToInt(text);
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

// Holds for an empty text too, since all_of is true over no characters; DownloadRefusal checks the
// length of 64 on its own.
bool IsHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::string FormatText(std::string pattern, std::initializer_list<std::string> values)
{
    size_t from = 0;
    for (const std::string& value : values) {
        // Searching on from the end of the inserted value keeps a "%s" inside a value from being
        // replaced: "a %s b %s" with {"%s", "x"} gives "a %s b x". Surplus values are dropped, and
        // surplus "%s" stay as they are.
        const size_t at = pattern.find("%s", from);
        if (at == std::string::npos) break;
        pattern.replace(at, 2, value);
        from = at + value.size();
    }
    return pattern;
}

UpdateAnswer ParseUpdateAnswer(const std::string& text)
{
    // The first item of a name counts.
    std::map<std::string, std::string> items;
    // emplace leaves an existing key untouched, which is how the earlier item wins; an item
    // without '=' is dropped.
    for (const std::string& item : ParseCommaText(text)) {
        // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives name "A" and
        // value "b=c"; "A=" gives an empty value.
        const size_t eq = item.find('=');
        if (eq != std::string::npos) items.emplace(item.substr(0, eq), item.substr(eq + 1));
    }
    auto value = [&](const char* name) {
        auto found = items.find(name);
        return found == items.end() ? std::string() : found->second;
    };
    UpdateAnswer answer;
    answer.Text = text;
    // A present but non-integer Status still ends as an empty optional through Integer.
    if (items.count("Status")) answer.Status = Integer(value("Status"));
    answer.Version = value("Version");
    answer.Priority = value("Priority");
    if (answer.Priority.empty()) answer.Priority = "normal";
    answer.Setup = value("Setup");
    answer.Sha256 = value("SHA256");
    answer.Announcement = value("Announcement");
    if (items.count("AnnouncementID")) answer.AnnouncementID = Integer(value("AnnouncementID"));
    answer.AnnouncementLinkText = value("AnnouncementLinkText");
    answer.AnnouncementLinkURL = value("AnnouncementLinkURL");
    return answer;
}

bool IsHttpsAddress(const std::string& address)
{
    return address.size() > 8 && AsciiLower(address.substr(0, 8)) == "https://";
}

std::string UpdateServerAddress()
{
    const char* given = std::getenv("COBALTERN_UPDATE_URL");
    // An empty COBALTERN_UPDATE_URL counts as unset.
    std::string address = given && *given ? given : DefaultUpdateServer;
    while (!address.empty() && address.back() == '/') address.pop_back();
    if (!IsHttpsAddress(address))
        throw Error(FormatText(Tr("The update server's address must begin with https:// (%s)."), {address}));
    return address;
}

std::string CheckAddress(const std::string& server, const std::string& version, int32_t lastAnnouncementRead)
{
    std::string check;
    // Only spaces are escaped; every other character of the version goes into the path unchanged.
    for (char c : version) check += c == ' ' ? std::string("%20") : std::string(1, c);
    // The announcement number is sent as unsigned 32-bit, so -1 would appear as 4294967295.
    return server + "/index.php/check=" + check + "/announcement=" +
           std::to_string(static_cast<uint32_t>(lastAnnouncementRead)) + "/download.txt";
}

void RequireStatus(const UpdateAnswer& answer)
{
    if (!answer.Status)
        throw Error(Tr("Update check failed!") + " [Debug: " + answer.Text + "] [" + answer.Text + "]");
}

bool UpdateOffered(const UpdateAnswer& answer, bool manual)
{
    // Comparing the optional with 1 is false when it is empty.
    return answer.Status == 1 && (answer.Priority != "low" || manual);
}

std::string DownloadRefusal(const UpdateAnswer& answer)
{
    // The checks run in order and the first failure gives the reason, worded to end the sentence
    // of UpdateTexts::NoDownload.
    if (answer.Setup.empty()) return Tr("the update server gave no address to download it from.");
    if (!IsHttpsAddress(answer.Setup))
        return FormatText(Tr("its address is not an https:// address, so the download could be altered on its way (%s)."),
                      {answer.Setup});
    if (answer.Sha256.empty())
        return Tr("the update server gave no SHA-256 checksum, so the downloaded file could not be checked.");
    // Either letter case passes here; Download lowercases the checksum before comparing.
    if (answer.Sha256.size() != 64 || !IsHex(answer.Sha256))
        return Tr("the SHA-256 checksum the update server gave is not 64 hexadecimal digits.");
    return {};
}

std::string InstallerFileName(const UpdateAnswer& answer)
{
    // The version is cut to 200 characters, and '/', control characters and DEL become '_', so it
    // stays one path component.
    std::string version = answer.Version.substr(0, 200);
    for (char& c : version)
        if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    // The extension of the address's last path segment, query and fragment left out.
    std::string path = answer.Setup.substr(0, answer.Setup.find_first_of("?#"));
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) path = path.substr(scheme + 3);
    const size_t slash = path.find('/');
    const std::string name = slash == std::string::npos ? std::string() : path.substr(path.rfind('/') + 1);
    std::string extension;
    const size_t dot = name.rfind('.');
    // dot > 0 leaves ".exe" alone as a name without extension; the kept extension has 1 to 15
    // letters or digits after the dot, so "a.tar.gz" gives ".gz" and "a.e-x" gives none.
    if (dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        const bool plain = extension.size() > 1 && extension.size() <= 16 &&
                           std::all_of(extension.begin() + 1, extension.end(),
                                       [](unsigned char c) { return std::isalnum(c) != 0; });
        if (!plain) extension.clear();
    }
    return "Cobaltern_Updater_" + version + extension;
}

}  // namespace cobaltern
