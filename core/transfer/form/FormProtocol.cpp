#include "core/transfer/form/FormProtocol.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <curl/curl.h>
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/http/CurlTransfer.h"
#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/MimeTypes.h"
#include "core/platform/Text.h"
#include "core/settings/ServerRecord.h"

namespace cobaltern {

namespace {

struct PatternFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
template <class T>
using PcrePtr = std::unique_ptr<T, PatternFree>;

std::string PcreMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

struct MimeFree {
    void operator()(curl_mime* p) const { curl_mime_free(p); }
};
using MimePtr = std::unique_ptr<curl_mime, MimeFree>;

// An answer page is a few kilobytes; a server that sends more (or a small compressed answer that
// expands without end) is cut off rather than filling the memory.
constexpr size_t kMaxAnswer = 4 * 1024 * 1024;
// The log keeps the beginning of a long answer.
constexpr size_t kLoggedAnswer = 64 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The charset parameter of a Content-Type header, or "".
std::string CharsetOf(const char* contentType)
{
    if (!contentType) return {};
    std::string_view rest(contentType);
    while (!rest.empty()) {
        size_t semicolon = rest.find(';');
        std::string_view param = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        while (!param.empty() && param.front() == ' ') param.remove_prefix(1);
        size_t eq = param.find('=');
        if (eq == std::string_view::npos || !EqualsNoCase(param.substr(0, eq), "charset")) continue;
        std::string_view value = param.substr(eq + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.remove_suffix(1);
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        return std::string(value);
    }
    return {};
}

// An answer page as it came and as UTF-8 text: a page whose Content-Type names another character
// set is converted.
struct Answer {
    std::string raw;
    std::string text;
};

Answer AnswerOf(std::string body, const char* contentType)
{
    std::string charset = CharsetOf(contentType);
    if (charset.empty() || EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8") ||
        EqualsNoCase(charset, "us-ascii"))
        return {{}, std::move(body)};
    std::string text = CharsetToWide(body, charset);
    return {std::move(body), std::move(text)};
}

}  // namespace

namespace {

// PCRE2's match limit counts per starting position, so an expression that backtracks over the
// rest of the page at every line takes time quadratic in the page. Every step of the whole search
// is counted instead (a callout at every item of the expression): about a second of work.
constexpr long kMatchSteps = 20'000'000;
constexpr uint32_t kMatchHeapKiB = 64 * 1024;

int CountStep(pcre2_callout_block*, void* stepsLeft)
{
    return --*static_cast<long*>(stepsLeft) < 0 ? PCRE2_ERROR_MATCHLIMIT : 0;
}

}  // namespace

namespace {

// The form upload's way of compiling a URL expression; on failure, nothing with the error code
// and offset set.
PcrePtr<pcre2_code> CompileFileURLRegex(const std::string& expression, int& error, PCRE2_SIZE& offset)
{
    PcrePtr<pcre2_compile_context> context(pcre2_compile_context_create(nullptr));
    if (!context) throw std::bad_alloc();
    // Answer pages come with \r\n as often as with \n; ^ and $ must work at both.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    // MATCH_INVALID_UTF: a page that is not valid UTF-8 is searched as it is, never rejected.
    return PcrePtr<pcre2_code>(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                             PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE | PCRE2_DOTALL |
                                                 PCRE2_AUTO_CALLOUT,
                                             &error, &offset, context.get()));
}

}  // namespace

FileURLRegexCheck CheckFileURLRegex(const std::string& expression)
{
    FileURLRegexCheck check;
    int error = 0;
    PCRE2_SIZE offset = 0;
    PcrePtr<pcre2_code> code = CompileFileURLRegex(expression, error, offset);
    if (!code) {
        check.Message = PcreMessage(error);
        check.Position = offset + 1;
        return check;
    }
    check.Valid = true;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &check.Groups);
    return check;
}

