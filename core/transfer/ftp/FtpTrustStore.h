#pragma once
#include <string>

namespace cobaltern {

// The SHA-256 fingerprints of certificates the user chose to trust despite a failed verification,
// one "host fingerprint" line each, in a file written atomically with mode 0600.
class FtpTrustStore {
public:
    explicit FtpTrustStore(std::string path) : path_(std::move(path)) {}
    bool IsTrusted(const std::string& host, const std::string& fingerprint) const;
    // The fingerprint trusted for the host, or empty.
    std::string TrustedFingerprint(const std::string& host) const;
    // Trusts the fingerprint for the host in place of any other.
    void Add(const std::string& host, const std::string& fingerprint);

private:
    std::string path_;
};

}  // namespace cobaltern
