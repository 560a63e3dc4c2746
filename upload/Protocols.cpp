/*
 * Maps a server-kind code to the protocol object of a job: 0 FTP, 1 SFTP, 2 HTTP form; any other
 * code raises Error.
 */
#include "platform/Error.h"
#include "upload/K_Upload.h"
#include "upload/K_UploadFTP.h"
#include "upload/K_UploadHTTP.h"
#include "upload/K_UploadSFTP.h"

namespace cobaltern {

std::unique_ptr<TUploadProtokoll> CreateProtocol(int protocol, TUpload& job)
{
    switch (protocol) {
    case 0: return std::make_unique<TUploadFTP>(job);
    case 1: return std::make_unique<TUploadSFTP>(job);
    case 2: return std::make_unique<TUploadHTTP>(job);
    default: throw Error(Tr("Unknown server protocol!"));
    }
}

}  // namespace cobaltern