std::string FindFileURL(const std::string& answer, const std::string& expression, int matchPos)
{
    if (expression.empty()) throw Error(Tr(HttpErrors::NoRegex));

    int error = 0;
    PCRE2_SIZE offset = 0;
    PcrePtr<pcre2_code> code = CompileFileURLRegex(expression, error, offset);
    if (!code)
        throw Error(Format(Tr("The regular expression for the URLs is not valid: %s (at character %d). Please check "
                              "your server settings."),
                           {PcreMessage(error), std::to_string(offset + 1)}));

    PcrePtr<pcre2_match_data> match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!match) throw std::bad_alloc();
    PcrePtr<pcre2_match_context> limits(pcre2_match_context_create(nullptr));
    if (!limits) throw std::bad_alloc();
    long stepsLeft = kMatchSteps;
    pcre2_set_callout(limits.get(), CountStep, &stepsLeft);
    pcre2_set_heap_limit(limits.get(), kMatchHeapKiB);
    int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(answer.data()), answer.size(), 0, 0, match.get(),
                         limits.get());
    if (rc == PCRE2_ERROR_NOMATCH) throw Error(Tr(HttpErrors::NoURL));
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT)
        throw Error(Tr("The regular expression for the URLs takes too long to search the server's answer. Please "
                       "check your server settings."));
    if (rc < 0) throw Error(Format(Tr("The regular expression for the URLs could not be searched: %s"), {PcreMessage(rc)}));

    if (matchPos < 0 || static_cast<uint32_t>(matchPos) >= pcre2_get_ovector_count(match.get())) return {};
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    PCRE2_SIZE start = ovector[2 * matchPos], end = ovector[2 * matchPos + 1];
    if (start == PCRE2_UNSET || end < start) return {};
    return answer.substr(start, end - start);
}

// The HTTP client: a transfer that Disconnect can wake from another thread, and whose connection
// cache lets consecutive posts share a connection.
struct FormProtocol::Client {
    CurlTransfer transfer;
    std::atomic<bool> abort{false};

    // One post in progress.
    struct Transfer {
        FormProtocol::Client* client = nullptr;
        ProtocolHost* host = nullptr;
        FileDescriptor file;
        int64_t fileSize = 0;
        int64_t fileRead = 0;
        bool fileChanged = false;
        int readError = 0;
        int64_t reported = 0;
        std::string answer;
        bool answerTooLong = false;
        std::string statusLine;
        std::exception_ptr callbackError;
    };

    static size_t ReadFile(char* buffer, size_t size, size_t count, void* arg)
    {
        auto& t = *static_cast<Transfer*>(arg);
        ssize_t n;
        do n = ::read(t.file.Get(), buffer, size * count);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            t.readError = errno;
            return CURL_READFUNC_ABORT;
        }
        // A file that shrank after its size was announced would leave the body short.
        if (n == 0 && t.fileRead < t.fileSize) {
            t.fileChanged = true;
            return CURL_READFUNC_ABORT;
        }
        t.fileRead += n;
        return static_cast<size_t>(n);
    }

    // A redirect that keeps the method sends the body again from its start.
    static int SeekFile(void* arg, curl_off_t offset, int origin)
    {
        auto& t = *static_cast<Transfer*>(arg);
        off_t pos = ::lseek(t.file.Get(), static_cast<off_t>(offset), origin);
        if (pos < 0) return CURL_SEEKFUNC_FAIL;
        t.fileRead = pos;
        return CURL_SEEKFUNC_OK;
    }

    static size_t WriteAnswer(char* data, size_t size, size_t count, void* arg)
    {
        auto& t = *static_cast<Transfer*>(arg);
        if (t.answer.size() + size * count > kMaxAnswer) {
            t.answerTooLong = true;
            return 0;  // ends the transfer
        }
        t.answer.append(data, size * count);
        return size * count;
    }

    static size_t WriteHeader(char* data, size_t size, size_t count, void* arg)
    {
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
            static_cast<Transfer*>(arg)->statusLine = line;
        }
        return size * count;
    }

    static int Progress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
    {
        auto& t = *static_cast<Transfer*>(arg);
        if (t.client->abort || t.host->Cancelled()) return 1;
        // The body carries a few hundred bytes of part headers and fields besides the file; the
        // count shown is that of the file.
        int64_t count = std::min<int64_t>(sent, t.fileSize);
        if (count == t.reported) return 0;
        t.reported = count;
        try {
            t.host->ReportProgress(count);
        } catch (...) {
            t.callbackError = std::current_exception();
            return 1;
        }
        return 0;
    }

    Answer Post(const FormServer& server, const QueueEntry& entry, ProtocolHost& host);
};

