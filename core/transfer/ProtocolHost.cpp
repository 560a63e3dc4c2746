#include "core/transfer/ProtocolHost.h"

#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"
#include "core/transfer/Protocol.h"
#include "core/transfer/TransferErrors.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace cobaltern {

std::string ExceptionClassName(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error)) return own->ClassName();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : typeid(error).name();
}

void ProtocolHost::LogException(const std::exception& error, const std::string& context)
{
    Log("!! Exception " + ExceptionClassName(error) + " in " + context + ": " + error.what(), 2);
}

ConnectResult ProtocolHost::LogIn(Protocol& protocol)
{
    const ServerRecord& server = *Server();
    Log("Connecting to \"" + server.Description + "\"...");
    // A stored login that could not be decrypted must not turn into a connection without one: it
    // would count as connected and only fail later, for reasons the user cannot see.
    if (const auto* login = dynamic_cast<const ServerWithLogin*>(&server);
        login && (!login->StoredU.empty() || !login->StoredP.empty())) {
        LogException(Error(UploadErrors::LoginsLocked), "Connect");
        Log("NOT connected.");
        return ConnectResult::LoginRefused;
    }
    const ConnectResult code = protocol.Connect();
    Log(code == ConnectResult::Connected ? "Connected." : "NOT connected.");
    return code;
}

}  // namespace cobaltern
