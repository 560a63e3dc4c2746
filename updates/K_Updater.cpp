/*
 * Checks an update server for a newer version and an announcement, and downloads and verifies the
 * offered installer. The free functions parse the server's comma text into an UpdateAnswer and
 * decide what may be offered and downloaded. UpdateClient runs one libcurl transfer at a time
 * through a multi handle, so that Cancel from another thread can wake its wait. Download streams
 * the body into a PartialFile while hashing it, and names the file only after size and SHA-256
 * match. TUpdater runs RunSteps on its own thread and reaches the user only through the
 * dispatcher: Post for handlers and Ask for answers, both guarded by the shared AnswerChannel.
 */
#include "updates/K_Updater.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "catalogue/Common.h"
#include "catalogue/K_CFG.h"
#include "catalogue/ValueText.h"
#include "locale/Translation.h"
#include "platform/AnswerChannel.h"
#include "platform/Dispatcher.h"
#include "platform/Error.h"
#include "platform/FileDescriptor.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace cobaltern {

namespace {

// Used when COBALTERN_UPDATE_URL is unset or empty.
constexpr const char* DefaultUpdateServer = "https://updates.cobaltern.invalid";

// Priority words a server is known to send, for the catalogue: the question shows them translated.
[[maybe_unused]] constexpr const char* PriorityWords[] = {TrNoop("normal"), TrNoop("low"), TrNoop("high")};

// Replaces each "%s" of the pattern, in order, by the next value.
std::string Format(std::string pattern, std::initializer_list<std::string> values)
{
    // The search resumes after the inserted value, so a value that itself contains "%s" is never
    // replaced again: "a%sb%s" with {"%s","x"} gives "a%sbx". Values without a place are dropped,
    // and places without a value stay.
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = pattern.find("%s", from);
        if (at == std::string::npos) break;
        pattern.replace(at, 2, value);
        from = at + value.size();
    }
    return pattern;
}

