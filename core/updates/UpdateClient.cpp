/*
 * Performs the update check's GET and the installer download over libcurl, allowing only HTTPS
 * with the peer and host verified. Fetch and Download both go through Impl::Perform, which sets up
 * one easy handle, hands each received piece to a body callback and turns curl's result into an
 * Error; a body that returns false ends the transfer, and its caller then says why. Download
 * streams into a PartialFile while hashing it with SHA-256, checks the length and the hash, and
 * only then gives the file its name. The shared cancelled flag is read by the progress callback
 * and by the wait in CurlTransfer::Run, so Cancel works from another thread.
 */
#include "core/updates/UpdateClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/http/CurlTransfer.h"
#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/Paths.h"
#include "core/platform/Text.h"

namespace cobaltern {

namespace {

std::string ToHex(const unsigned char* bytes, size_t count)
{
    // Lowercase digits, high nibble first, so the result compares directly with AsciiLower of the
    // expected checksum; byte 0xA7 gives "a7".
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// Lets unique_ptr free the digest context on every way out of Download, thrown errors included.
struct DigestFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Trusts the authorities of COBALTERN_UPDATE_TEST_CA besides those the system store gives.
CURLcode AddTestAuthorities(CURL*, void* sslContext, void* file)
{
    // The file's authorities are loaded into the store of the SSL context curl is about to use,
    // beside those already there; a failed load makes curl end with a bad CA file error.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    return X509_STORE_load_file(store, static_cast<const char*>(file)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The installer while it is downloaded: a file without a name in the target directory (a hidden
// temporary name where the file system has no such files), removed unless it was kept.
class PartialFile {
public:
    explicit PartialFile(const std::string& directory)
    {
        // O_TMPFILE makes a file without a name in the directory; the 0600 mode stays with the
        // installer once it is named.
        fd_ = FileDescriptor(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_) return;
        // Only the errors a file system or kernel without O_TMPFILE gives lead to the fallback;
        // others, such as a missing directory or no permission, are raised at once.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(directory);
        std::string pattern = WithSlash(directory) + ".Cobaltern_Updater_XXXXXX.part";
        // The suffix length 5 covers ".part", so mkostemps fills in the six X's before it; the
        // leading dot hides the file from ordinary listings.
        fd_ = FileDescriptor(::mkostemps(pattern.data(), 5, O_CLOEXEC));
        if (!fd_) Fail(directory);
        // tempPath_ is set only for the fallback; whether it is empty tells Keep and the
        // destructor which kind of file this is.
        tempPath_ = pattern;
    }
    ~PartialFile()
    {
        // A file without a name goes away when its descriptor closes, so only the fallback file
        // needs unlinking.
        if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    int Fd() const { return fd_.Get(); }

    // Gives the complete file its name (replacing an older file of that name).
    void Keep(const std::string& path)
    {
        // The data is flushed before the file gets a name.
        if (::fdatasync(fd_.Get()) != 0) Fail(path);
        if (tempPath_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
            ::unlink(path.c_str());
            // linkat through /proc/self/fd with AT_SYMLINK_FOLLOW names the unnamed file; it does
            // not replace an existing path, hence the unlink just before.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) Fail(path);
        } else {
            // rename replaces an older file in one step; clearing tempPath_ keeps the destructor
            // from deleting the kept file.
            if (::rename(tempPath_.c_str(), path.c_str()) != 0) Fail(path);
            tempPath_.clear();
        }
    }

private:
    [[noreturn]] static void Fail(const std::string& where)
    {
        // Reads errno from the call that failed, so nothing may run between that call and Fail.
        throw Error(FormatText(Tr("The installer could not be stored in \"%s\": %s"), {where, std::strerror(errno)}));
    }

    FileDescriptor fd_;
    std::string tempPath_;
};

}  // namespace

struct UpdateClient::Impl {
    CurlTransfer transfer;
    // Atomic because Cancel and Reset may come from another thread while the transfer's callbacks
    // read it.
    std::atomic<bool> cancelled{false};
    // The PEM file from COBALTERN_UPDATE_TEST_CA; empty means the system authorities alone.
    std::string testAuthorities;

    // One transfer of the address; body gets each piece of the answer and returns false to end it.
    void Perform(const std::string& address, const std::function<bool(const char*, size_t, CURL*)>& body);

    static size_t Write(char* data, size_t size, size_t count, void* arg)
    {
        auto& t = *static_cast<Transfer*>(arg);
        // Returning 0 instead of the piece's size makes libcurl end with CURLE_WRITE_ERROR, which
        // Perform takes as the body's own stop.
        return (*t.body)(data, size * count, t.easy) ? size * count : 0;
    }
    static int Progress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A non-zero return aborts the transfer; libcurl calls this only because Perform turns
        // CURLOPT_NOPROGRESS off.
        return static_cast<Transfer*>(arg)->impl->cancelled ? 1 : 0;
    }
    // Brings the Impl, the handle and the body to the static callbacks through one pointer; it
    // lives on Perform's stack for the whole transfer.
    struct Transfer {
        Impl* impl;
        CURL* easy;
        const std::function<bool(const char*, size_t, CURL*)>* body;
    };
};

void UpdateClient::Impl::Perform(const std::string& address,
                                 const std::function<bool(const char*, size_t, CURL*)>& body)
{
    CurlEasyPtr easy = CurlTransfer::NewHandle();
    CURL* h = easy.get();
    Transfer t{this, h, &body};
    // curl writes its detailed message here; the array must outlive the transfer, which it does as
    // a local of Perform.
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    // Only HTTPS, also after a redirect: an installer must not come over a connection anyone can alter.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to HTTPS too, at most 5 of them.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 demands that the certificate's name match the host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!testAuthorities.empty()) {
        // Setting the context hook fails when libcurl's TLS library has none, so test authorities
        // raise an Error instead of being silently ignored.
        if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, AddTestAuthorities) != CURLE_OK)
            throw Error("COBALTERN_UPDATE_TEST_CA needs libcurl with OpenSSL.");
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, testAuthorities.c_str());
    }
    // An HTTP status of 400 or more fails the transfer instead of handing an error page to the
    // body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, since transfers run on a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Cobaltern/" COBALTERN_VERSION);
    // A server that takes no connection, or stops sending, ends the check instead of holding it.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // Less than 1 byte per second for 60 seconds ends with CURLE_OPERATION_TIMEDOUT, as the
    // 30-second connect limit does.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    // Run gets a predicate on the cancelled flag; an empty result, or a flag set at any time,
    // gives Aborted even if curl had finished.
    const std::optional<CURLcode> ended = transfer.Run(h, [this] { return cancelled.load(); });
    if (cancelled || !ended) throw Error(Tr(UpdateTexts::Aborted));
    const CURLcode result = *ended;
    if (result == CURLE_WRITE_ERROR) return;  // the body refused more; the caller says why
    if (result == CURLE_OPERATION_TIMEDOUT) throw Error(Tr("The update server did not answer in time."));
    // The error buffer is preferred as the more detailed text; curl's generic text serves when it
    // is empty.
    if (result != CURLE_OK) throw Error(*errorText ? errorText : curl_easy_strerror(result));
}

