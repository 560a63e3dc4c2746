// The parsers of single FTP replies: reply codes, EPSV and PASV ports, SIZE and FEAT, and LIST and
// MLSD lines. Each input line is given to every parser; the input as a whole is one multi-line reply.
#include "core/transfer/ftp/FtpListParser.h"
#include "core/transfer/ftp/FtpReplies.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FtpReply reply;
    reply.Lines = fuzz::Lines(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& line : reply.Lines) {
        if (auto code = ReplyCode(line); code && (*code < 0 || *code > 999)) std::abort();
        if (auto port = ParseEpsvReply(line); port && (*port < 1 || *port > 65535)) std::abort();
        if (auto port = ParsePasvReply(line); port && (*port < 1 || *port > 65535)) std::abort();
        if (auto item = ParseListLine(line); item && item->Name.empty()) std::abort();
        if (auto item = ParseMlsdLine(line); item && (item->Name.empty() || (item->IsLink && item->IsDirectory)))
            std::abort();
    }
    if (!reply.Lines.empty()) reply.Code = ReplyCode(reply.Lines.front()).value_or(0);
    (void)reply.Text();
    if (auto remoteSize = ParseSizeReply(reply); remoteSize && *remoteSize < 0) std::abort();
    (void)ParseFeatures(reply);
    return 0;
}
