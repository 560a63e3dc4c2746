#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/transfer/Protocol.h"

namespace cobaltern {

// One connection to the server: its protocol object and the entry directory it is in, relative
// to the target directory (empty: the target directory itself).
class Connection {
public:
    // Changes the protocol's working directory; false when the directory could not be entered.
    using ChangeDir = std::function<bool(const std::string& path)>;

    // With the protocol that makeProtocol makes for host; raises when it makes none.
    Connection(const ProtocolFactory& makeProtocol, ProtocolHost& host);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Protocol& Link() const { return *protocol_; }
    const std::string& Dir() const { return dir_; }

    // Moves into dir: one ".." per component of the directory it is in, back to the target
    // directory, then down into dir. Each change goes through change (the protocol's own when
    // empty). False when a change failed; once back in the target directory it counts as there.
    bool Enter(const std::string& dir, const ChangeDir& change = {});
    // The caller has moved the protocol into the target directory.
    void InTargetDirectory() { dir_.clear(); }

private:
    std::unique_ptr<Protocol> protocol_;
    std::string dir_;
};

}  // namespace cobaltern
