#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobaltern {

struct FtpReply {
    int Code = 0;
    std::vector<std::string> Lines;  // as received, without line ends
    // The last line without its code: "226 Transfer complete." gives "Transfer complete.".
    std::string Text() const;
};

// The reply code that begins a reply line ("226 Done", "220-Welcome"), or nothing when the line
// does not begin with three digits.
std::optional<int> ReplyCode(std::string_view line);

// The port of a 229 line, "229 Entering Extended Passive Mode (|||6446|)": three equal delimiters,
// the port (1-65535), the delimiter again; brackets may be missing. Nothing for any other form.
std::optional<int> ParseEpsvReply(std::string_view line);

// The port of a 227 line, "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)", brackets or not: the
// first six comma-separated numbers of 0-255. Nothing without them or for port 0. The address in
// the reply is not returned: data connections go to the control connection's peer.
std::optional<int> ParsePasvReply(std::string_view line);

// The size of a 213 reply to SIZE ("213 1234", or "213 name 1234" of some servers); nothing for any
// other reply or a text that is no number.
std::optional<int64_t> ParseSizeReply(const FtpReply& reply);

// The feature names of a 211 reply to FEAT, upper case, without their parameters.
std::vector<std::string> ParseFeatures(const FtpReply& reply);

}  // namespace cobaltern
