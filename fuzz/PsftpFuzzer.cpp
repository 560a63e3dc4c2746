// psftp's output as the parser meets it: any sequence of lines, complete or not yet, arriving while
// any command is in progress. Input lines: "@N" begins a command in state N, "~TEXT" is text whose
// line end has not arrived (a prompt), "!" is the end of psftp's output, "^" a new psftp; any
// other line is a complete line of output.
#include "core/platform/Error.h"
#include "core/transfer/sftp/PsftpParser.h"
#include "fuzz/FuzzSupport.h"

#include <charconv>

using namespace cobaltern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PsftpParser parser([](const std::string&, int) {});
    for (const std::string& line : fuzz::Lines(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (line.size() > 1 && line[0] == '@') {
            int state = 0;
            std::from_chars(line.data() + 1, line.data() + line.size(), state);
            parser.Begin(static_cast<PsftpState>(state), "file name.txt");
        } else if (!line.empty() && line[0] == '~') {
            parser.Parse(line.substr(1), false);
        } else if (line == "!") {
            parser.OutputEnded();
        } else if (line == "^") {
            parser.Reset();
        } else {
            parser.Parse(line, true);
        }
    }
    // What the job's thread reads after a reply.
    try {
        (void)parser.Wait(0, [] { return true; }, [] {});
    } catch (const Error&) {
    }
    (void)parser.LastError();
    (void)parser.Fingerprint();
    (void)parser.KeyHeading();
    (void)parser.ListingHas("file name.txt");
    return 0;
}
