#include "tests/support/UpdateServer.h"

#include "tests/support/FtpServers.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace cobaltern::test {

namespace {

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

UpdateServer::UpdateServer()
{
    const TestCertificates& certs = Certificates();
    std::filesystem::create_directories(dir_ / "files");
    WriteFile(dir_ / "answer.txt", "");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", TestsDir() + "/servers/update_server.py", "--dir", dir_.Path(),
                                 "--log", dir_ / "requests.log", "--port-file", dir_ / "port", "--cert",
                                 certs.CertFile, "--key", certs.KeyFile},
        dir_ / "server.log");
    if (!WaitFor([&] { return !ReadFile(dir_ / "port").empty() || !process_->Running(); }) ||
        (port_ = std::atoi(ReadFile(dir_ / "port").c_str())) <= 0 || !WaitForPort(port_))
        throw std::runtime_error("the update server did not start: " + ReadFile(dir_ / "server.log"));
}

std::string UpdateServer::Address() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string UpdateServer::AuthorityFile() { return Certificates().CaFile; }

void UpdateServer::SetAnswer(const std::string& text) const
{
    // Written whole and renamed, so that a request never reads half of it.
    WriteFile(dir_ / "answer.tmp", text);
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
    return WaitFor([&] { return ReadFile(dir_ / "requests.log").find("event\twhat=" + what + "\n") != std::string::npos; },
                   timeout);
}

std::string Sha256Hex(const std::string& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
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
