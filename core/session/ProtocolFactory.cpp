#include "core/platform/Error.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/form/FormProtocol.h"
#include "core/transfer/ftp/FtpProtocol.h"
#include "core/transfer/sftp/SftpProtocol.h"

namespace cobaltern {

std::unique_ptr<Protocol> CreateProtocol(ServerKind kind, UploadJob& job)
{
    switch (kind) {
    case ServerKind::Ftp: return std::make_unique<FtpProtocol>(job);
    case ServerKind::Sftp: return std::make_unique<SftpProtocol>(job);
    case ServerKind::Form: return std::make_unique<FormProtocol>(job);
    }
    throw Error(Tr("Unknown server protocol!"));
}

}  // namespace cobaltern
