#include "core/platform/Error.h"
#include "core/transfer/UploadJob.h"
#include "core/transfer/form/FormProtocol.h"
#include "core/transfer/ftp/FtpProtocol.h"
#include "core/transfer/sftp/SftpProtocol.h"

namespace cobaltern {

std::unique_ptr<Protocol> CreateProtocol(int protocol, UploadJob& job)
{
    switch (protocol) {
    case 0: return std::make_unique<FtpProtocol>(job);
    case 1: return std::make_unique<SftpProtocol>(job);
    case 2: return std::make_unique<FormProtocol>(job);
    default: throw Error(Tr("Unknown server protocol!"));
    }
}

}  // namespace cobaltern
