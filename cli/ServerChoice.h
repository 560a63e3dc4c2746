#pragma once
#include <string>

namespace cobaltern {
class Settings;
class ServerRecord;
}  // namespace cobaltern

namespace cobaltern::cli {

// The server named by its id or by its exact description; nothing (and a message on stderr that
// names up to three close descriptions) when there is no such usable server or the description is
// not unique. An id wins over a description.
ServerRecord* ChooseServer(Settings& cfg, const std::string& name);

}  // namespace cobaltern::cli
