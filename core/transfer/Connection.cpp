#include "core/transfer/Connection.h"

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"

namespace cobaltern {

Connection::Connection(const ProtocolFactory& makeProtocol, ProtocolHost& host) : protocol_(makeProtocol(host))
{
    if (!protocol_) throw Error(Tr("Unknown server protocol!"));
}

bool Connection::Enter(const std::string& dir, const ChangeDir& change)
{
    auto changeTo = [&](const std::string& path) { return change ? change(path) : protocol_->ChangeDir(path); };
    if (!dir_.empty()) {
        // An entry directory is normalised (no "", "." or ".." components), so this climb leads
        // back to the target directory.
        std::string up = "..";
        for (char c : dir_)
            if (c == '/') up += "/..";
        if (!changeTo(up)) return false;
        dir_.clear();
    }
    if (!dir.empty() && !changeTo(dir)) return false;
    dir_ = dir;
    return true;
}

}  // namespace cobaltern
