#pragma once
#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>

namespace cobaltern {

// CURL and CURLM are the same type to the compiler, so each has a deleter of its own.
struct CurlEasyFree {
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyFree>;

// Runs one prepared libcurl transfer at a time on a multi handle, so that another thread can
// wake the wait and stop it promptly. Makes sure libcurl is set up once per process.
class CurlTransfer {
public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // A new easy handle; raises Error when libcurl cannot make one.
    static CurlEasyPtr NewHandle();

    // Runs the handle's transfer to its end and returns its result, or nothing when stopped()
    // turned true first. The handle is detached afterwards (an unfinished connection is closed),
    // so its information stays readable.
    std::optional<CURLcode> Run(CURL* easy, const std::function<bool()>& stopped);

    // From any thread: ends Run's current wait so that it looks at stopped() again.
    void Wake();

private:
    struct MultiFree {
        void operator()(CURLM* p) const { curl_multi_cleanup(p); }
    };
    std::unique_ptr<CURLM, MultiFree> multi_;
};

}  // namespace cobaltern
