/*
 * Runs the HTTPS update server script and steers it through files in a temporary directory:
 * answer.txt holds the reply to check requests and files/ holds downloads. The script appends
 * request and event lines to requests.log, which Requests and WaitForEvent read back. The
 * constructor waits for the script's port file before returning.
 */
#include "tests/support/UpdateServer.h"

#include "tests/support/FtpServers.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace cobaltern::test {

UpdateServer::UpdateServer()
{
    const TestCertificates& certs = Certificates();
    // Both exist before the script starts, so the first request finds an answer (empty) and a
    // download directory.
    std::filesystem::create_directories(dir_ / "files");
    WriteFile(dir_ / "answer.txt", "");
    port_ = StartServerScript(process_,
                              {"/usr/bin/python3", TestsDir() + "/servers/update_server.py", "--dir", dir_.Path(),
                               "--log", dir_ / "requests.log", "--port-file", dir_ / "port", "--cert", certs.CertFile,
                               "--key", certs.KeyFile},
                              dir_ / "port", dir_ / "server.log", "the update server");
}

std::string UpdateServer::Address() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string UpdateServer::AuthorityFile() { return Certificates().CaFile; }

void UpdateServer::SetAnswer(const std::string& text) const
{
    // Written whole and renamed, so that a request never reads half of it.
    WriteFile(dir_ / "answer.tmp", text);
    // The rename replaces answer.txt in one step; both files are in the same directory.
    std::filesystem::rename(dir_ / "answer.tmp", dir_ / "answer.txt");
}

std::string UpdateServer::PutFile(const std::string& name, const std::string& data, const std::string& mode) const
{
    WriteFile(dir_ / ("files/" + name), data);
    return Address() + "/files/" + name + (mode.empty() ? "" : "?mode=" + mode);
}

std::vector<std::string> UpdateServer::Requests() const
{
    std::vector<std::string> paths;
    std::istringstream log(ReadFile(dir_ / "requests.log"));
    std::string line;
    const std::string prefix = "request\tpath=";
    while (std::getline(log, line))
        if (line.rfind(prefix, 0) == 0) paths.push_back(PercentDecode(line.substr(prefix.size())));
    return paths;
}

bool UpdateServer::WaitForEvent(const std::string& what, std::chrono::milliseconds timeout) const
{
    // The trailing newline makes the match exact, so a half-written line or a longer name sharing
    // the prefix does not count.
    return WaitFor([&] { return ReadFile(dir_ / "requests.log").find("event\twhat=" + what + "\n") != std::string::npos; },
                   timeout);
}

std::string Sha256Hex(const std::string& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 gives 32 bytes, and each becomes two digits with the high nibble first, so 0xAB
    // becomes "ab".
    EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[hash[i] >> 4];
        hex += digits[hash[i] & 15];
    }
    return hex;
}

}  // namespace cobaltern::test
