#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace cobaltern {

class Protocol;
class ServerRecord;

// How a connection attempt ended.
enum class ConnectResult { Connected = 0, Failed = 1, Unreachable = 2, LoginRefused = 3 };

// What a status text of an upload is about: a step on the way (the file being sent stays the
// news), the end of the queue (its text is empty), or the file now being sent (its name).
enum class StatusKind { Step = -2, QueueEnd = -1, File = 1 };

// What a protocol needs of the one it works for: the server and the settings of the run, the log,
// someone to ask, the progress of the entry it sends and the cancel flag. The upload job is the
// host of its own connection; each connection of its pool has a host of its own that passes on
// to the job what it reports.
class ProtocolHost {
public:
    virtual ~ProtocolHost() = default;
    ProtocolHost(const ProtocolHost&) = delete;
    ProtocolHost& operator=(const ProtocolHost&) = delete;

    // Set by the creator before Connect.
    bool Debug = false;    // upload debugging: save the log after every line, trace FTP
    std::string TempDir;   // the program's temporary directory, ending in "/"
    std::string ConfigDir;   // the configuration directory, ending in "/"
    std::string ProgramDir;  // the install directory, ending in "/"
    // How long the network may stay silent: a connect, a reply, an HTTP answer, an FTP or SFTP
    // transfer that moves no byte. Tests shorten it.
    std::chrono::milliseconds NetworkTimeout{60000};

    // The server record the protocol logs in with; none before the connection is made.
    virtual ServerRecord* Server() const = 0;
    virtual void Log(const std::string& text, int level = 0) = 0;
    void LogException(const std::exception& error, const std::string& context);
    // A warning the user must see (not only the log): logged and shown as a status text.
    virtual void Warn(const std::string& text) = 0;
    // The bytes sent so far in the current transfer, as the protocol's client counts them.
    virtual void ReportProgress(int64_t count) = 0;
    // A message box (platform/MessageBox.h codes) and the button chosen; none when there is no
    // one to ask.
    virtual std::optional<int> AskUser(const std::string& text, int type, int buttons) = 0;
    virtual bool Cancelled() const = 0;
    // From any thread: marks the host cancelled and disconnects its protocol.
    virtual void Cancel() = 0;

    // Logs protocol (this host's) in with the server and tells how that ended. The attempt and its
    // outcome go to the log.
    ConnectResult LogIn(Protocol& protocol);

protected:
    ProtocolHost() = default;
};

// The class name that log lines give an error: its own name for ours, the demangled type otherwise.
std::string ExceptionClassName(const std::exception& error);

}  // namespace cobaltern