// A text TextToInt rejects with ConvertError becomes an empty optional instead of an exception.
std::optional<int32_t> Integer(const std::string& text)
{
    try {
        return TextToInt(text);
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

bool IsHex(const std::string& text)
{
    // Empty text counts as hex, so callers check the length first. The cast to unsigned char keeps
    // isxdigit defined for bytes above 127.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string ToHex(const unsigned char* bytes, size_t count)
{
    // Two lowercase digits per byte, high half first: 0xA5 gives "a5". Lowercase matches the
    // AsciiLower form of the expected checksum.
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

void InitCurlOnce()
{
    // curl_global_init must not race with another thread's first use; the updater is made on the
    // main thread before any of its transfers.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The result is kept in a static, so a failed global init throws again on every later
    // construction.
    if (code != CURLE_OK) throw Error(curl_easy_strerror(code));
}

// CURL and CURLM are the same type to the compiler, so each has a deleter of its own.
struct EasyFree {
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct MultiFree {
    void operator()(CURLM* p) const { curl_multi_cleanup(p); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Trusts the authorities of COBALTERN_UPDATE_TEST_CA besides those the system store gives.
CURLcode AddTestAuthorities(CURL*, void* sslContext, void* file)
{
    // Adds the file's authorities to the store the system already filled; a file that cannot be
    // loaded fails the transfer with CURLE_SSL_CACERT_BADFILE.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    return X509_STORE_load_file(store, static_cast<const char*>(file)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The installer while it is downloaded: a file without a name in the target directory (a hidden
// temporary name where the file system has no such files), removed unless it was kept.
class PartialFile {
public:
    explicit PartialFile(const std::string& directory)
    {
        // O_TMPFILE makes a file in the directory that has no name and disappears when the
        // descriptor closes.
        fd_ = FileDescriptor(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_) return;
        // These errors mean the kernel or file system lacks O_TMPFILE, so a named temporary file
        // is used instead; any other error fails at once. The suffix length 5 keeps ".part" after
        // the six replaced X's.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(directory);
        std::string pattern = WithSlash(directory) + ".Cobaltern_Updater_XXXXXX.part";
        fd_ = FileDescriptor(::mkostemps(pattern.data(), 5, O_CLOEXEC));
        if (!fd_) Fail(directory);
        // A non-empty tempPath_ marks the fallback; only that case needs an unlink in the
        // destructor.
        tempPath_ = pattern;
    }
    ~PartialFile()
    {
        if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    int Fd() const { return fd_.Get(); }

    // Gives the complete file its name (replacing an older file of that name).
    void Keep(const std::string& path)
    {
        // The data is flushed before the file gets its final name.
        if (::fdatasync(fd_.Get()) != 0) Fail(path);
        if (tempPath_.empty()) {
            // Linking the descriptor's /proc entry with AT_SYMLINK_FOLLOW gives the unnamed file a
            // name. linkat does not replace an existing path, so the old file is unlinked first,
            // its result ignored.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
            ::unlink(path.c_str());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) Fail(path);
        } else {
            // rename replaces an existing file of that name; clearing tempPath_ keeps the
            // destructor from deleting the file just kept.
            if (::rename(tempPath_.c_str(), path.c_str()) != 0) Fail(path);
            tempPath_.clear();
        }
    }

private:
    [[noreturn]] static void Fail(const std::string& where)
    {
        // errno is read here, straight after the failing call.
        throw Error(Format(Tr("The installer could not be stored in \"%s\": %s"), {where, std::strerror(errno)}));
    }

    FileDescriptor fd_;
    std::string tempPath_;
};

}  // namespace

// --- the answer and the rules ---

UpdateAnswer ParseUpdateAnswer(const std::string& text)
{
    // The first item of a name counts.
    std::map<std::string, std::string> items;
    // ParseCommaText splits the items. An item is cut at its first '=', so "a=b=c" gives value
    // "b=c". Items without '=' are dropped, and emplace keeps the first of a repeated name:
    // "Status=1,Status=2" gives 1.
    for (const std::string& item : ParseCommaText(text)) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) items.emplace(item.substr(0, eq), item.substr(eq + 1));
    }
    auto value = [&](const char* name) {
        auto found = items.find(name);
        return found == items.end() ? std::string() : found->second;
    };
    UpdateAnswer answer;
    answer.Text = text;
    // Status stays empty when missing; when present, a non-integer also leaves it empty.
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
    std::string address = given && *given ? given : DefaultUpdateServer;
    while (!address.empty() && address.back() == '/') address.pop_back();
    if (!IsHttpsAddress(address))
        throw Error(Format(Tr("The update server's address must begin with https:// (%s)."), {address}));
    return address;
}

std::string CheckAddress(const std::string& server, const std::string& version, int32_t lastAnnouncementRead)
{
    std::string check;
    // Only spaces are encoded: "1.2 beta" becomes "1.2%20beta".
    for (char c : version) check += c == ' ' ? std::string("%20") : std::string(1, c);
    // A negative id is sent as its unsigned value: -1 becomes 4294967295.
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
    // An empty Status never equals 1. A "low" priority is offered only to a manual check.
    return answer.Status == 1 && (answer.Priority != "low" || manual);
}

std::string DownloadRefusal(const UpdateAnswer& answer)
{
    // The first failing rule is the reason given: a missing address, then a non-https one, then a
    // missing checksum, then a malformed one.
    if (answer.Setup.empty()) return Tr("the update server gave no address to download it from.");
    if (!IsHttpsAddress(answer.Setup))
        return Format(Tr("its address is not an https:// address, so the download could be altered on its way (%s)."),
                      {answer.Setup});
    if (answer.Sha256.empty())
        return Tr("the update server gave no SHA-256 checksum, so the downloaded file could not be checked.");
    // Either letter case passes; Download lowercases the value before comparing.
    if (answer.Sha256.size() != 64 || !IsHex(answer.Sha256))
        return Tr("the SHA-256 checksum the update server gave is not 64 hexadecimal digits.");
    return {};
}

std::string InstallerFileName(const UpdateAnswer& answer)
{
    // The version is cut to 200 characters, and '/', control characters and DEL become '_', so
    // "1/2" becomes "1_2".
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
    // A leading dot (".profile") is not an extension. Only the last part counts (".tar.gz" gives
    // ".gz"), and it must be 1 to 15 letters or digits, else none: version "2.0" with setup.exe
    // gives "Cobaltern_Updater_2.0.exe".
    if (dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        const bool plain = extension.size() > 1 && extension.size() <= 16 &&
                           std::all_of(extension.begin() + 1, extension.end(),
                                       [](unsigned char c) { return std::isalnum(c) != 0; });
        if (!plain) extension.clear();
    }
    return "Cobaltern_Updater_" + version + extension;
}

// --- the client ---

struct UpdateClient::Impl {
    // One multi handle serves every transfer; a failed init is reported by Perform.
    std::unique_ptr<CURLM, MultiFree> multi{curl_multi_init()};
    // Written by Cancel on any thread, read by the transfer loop and by Progress.
    std::atomic<bool> cancelled{false};
    std::string testAuthorities;

    // One transfer of the address; body gets each piece of the answer and returns false to end it.
    void Perform(const std::string& address, const std::function<bool(const char*, size_t, CURL*)>& body);

    static size_t Write(char* data, size_t size, size_t count, void* arg)
    {
        auto& t = *static_cast<Transfer*>(arg);
        // Returning fewer bytes than given makes libcurl end the transfer with CURLE_WRITE_ERROR,
        // which Perform leaves for the caller to explain.
        return (*t.body)(data, size * count, t.easy) ? size * count : 0;
    }
    static int Progress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A non-zero return aborts the transfer, so a cancel is seen even while data keeps
        // arriving.
        return static_cast<Transfer*>(arg)->impl->cancelled ? 1 : 0;
    }
    struct Transfer {
        Impl* impl;
        CURL* easy;
        const std::function<bool(const char*, size_t, CURL*)>* body;
    };
};

void UpdateClient::Impl::Perform(const std::string& address,
                                 const std::function<bool(const char*, size_t, CURL*)>& body)
{
    if (!multi) throw Error("The HTTP client could not be created.");
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) throw Error("The HTTP client could not be created.");
    CURL* h = easy.get();
    // t stays on this stack for the whole transfer; both callbacks get its address.
    Transfer t{this, h, &body};
    // libcurl writes its detailed message here on failure; if it stays empty, curl_easy_strerror
    // is used.
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    // Only HTTPS, also after a redirect: an installer must not come over a connection anyone can alter.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!testAuthorities.empty()) {
        // The setopt fails when the TLS backend offers no context callback, so test authorities
        // cannot be added.
        if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, AddTestAuthorities) != CURLE_OK)
            throw Error("COBALTERN_UPDATE_TEST_CA needs libcurl with OpenSSL.");
        // The pointer is into the Impl's own string, which the transfer does not change.
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, testAuthorities.c_str());
    }
    // An HTTP error status fails the transfer instead of delivering the error page as the answer.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for timeouts, which the worker thread needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Cobaltern/" COBALTERN_VERSION);
    // A server that takes no connection, or stops sending, ends the check instead of holding it.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // Under 1 byte per second for 60 seconds ends the transfer as timed out.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Without this, the transfer-info callback, and with it Progress, would never be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    if (CURLMcode mc = curl_multi_add_handle(multi.get(), h); mc != CURLM_OK) throw Error(curl_multi_strerror(mc));
    // Removing the handle ends its transfer and closes an unfinished connection.
    struct Detach {
        CURLM* m;
        CURL* e;
        // Declared after easy, detach is destroyed first, so the handle leaves the multi before
        // curl_easy_cleanup, also when an exception leaves.
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi.get(), h};

    CURLcode result = CURLE_OK;
    bool done = false;
    // Each round drives the transfer, reads finished messages, and polls for up to a second.
    while (!done && !cancelled) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK)
            throw Error(curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            // Only the completion of this transfer's own handle ends the loop.
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        // Cancel wakes this wait.
        if (CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr); mc != CURLM_OK)
            throw Error(curl_multi_strerror(mc));
    }
    // Checked after the loop, so a cancel wins even over a transfer that completed.
    if (cancelled) throw Error(Tr(UpdateTexts::Aborted));
    if (result == CURLE_WRITE_ERROR) return;  // the body refused more; the caller says why
    if (result == CURLE_OPERATION_TIMEDOUT) throw Error(Tr("The update server did not answer in time."));
    if (result != CURLE_OK) throw Error(*errorText ? errorText : curl_easy_strerror(result));
}

