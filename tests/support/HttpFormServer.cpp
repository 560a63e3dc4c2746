/*
 * Runs the form server script and reads back what it logged. The constructor starts it over HTTP,
 * or HTTPS when a certificate is given, and takes the port from the script's port file; the URL
 * helpers build addresses on that port; Posts and WaitForEvent parse or search the tab-separated
 * posts.log the script writes.
 */
#include "tests/support/HttpFormServer.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace cobaltern::test {

namespace {

std::string PercentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Unreserved characters stay as they are; every other byte, including each byte of a UTF-8
        // sequence, becomes %XX in upper-case hex, so a space becomes %20. Using unsigned char
        // keeps high bytes positive for the shift and for isalnum.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Only the certificate path decides TLS; the key file is passed only together with it.
HttpFormServer::HttpFormServer(const std::string& certFile, const std::string& keyFile) : tls_(!certFile.empty())
{
    std::vector<std::string> argv = {"/usr/bin/python3", TestsDir() + "/servers/form_server.py", "--dir", dir_.Path(),
                                     "--log", dir_ / "posts.log", "--port-file", dir_ / "port"};
    if (tls_) argv.insert(argv.end(), {"--cert", certFile, "--key", keyFile});
    port_ = StartServerScript(process_, argv, dir_ / "port", dir_ / "server.log", "the form server");
}

std::string HttpFormServer::ActionURL(const std::string& query) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/upload" +
           (query.empty() ? "" : "?" + query);
}

std::string HttpFormServer::FileURL(const std::string& fileName, const std::string& scheme) const
{
    // The scheme is the caller's, so it need not match the server's own TLS mode.
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/files/" + PercentEncode(fileName);
}

std::vector<FormPost> HttpFormServer::Posts() const
{
    std::vector<FormPost> posts;
    std::istringstream log(ReadFile(dir_ / "posts.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string kind, field;
        std::getline(fields, kind, '\t');
        std::vector<std::pair<std::string, std::string>> values;
        while (std::getline(fields, field, '\t')) {
            // A field without '=' gets npos: the key is the whole field and npos + 1 wraps to 0,
            // so the value is the whole field decoded as well.
            auto eq = field.find('=');
            values.emplace_back(field.substr(0, eq), PercentDecode(field.substr(eq + 1)));
        }
        auto get = [&](const std::string& key) -> std::string {
            for (const auto& [k, v] : values)
                if (k == key) return v;
            return {};
        };
        // A missing seq field reads as 0.
        int seq = std::atoi(get("seq").c_str());
        if (kind == "request") {
            posts.push_back({seq, get("path"), get("outcome"), {}});
        } else if (kind == "part") {
            FormPart part;
            part.Name = get("name");
            part.Type = get("type");
            part.Size = std::atoll(get("size").c_str());
            part.Stored = get("stored");
            part.IsFile = !part.Stored.empty();
            part.FileName = get("filename");
            part.Value = get("value");
            for (auto& post : posts)
                if (post.Seq == seq) post.Parts.push_back(part);
        }
    }
    return posts;
}

bool HttpFormServer::WaitForEvent(const std::string& what, std::chrono::milliseconds timeout) const
{
    // The match needs the what field to end its line and compares the raw, undecoded log text.
    return WaitFor([&] { return ReadFile(dir_ / "posts.log").find("\twhat=" + what + "\n") != std::string::npos; },
                   timeout);
}

}  // namespace cobaltern::test
