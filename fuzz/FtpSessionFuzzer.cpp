// The FTP client's reading of a server's replies over a real connection: the input is everything
// a server on 127.0.0.1 says before it closes, read by the client through its greeting, the
// login, FEAT and a few commands. Lines, multi-line replies, their caps and the parsers of the
// answers are all met as a hostile server would send them.
#include "core/transfer/ftp/FtpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace cobaltern;

namespace {

int listener = -1;
int port = 0;

// Sends the bytes, closes the sending side and reads what the client says until it hangs up.
void Serve(const uint8_t* data, size_t size)
{
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    for (size_t done = 0; done < size;) {
        ssize_t n = send(peer, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    shutdown(peer, SHUT_WR);
    char sink[4096];
    while (recv(peer, sink, sizeof sink, 0) > 0) {
    }
    close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        abort();
    port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::thread server(Serve, data, size);
    {
        FtpClient client;
        FtpConnectOptions options;
        options.Host = "127.0.0.1";
        options.Port = port;
        options.Username = "user";
        options.Password = "secret";
        options.Timeout = std::chrono::milliseconds(2000);
        try {
            client.Connect(options);
            client.Login();
            client.ChangeDir("dir");
            client.MakeDir("new");
            (void)client.Size("file.bin");
            (void)client.SupportsRestart();
            client.Rename("a", "b");
            (void)client.SendCommand("NOOP");
        } catch (const Error&) {
        }
    }
    server.join();
    return 0;
}