UpdateClient::UpdateClient() : impl_(std::make_unique<Impl>())
{
    InitCurlOnce();
    // The environment is read once, when the client is made.
    if (const char* file = std::getenv("COBALTERN_UPDATE_TEST_CA")) impl_->testAuthorities = file;
}

UpdateClient::~UpdateClient() = default;

void UpdateClient::Cancel()
{
    impl_->cancelled = true;
    // curl_multi_wakeup makes a waiting curl_multi_poll return at once, so the loop sees the flag
    // without the second's wait.
    curl_multi_wakeup(impl_->multi.get());
}

bool UpdateClient::Cancelled() const { return impl_->cancelled; }

// Only clears the flag; a Cancel after Reset hits the next transfer.
void UpdateClient::Reset() { impl_->cancelled = false; }

std::string UpdateClient::Fetch(const std::string& address)
{
    std::string answer;
    bool tooLong = false;
    impl_->Perform(address, [&](const char* data, size_t size, CURL*) {
        // Exactly MaxCheckAnswer bytes pass; a chunk that would pass 65536 bytes in all ends the
        // transfer.
        if (answer.size() + size > MaxCheckAnswer) {
            tooLong = true;
            return false;
        }
        answer.append(data, size);
        return true;
    });
    if (tooLong)
        throw Error(Format(Tr("The update server's answer is larger than %s KiB."),
                           {std::to_string(MaxCheckAnswer / 1024)}));
    return answer;
}

