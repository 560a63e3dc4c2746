// The update server's answer: reading it and every rule applied to it. Whatever the answer, the
// installer's name stays a plain file name and only an https:// Setup with a valid SHA-256 may be
// downloaded.
#include "core/platform/Error.h"
#include "core/updates/UpdateAnswer.h"

#include <cstdlib>
#include <string>

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const UpdateAnswer answer = ParseUpdateAnswer(std::string(reinterpret_cast<const char*>(data), size));
    try {
        RequireStatus(answer);
    } catch (const Error&) {
    }
    UpdateOffered(answer, true);
    UpdateOffered(answer, false);
    if (DownloadRefusal(answer).empty() && !IsHttpsAddress(answer.Setup)) std::abort();
    const std::string name = InstallerFileName(answer);
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
    return 0;
}
