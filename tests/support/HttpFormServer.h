#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace cobaltern::test {

// One part of a post as the form server received it.
struct FormPart {
    std::string Name;
    bool IsFile = false;
    std::string FileName;  // file parts: the part's file name
    std::string Type;      // the part's Content-Type, empty when it had none
    int64_t Size = 0;
    std::string Stored;    // file parts: where the server stored the content
    std::string Value;     // field parts
};

// One post: its path and query, how the server ended it ("200", "400", …, "closed", "stalled",
// "waiting", "short") and its parts in the order they came.
struct FormPost {
    int Seq = 0;
    std::string Path;
    std::string Outcome;
    std::vector<FormPart> Parts;
};

// The upload-form server (tests/servers/form_server.py) on 127.0.0.1 at a port of its own choice;
// started by the constructor, stopped by the destructor. The query of each post chooses how it
// answers (see the script).
class HttpFormServer {
public:
    // With a certificate chain and key (PEM files) the server speaks HTTPS.
    explicit HttpFormServer(const std::string& certFile = {}, const std::string& keyFile = {});
    HttpFormServer(const HttpFormServer&) = delete;
    HttpFormServer& operator=(const HttpFormServer&) = delete;

    int Port() const { return port_; }
    // The address of the form, with the query that chooses the server's behaviour.
    std::string ActionURL(const std::string& query = {}) const;
    // The address the server writes into its pages for a stored file name (percent-encoded).
    std::string FileURL(const std::string& fileName, const std::string& scheme = "http") const;
    std::vector<FormPost> Posts() const;
    // Waits until a post reached the point named by what ("stalled", "waiting").
    bool WaitForEvent(const std::string& what, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace cobaltern::test