std::string UpdateClient::Download(const UpdateAnswer& answer, const std::string& directory, const Progress& progress)
{
    // A refused answer throws before any file is made.
    if (std::string why = DownloadRefusal(answer); !why.empty()) throw Error(why);
    PartialFile file(directory);
    std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available.");

    // -2 marks "not asked yet", apart from libcurl's -1 for an unknown length.
    int64_t declared = -2;  // not yet known
    int64_t received = 0;
    int writeError = 0;
    bool tooLong = false;
    impl_->Perform(answer.Setup, [&](const char* data, size_t size, CURL* easy) {
        if (declared == -2) {
            curl_off_t length = -1;
            // Asked at the first chunk, when the headers are in; a failing query counts as
            // unknown.
            if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
            declared = length;
            if (progress.OnSize) progress.OnSize(declared);
        }
        // A declared length caps the body exactly; without one, the cap is 1 GiB.
        const int64_t limit = declared >= 0 ? declared : MaxDownloadWithoutLength;
        if (received + static_cast<int64_t>(size) > limit) {
            tooLong = true;
            return false;
        }
        // Partial writes are resumed and EINTR retried; a zero-byte write is reported as ENOSPC.
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(file.Fd(), data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeError = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        // Only bytes already written reach the hash.
        EVP_DigestUpdate(digest.get(), data, size);
        received += static_cast<int64_t>(size);
        if (progress.OnReceived) progress.OnReceived(received);
        return true;
    });
    if (writeError)
        throw Error(Format(Tr("The installer could not be stored in \"%s\": %s"), {directory, std::strerror(writeError)}));
    if (tooLong)
        throw Error(declared >= 0 ? Tr("The server sent more than the size it declared for the installer.")
                                  : Format(Tr("The installer is larger than %s MiB."),
                                           {std::to_string(MaxDownloadWithoutLength >> 20)}));
    // Without a declared length there is nothing to compare, so only the checksum can catch a
    // short body.
    if (declared >= 0 && received != declared) throw Error(Tr("The download of the installer was cut short."));

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &length);
    // Any throw up to here leaves the file unnamed, and PartialFile's destructor discards it.
    if (ToHex(hash, length) != AsciiLower(answer.Sha256))
        throw Error(Tr("The downloaded installer does not match the SHA-256 checksum the update server gave; it was "
                       "deleted."));
    const std::string path = WithSlash(directory) + InstallerFileName(answer);
    file.Keep(path);
    return path;
}

// --- the updater ---

TUpdater::TUpdater(Dispatcher& mainThread, TCfg& settings)
    : Version(TCfg::VersionText()), mainThread_(mainThread), cfg_(settings),
      channel_(std::make_shared<AnswerChannel>())
{
}

TUpdater::~TUpdater()
{
    // Abort cancels a transfer in progress; closing the channel before the join makes calls queued
    // by Post skip themselves once the object is gone.
    Abort();
    channel_->Close();
    if (thread_.joinable()) thread_.join();
}

bool TUpdater::Check(bool manual, bool skipAnnouncements)
{
    // checkDone_ is set by the first start, so automatic checks run once per object, while manual
    // ones may repeat.
    if (checkDone_ && !manual) return false;
    if (running_) return false;
    checkDone_ = true;
    // The previous thread has ended its work but must be joined, since assigning to a joinable
    // std::thread terminates the program.
    if (thread_.joinable()) thread_.join();
    // The abort flags of an earlier check must not stop this one.
    aborted_ = false;
    client_.Reset();
    // Set before the thread starts; only Run's final Post clears it, on the main thread.
    running_ = true;
    thread_ = std::thread([this, manual, skipAnnouncements] { Run(manual, skipAnnouncements); });
    return true;
}

void TUpdater::Abort()
{
    aborted_ = true;
    client_.Cancel();
}

bool TUpdater::Running() const { return running_; }

int TUpdater::Ask(std::function<int()> call, int closedAnswer)
{
    return AnswerChannel::Ask(mainThread_, channel_, std::move(call), closedAnswer);
}

void TUpdater::Post(std::function<void()> call)
{
    // The updater may be gone when the call comes up; the closed channel says so.
    mainThread_.Post([channel = channel_, call = std::move(call)] {
        // The lambda holds its own copy of the channel, so the test stays valid after the updater
        // is freed.
        if (channel->IsOpen()) call();
    });
}

