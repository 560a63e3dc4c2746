#pragma once
#include <optional>
#include <string>

#include "core/platform/Registry.h"

namespace cobaltern {

// Where the configuration lives, as the registry chooses it. The settings store and the
// file-manager extension read it the same way, so that both find the same config.xml.
struct ConfigLocation {
    std::string ProgramDir;             // install directory, ending in "/"
    bool UseAppData = true;             // the configuration is in the user's configuration folder
    std::string CustomConfigDir;        // without a trailing "/"; empty when none is set
    std::optional<RegistryRoot> Root;   // where the product key was found, if anywhere

    // $XDG_CONFIG_HOME/Cobaltern/ when UseAppData, else the custom directory, else ProgramDir;
    // ending in "/".
    std::string ConfigDir() const;
};

// Reads the product key "Software\Cobaltern" for the user, else for the system. A key counts
// once it is there, with or without its default value (the install directory, which then is the
// running executable's). With no key anywhere nothing was installed or chosen yet: the
// installer's recommended choice holds, the user's configuration folder.
// programDirDefault is the install directory when the key names none: the running executable's
// directory for the programs, the module's idea of it for the file-manager extension.
ConfigLocation ReadConfigLocation(const std::string& programDirDefault);

// Makes a missing configuration directory: the user's configuration folder with its parents, as
// the base-directory rules ask; any other directory one level only (its parent must be there).
// Raises Error.
void MakeConfigDir(const std::string& dir);

}  // namespace cobaltern