Answer FormProtocol::Client::Post(const FormServer& server, const QueueEntry& entry, ProtocolHost& host)
{
    abort = false;
    if (server.ActionURL.empty()) throw Error(Tr(HttpErrors::NoActionURL));

    Transfer t;
    t.client = this;
    t.host = &host;
    t.file = FileDescriptor(::open(entry.LocalPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!t.file) {
        if (errno == ENOENT) throw Error(Tr(UploadErrors::MissingLocalFile));
        throw Error(Format(Tr("Could not read \"%s\": %s"), {entry.LocalPath, std::strerror(errno)}));
    }
    struct stat st {};
    if (::fstat(t.file.Get(), &st) != 0)
        throw Error(Format(Tr("Could not read \"%s\": %s"), {entry.LocalPath, std::strerror(errno)}));
    t.fileSize = st.st_size;

    // The form outlives the handle that sends it.
    MimePtr mime;
    CurlEasyPtr easy = CurlTransfer::NewHandle();
    CURL* h = easy.get();

    // The file part first, then the additional fields in their order.
    mime.reset(curl_mime_init(h));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, server.FormFieldFile.c_str());
    // The file's own name only: its folders are none of the server's business.
    curl_mime_filename(part, entry.FileName.c_str());
    curl_mime_type(part, MimeTypeForExtension(entry.Extension).c_str());
    // Streamed from the open file, never held in memory whole.
    curl_mime_data_cb(part, t.fileSize, ReadFile, SeekFile, nullptr, &t);
    for (const auto& line : server.AdditionalFormFields) {
        auto eq = line.find('=');
        curl_mimepart* field = curl_mime_addpart(mime.get());
        curl_mime_name(field, line.substr(0, eq).c_str());
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        curl_mime_data(field, value.data(), value.size());
    }

    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, server.ActionURL.c_str());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Cobaltern/" COBALTERN_VERSION);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // A server that takes no connection, or stops sending and reading, fails the post in time.
    const auto timeout = std::max<long>(1, static_cast<long>(host.NetworkTimeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, timeout / 1000));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteAnswer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    const std::optional<CURLcode> ended = transfer.Run(h, [&] { return abort || host.Cancelled(); });
    const CURLcode result = ended.value_or(CURLE_ABORTED_BY_CALLBACK);

    if (t.callbackError) std::rethrow_exception(t.callbackError);
    if (t.fileChanged) throw Error(Tr(HttpErrors::FileChanged));
    if (t.readError) throw Error(Format(Tr("Could not read \"%s\": %s"), {entry.LocalPath, std::strerror(t.readError)}));
    if (!ended || (result != CURLE_OK && (abort || host.Cancelled()))) throw Error(Tr(UploadErrors::ConnectionLost));
    if (t.answerTooLong)
        throw Error(Format(Tr("The server's answer is larger than %d MiB; it was not read to its end."),
                           {std::to_string(kMaxAnswer / (1024 * 1024))}));
    if (result == CURLE_OPERATION_TIMEDOUT)
        throw Error(Format(Tr("Time-out: the server did not respond for %d seconds."),
                           {std::to_string(std::max<long>(1, timeout / 1000))}));
    if (result != CURLE_OK) throw Error(*errorText ? errorText : curl_easy_strerror(result));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw Error(t.statusLine.empty() ? Format(Tr("HTTP error %d"), {std::to_string(status)}) : t.statusLine);
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return AnswerOf(std::move(t.answer), contentType);
}

FormProtocol::FormProtocol(ProtocolHost& host) : Protocol(host), client_(std::make_unique<Client>()) {}

FormProtocol::~FormProtocol() = default;

void FormProtocol::Disconnect()
{
    client_->abort = true;
    client_->transfer.Wake();
}

void FormProtocol::Put(QueueEntry& entry, const std::string&, std::string& result, bool)
{
    result.clear();
    const auto* server = dynamic_cast<const FormServer*>(Host.Server());
    if (!server) throw Error(Format(Tr("The upload has no form server. Please contact %s."), {SupportAddress}));

    Entry = &entry;
    struct Clear {
        QueueEntry*& e;
        ~Clear() { e = nullptr; }
    } clear{Entry};

    const Answer answer = client_->Post(*server, entry, Host);
    const std::string& text = answer.text;
    if (text.size() > kLoggedAnswer)
        Host.Log(text.substr(0, kLoggedAnswer) + "\n[... " + std::to_string(text.size()) + " bytes in all]");
    else
        Host.Log(text);
    try {
        result = FindFileURL(text, server->FileURLRegex, server->FileURLMatchPos);
    } catch (const Error& e) {
        // A page in a character set that cannot be converted (unknown, or not the one it is
        // written in) is searched as it came: its address is plain ASCII more often than not.
        if (answer.raw.empty() || answer.raw == text || e.what() != Tr(HttpErrors::NoURL)) throw;
        result = FindFileURL(answer.raw, server->FileURLRegex, server->FileURLMatchPos);
    }
    Host.Log("Found URL: " + result);
}

}  // namespace cobaltern