int TUpdater::Box(const std::string& text, int type, int buttons)
{
    // If the channel is closed, the box's cautious answer stands in for the user's.
    return Ask([text, type, buttons] { return ShowMessageBox(text, type, buttons); }, CautiousAnswer(buttons));
}

void TUpdater::Run(bool manual, bool skipAnnouncements)
{
    // Every failure, including an abort, ends in one error box.
    try {
        RunSteps(manual, skipAnnouncements);
    } catch (const std::exception& e) {
        Box(Format(Tr(UpdateTexts::CheckFailed), {e.what()}), mb::ErrorBox, mb::Ok);
    }
    // Posted after any final box, so OnFinished comes last.
    Post([this] {
        running_ = false;
        if (OnFinished) OnFinished();
    });
}

void TUpdater::RunSteps(bool manual, bool skipAnnouncements)
{
    const std::string address =
        CheckAddress(UpdateServerAddress(), Version, cfg_.IntSetting("LastAnnouncementRead"));
    const UpdateAnswer answer = ParseUpdateAnswer(client_.Fetch(address));

    // The announcement comes before the Status test, so it is shown even when the status is
    // invalid.
    if (!skipAnnouncements && !answer.Announcement.empty() && answer.AnnouncementID) {
        const int32_t id = *answer.AnnouncementID;
        Ask(
            [this, &answer, id] {
                // The id is stored and saved only when the handler reports the box ticked;
                // otherwise the same announcement comes again.
                if (!ShowAnnouncement || !ShowAnnouncement(answer)) return 0;
                cfg_.SetSetting("LastAnnouncementRead", id);
                cfg_.SaveConfig();
                return 1;
            },
            0);
    }

    RequireStatus(answer);
    if (!UpdateOffered(answer, manual)) {
        if (manual) Box(Format(Tr(UpdateTexts::NoUpdates), {answer.Version}), mb::Information, mb::Ok);
        return;
    }
    const std::string priority = Tr(answer.Priority.c_str());
    // A download that cannot be done safely ends in a warning with the reason, without asking.
    if (std::string why = DownloadRefusal(answer); !why.empty()) {
        Box(Format(Tr(UpdateTexts::NoDownload), {answer.Version, priority, why}), mb::Warning, mb::Ok);
        return;
    }
    // Any answer but Yes, including the cautious closed answer, ends the check.
    if (Box(Format(Tr(UpdateTexts::NewVersion), {answer.Version, priority}), mb::Confirmation, mb::Yes | mb::No) !=
        mb::IdYes)
        return;
    Downloading(answer);
}

void TUpdater::Downloading(const UpdateAnswer& answer)
{
    std::string path;
    {
        Post([this] {
            if (OnDownloadStart) OnDownloadStart();
        });
        // The progress window goes as soon as the transfer ends, before any message about it.
        struct End {
            TUpdater* self;
            // End's destructor runs on success and on throw, at the end of this block, so
            // OnDownloadEnd is queued before any later message.
            ~End()
            {
                self->Post([s = self] {
                    if (s->OnDownloadEnd) s->OnDownloadEnd();
                });
            }
        } end{this};

        // At most one progress report waits on the main thread; it shows the newest count.
        auto latest = std::make_shared<std::atomic<int64_t>>(0);
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        UpdateClient::Progress progress;
        progress.OnSize = [this](int64_t size) {
            Post([this, size] {
                if (OnDownloadSize) OnDownloadSize(size);
            });
        };
        // exchange returns true while a report waits, and then only latest is updated. The posted
        // call clears waiting before reading latest, so a count that arrives later posts again.
        progress.OnReceived = [this, latest, waiting](int64_t received) {
            *latest = received;
            if (waiting->exchange(true)) return;
            Post([this, latest, waiting] {
                *waiting = false;
                if (OnDownloadProgress) OnDownloadProgress(*latest);
            });
        };
        path = client_.Download(answer, cfg_.TempDir, progress);
    }

    // An Abort that came after the last byte still wins: the installer is not kept.
    const int scheduled = Ask(
        [this, &path] {
            // Read on the main thread, so an Abort that comes after the last byte still keeps the
            // installer from being scheduled.
            if (aborted_) return 0;
            if (OnInstallerReady) OnInstallerReady(path);
            return 1;
        },
        0);
    if (!scheduled) {
        ::unlink(path.c_str());
        throw Error(Tr(UpdateTexts::Aborted));
    }
    Box(Tr(UpdateTexts::StartsAtClose), mb::Information, mb::Ok);
}

}  // namespace cobaltern
