/*
 * Maps a server kind to a new protocol bound to the given host; a kind matching none of the three
 * cases, such as an out-of-range enum value, raises an error instead of returning null.
 */
#include "core/platform/Error.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/form/FormProtocol.h"
#include "core/transfer/ftp/FtpProtocol.h"
#include "core/transfer/sftp/SftpProtocol.h"

namespace cobaltern {

std::unique_ptr<Protocol> CreateProtocol(ServerKind kind, ProtocolHost& host)
{
    switch (kind) {
    case ServerKind::Ftp: return std::make_unique<FtpProtocol>(host);
    case ServerKind::Sftp: return std::make_unique<SftpProtocol>(host);
    case ServerKind::Form: return std::make_unique<FormProtocol>(host);
    }
    throw Error(Tr("Unknown server protocol!"));
}

}  // namespace cobaltern
