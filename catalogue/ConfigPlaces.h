#pragma once
#include <optional>
#include <string>

#include "platform/Registry.h"

// Where the program is installed and where its configuration lives, as the registry file says.
// The settings store and the file-manager extension both work the places out here.
namespace cobaltern {

struct ConfigPlaces {
    std::string ProgramDir;       // ending in "/"
    bool UseAppData = false;
    std::string CustomConfigDir;  // without a trailing "/"
    std::optional<RegistryRoot> RegistryRootFound;

    // $XDG_CONFIG_HOME/Cobaltern/ when UseAppData, else the custom directory, else ProgramDir;
    // always ending in "/".
    std::string ConfigDir() const;
};

// Reads "Software\Cobaltern" from the user's registry file, else from the machine's. ProgramDir
// is the key's default value, programDirDefault when that is empty or no key has one.
ConfigPlaces ReadConfigPlaces(const std::string& programDirDefault);

std::string WithSlash(std::string dir);
std::string WithoutSlash(std::string dir);

}  // namespace cobaltern
