#include "core/transfer/ftp/FtpTrustStore.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Error.h"

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

namespace cobaltern {

namespace {

// Fingerprints compare without colons and case: users paste them in every form.
std::string NormalFingerprint(const std::string& fp)
{
    std::string out;
    for (char c : fp)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

namespace {

// The store's lines as (host, fingerprint); none when the file cannot be read.
std::vector<std::pair<std::string, std::string>> Entries(const std::string& path)
{
    std::string data;
    try {
        data = ReadWholeFile(path);
    } catch (const Error&) {
        return {};
    }
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream in(data);
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        if (space != std::string::npos) entries.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return entries;
}

}  // namespace

bool FtpTrustStore::IsTrusted(const std::string& host, const std::string& fingerprint) const
{
    const std::string want = NormalFingerprint(fingerprint);
    for (const auto& [h, fp] : Entries(path_))
        if (h == host && NormalFingerprint(fp) == want) return true;
    return false;
}

std::string FtpTrustStore::TrustedFingerprint(const std::string& host) const
{
    std::string found;
    for (const auto& [h, fp] : Entries(path_))
        if (h == host) found = fp;
    return found;
}

void FtpTrustStore::Add(const std::string& host, const std::string& fingerprint)
{
    if (IsTrusted(host, fingerprint) && NormalFingerprint(TrustedFingerprint(host)) == NormalFingerprint(fingerprint))
        return;
    // A certificate trusted in place of another replaces it: the old one must not be accepted again.
    std::string data;
    for (const auto& [h, fp] : Entries(path_))
        if (h != host) data += h + " " + fp + "\n";
    data += host + " " + fingerprint + "\n";
    WriteFileAtomic(path_, data, 0600, true);
}

}  // namespace cobaltern
