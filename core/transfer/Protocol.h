#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/queue/QueueEntry.h"
#include "core/transfer/ProtocolHost.h"

namespace cobaltern {

// The protocol part of an upload: one subclass per server kind.
class Protocol {
public:
    explicit Protocol(ProtocolHost& host) : Host(host) {}
    virtual ~Protocol() = default;
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    virtual bool CanResume() = 0;
    // Safe when not connected; also called by its host's Cancel from another thread, where it must
    // make a transfer in progress fail promptly.
    virtual void Disconnect() = 0;
    // Connects with the host's server record; a ConnectResult code.
    virtual ConnectResult Connect() = 0;
    virtual bool ChangeDir(const std::string& path) = 0;
    virtual void ListDirectories(std::vector<std::string>& names) = 0;
    virtual int64_t FileSize(const std::string& remoteName) = 0;
    virtual bool FileExists(const std::string& remoteName) = 0;
    virtual bool MakeDir(const std::string& name) = 0;
    // Uploads the entry's local file; an empty remote name means the entry's FileName. result is
    // left empty unless the protocol has a result of its own (an HTTP form's URL). Raises Error.
    virtual void Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume) = 0;
    virtual bool Rename(const std::string& oldName, const std::string& newName) = 0;
    // Another connection of the job (by) stored a file in its working directory: it now has this
    // size, or -1 when the size is not known (a failed, cut or text-mode transfer). A protocol
    // that keeps what it knows of the server's files keeps it right with this. Called on by's
    // thread while this protocol may be busy on its own.
    virtual void StoredElsewhere(const Protocol& /*by*/, const std::string& /*name*/, int64_t /*size*/) {}

protected:
    ProtocolHost& Host;
    QueueEntry* Entry = nullptr;  // the entry being transferred
};

// Makes the protocol object of a connection, which works for host.
using ProtocolFactory = std::function<std::unique_ptr<Protocol>(ProtocolHost& host)>;

}  // namespace cobaltern
