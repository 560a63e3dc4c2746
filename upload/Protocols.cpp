#include "platform/Error.h"
#include "upload/K_Upload.h"

namespace cobaltern {

std::unique_ptr<TUploadProtokoll> CreateProtocol(int protocol, TUpload& job)
{
    switch (protocol) {
    default: (void)job; throw Error("Unknown server protocol!");
    }
}

}  // namespace cobaltern