UpdateClient::UpdateClient() : impl_(std::make_unique<Impl>())
{
    // Read once here; a later change to the environment has no effect on this client.
    if (const char* file = std::getenv("COBALTERN_UPDATE_TEST_CA")) impl_->testAuthorities = file;
}

UpdateClient::~UpdateClient() = default;

void UpdateClient::Cancel()
{
    impl_->cancelled = true;
    // Wake ends Run's wait at once instead of waiting for the next progress callback.
    impl_->transfer.Wake();
}

bool UpdateClient::Cancelled() const { return impl_->cancelled; }

// Needed before a new transfer after Cancel, or it fails at once as Aborted; Updater::Check calls
// it.
void UpdateClient::Reset() { impl_->cancelled = false; }

std::string UpdateClient::Fetch(const std::string& address)
{
    std::string answer;
    bool tooLong = false;
    impl_->Perform(address, [&](const char* data, size_t size, CURL*) {
        // Checked before appending, so the answer never passes MaxCheckAnswer; tooLong tells apart
        // this stop from others.
        if (answer.size() + size > MaxCheckAnswer) {
            tooLong = true;
            return false;
        }
        answer.append(data, size);
        return true;
    });
    if (tooLong)
        throw Error(FormatText(Tr("The update server's answer is larger than %s KiB."),
                           {std::to_string(MaxCheckAnswer / 1024)}));
    return answer;
}

std::string UpdateClient::Download(const UpdateAnswer& answer, const std::string& directory, const Progress& progress)
{
    // Checked again here so no unfit answer is downloaded, whatever the caller checked.
    if (std::string why = DownloadRefusal(answer); !why.empty()) throw Error(why);
    PartialFile file(directory);
    std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available.");

    // -2 marks "not yet asked", kept apart from the -1 curl gives when there is no Content-Length.
    int64_t declared = -2;  // not yet known
    int64_t received = 0;
    int writeError = 0;
    bool tooLong = false;
    impl_->Perform(answer.Setup, [&](const char* data, size_t size, CURL* easy) {
        if (declared == -2) {
            curl_off_t length = -1;
            // Asked on the first piece, when the headers are in; OnSize thus runs once, before any
            // OnReceived.
            if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
            declared = length;
            if (progress.OnSize) progress.OnSize(declared);
        }
        // A declared length is itself the limit: with 1000 declared, pieces of 600 and 600 stop at
        // the second with tooLong.
        const int64_t limit = declared >= 0 ? declared : MaxDownloadWithoutLength;
        if (received + static_cast<int64_t>(size) > limit) {
            tooLong = true;
            return false;
        }
        // Loops over partial writes and retries after EINTR; a write of 0 bytes is reported as
        // ENOSPC.
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(file.Fd(), data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeError = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        // Only bytes fully written are hashed and counted, so hash, count and file agree.
        EVP_DigestUpdate(digest.get(), data, size);
        received += static_cast<int64_t>(size);
        if (progress.OnReceived) progress.OnReceived(received);
        return true;
    });
    if (writeError)
        throw Error(FormatText(Tr("The installer could not be stored in \"%s\": %s"),
                               {directory, std::strerror(writeError)}));
    if (tooLong)
        throw Error(declared >= 0 ? Tr("The server sent more than the size it declared for the installer.")
                                  : FormatText(Tr("The installer is larger than %s MiB."),
                                               {std::to_string(MaxDownloadWithoutLength >> 20)}));
    // A body shorter than declared fails here, even if the hash would match.
    if (declared >= 0 && received != declared) throw Error(Tr("The download of the installer was cut short."));

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &length);
    // Any failure up to here leaves the PartialFile's destructor to remove the bytes.
    if (ToHex(hash, length) != AsciiLower(answer.Sha256))
        throw Error(Tr("The downloaded installer does not match the SHA-256 checksum the update server gave; it was "
                       "deleted."));
    const std::string path = WithSlash(directory) + InstallerFileName(answer);
    // The file gets its name only after the length and hash checks pass.
    file.Keep(path);
    return path;
}

}  // namespace cobaltern
