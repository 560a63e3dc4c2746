/*
 * Wraps the hostile FTP script: the constructor starts it with a mode, a file it writes its port
 * to and an events file, and WaitForEvent polls that events file for one exact line.
 */
#include "tests/support/HostileFtpServer.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace cobaltern::test {

HostileFtpServer::HostileFtpServer(const std::string& mode)
{
    std::vector<std::string> argv = {"/usr/bin/python3", TestsDir() + "/servers/hostile_ftp_server.py", "--mode", mode,
                                     "--port-file", dir_ / "port", "--events", dir_ / "events"};
    // A probe would be the server's first client and get its hostile treatment.
    port_ = StartServerScript(process_, argv, dir_ / "port", dir_ / "server.log", "the hostile FTP server",
                              false);
}

bool HostileFtpServer::WaitForEvent(const std::string& what, std::chrono::milliseconds timeout) const
{
    return WaitFor(
        [&] {
            // The events file is reread whole on each poll and compared line by line, so a line
            // that merely contains the text does not count.
            std::istringstream events(ReadFile(dir_ / "events"));
            std::string line;
            while (std::getline(events, line))
                if (line == what) return true;
            return false;
        },
        timeout);
}

}  // namespace cobaltern::test
