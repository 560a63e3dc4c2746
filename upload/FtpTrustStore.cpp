/*
 * Keeps a text file of trusted host and certificate fingerprint pairs, one "host fingerprint" per
 * line, and answers whether a pair is in it. IsTrusted reads the whole file on every call, and an
 * unreadable or absent file trusts nothing; Add appends a pair not yet trusted and rewrites the
 * file atomically with mode 0600.
 */
#include "upload/FtpTrustStore.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"

#include <cctype>
#include <sstream>

namespace cobaltern {

namespace {

// Fingerprints compare without colons and case: users paste them in every form.
std::string NormalFingerprint(const std::string& fp)
{
    // Only hex digits are kept, uppercased, so "ab:CD:01" becomes "ABCD01".
    std::string out;
    for (char c : fp)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool FtpTrustStore::IsTrusted(const std::string& host, const std::string& fingerprint) const
{
    std::string data;
    try {
        data = ReadWholeFile(path_);
    } catch (const Error&) {
        return false;
    }
    std::istringstream in(data);
    std::string line;
    std::string want = NormalFingerprint(fingerprint);
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        // A line without a space holds no pair and is skipped.
        if (space == std::string::npos) continue;
        if (line.substr(0, space) == host && NormalFingerprint(line.substr(space + 1)) == want) return true;
    }
    return false;
}

void FtpTrustStore::Add(const std::string& host, const std::string& fingerprint)
{
    if (IsTrusted(host, fingerprint)) return;
    std::string data;
    try {
        data = ReadWholeFile(path_);
    } catch (const Error&) {
    }
    // Ends the last old line first, so the new pair starts a line of its own.
    if (!data.empty() && data.back() != '\n') data += '\n';
    data += host + " " + fingerprint + "\n";
    WriteFileAtomic(path_, data, 0600, true);
}

}  // namespace cobaltern
