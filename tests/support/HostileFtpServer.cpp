#include "tests/support/HostileFtpServer.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace cobaltern::test {

HostileFtpServer::HostileFtpServer(const std::string& mode)
{
    std::vector<std::string> argv = {"/usr/bin/python3", TestsDir() + "/servers/hostile_ftp_server.py", "--mode", mode,
                                     "--port-file", dir_ / "port", "--events", dir_ / "events"};
    process_ = std::make_unique<ChildProcess>(argv, dir_ / "server.log");
    if (!WaitFor([&] { return !ReadFile(dir_ / "port").empty() || !process_->Running(); }) ||
        (port_ = std::atoi(ReadFile(dir_ / "port").c_str())) <= 0)
        throw std::runtime_error("the hostile FTP server did not start: " + ReadFile(dir_ / "server.log"));
}

bool HostileFtpServer::WaitForEvent(const std::string& what, std::chrono::milliseconds timeout) const
{
    return WaitFor(
        [&] {
            std::istringstream events(ReadFile(dir_ / "events"));
            std::string line;
            while (std::getline(events, line))
                if (line == what) return true;
            return false;
        },
        timeout);
}

}  // namespace cobaltern::test
