/*
 * Drives one prepared libcurl easy transfer at a time through the object's multi handle, waiting
 * at most a second per step so that a stop asked for by another thread is noticed. The constructor
 * and NewHandle both run the process-wide libcurl set-up first. Run attaches the handle, performs,
 * waits, and detaches it on every way out, including a throw.
 */
#include "core/http/CurlTransfer.h"

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"

namespace cobaltern {

namespace {

const char* const kNoClient = TrNoop("The HTTP client could not be created.");

void InitCurlOnce()
{
    // curl_global_init must not race with another thread's first use of libcurl: one call per
    // process, whichever part of the program needs it first.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The result of the one call is kept, so after a failure every later caller throws again.
    if (code != CURLE_OK) throw Error(curl_easy_strerror(code));
}

}  // namespace

CurlTransfer::CurlTransfer()
{
    InitCurlOnce();
    multi_.reset(curl_multi_init());
    if (!multi_) throw Error(Tr(kNoClient));
}

CurlTransfer::~CurlTransfer() = default;

CurlEasyPtr CurlTransfer::NewHandle()
{
    InitCurlOnce();
    CurlEasyPtr easy(curl_easy_init());
    if (!easy) throw Error(Tr(kNoClient));
    return easy;
}

std::optional<CURLcode> CurlTransfer::Run(CURL* easy, const std::function<bool()>& stopped)
{
    if (CURLMcode mc = curl_multi_add_handle(multi_.get(), easy); mc != CURLM_OK) throw Error(curl_multi_strerror(mc));
    // Removes the handle from the multi handle on each exit from Run: a result, a stop, or a throw
    // from perform or poll.
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi_.get(), easy};

    // stopped() is checked before the first perform, so a stop already asked for never starts the
    // transfer.
    while (!stopped()) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi_.get(), &running); mc != CURLM_OK)
            throw Error(curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return msg->data.result;
        // Wake ends this wait early.
        if (CURLMcode mc = curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr); mc != CURLM_OK)
            throw Error(curl_multi_strerror(mc));
    }
    return std::nullopt;
}

void CurlTransfer::Wake() { curl_multi_wakeup(multi_.get()); }

}  // namespace cobaltern
