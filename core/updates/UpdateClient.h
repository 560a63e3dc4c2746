#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/updates/UpdateAnswer.h"

namespace cobaltern {

// The answer to a check request is at most this long; a longer one fails the check.
inline constexpr size_t MaxCheckAnswer = 64 * 1024;
// A download without a Content-Length may be at most this long.
inline constexpr int64_t MaxDownloadWithoutLength = int64_t(1) << 30;

// One HTTPS transfer at a time over libcurl, with the server certificate verified. Cancel from any
// thread ends a transfer in progress at once (it wakes the transfer's wait).
//
// COBALTERN_UPDATE_TEST_CA names a PEM file of certificate authorities that are trusted besides
// the system's; the test suite gives its own authority this way. Verification itself is never
// relaxed.
class UpdateClient {
public:
    UpdateClient();
    ~UpdateClient();
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    // The body of a GET of the address, at most MaxCheckAnswer bytes. Raises Error.
    std::string Fetch(const std::string& address);

    struct Progress {
        // The size the server declared (Content-Length), or -1; called once before the first bytes.
        std::function<void(int64_t size)> OnSize;
        // The bytes received so far.
        std::function<void(int64_t received)> OnReceived;
    };
    // Downloads the installer of the answer into the directory, checks its SHA-256 and stores it
    // under InstallerFileName with mode 0600; returns its path. While the bytes come they are in a
    // file without a name, so nothing partial is ever visible in the directory. Raises Error (the
    // reason of DownloadRefusal, a network failure, a body longer than declared or than
    // MaxDownloadWithoutLength, a checksum that does not match, Cancel); nothing is left behind.
    std::string Download(const UpdateAnswer& answer, const std::string& directory, const Progress& progress);

    // Any thread: the transfer in progress, and any started before Reset, fails with
    // UpdateTexts::Aborted.
    void Cancel();
    bool Cancelled() const;
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cobaltern
