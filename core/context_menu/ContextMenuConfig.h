#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/FolderNodeList.h"

// The file-manager extension's read-only view of the configuration: where the program is, and
// the servers and folders of config.xml. It reads less than the settings store of the program
// and never reports a broken file: the menu shows what could be read.
namespace cobaltern::contextmenu {

class Settings {
public:
    // Reads the registry file. programDirDefault: the install directory when the registry names
    // none.
    explicit Settings(const std::string& programDirDefault);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    std::string ProgramDir;  // ending in "/"
    std::string ConfigDir() const;
    // The program that the menu starts.
    std::string MainProgram() const { return ProgramDir + "Cobaltern"; }

    // Reads ConfigDir/config.xml, else ProgramDir/config.xml, unless forced or the file is the
    // one read last time with the same modification time. Returns whether it read. Errors in the
    // file end the reading where they are met; what was read before stays and the file is not
    // read again until it changes. A file without any element is not taken as read.
    bool LoadConfig(bool force);

    bool SimpleMenu = false;
    // Reduced server records (ID, Deleted, Protocol, Description, AutoSort, folders), sorted as
    // the program sorts them.
    const FolderNodeList& Servers() const { return servers_; }
    // How many times config.xml was parsed.
    int ParseCount() const { return parseCount_; }

private:
    void ClearServers();

    bool useAppData_ = false;
    std::string customConfigDir_;
    std::string loadedPath_;
    std::optional<int64_t> loadedAge_;  // modification time (ns) of the file read last
    int32_t nextId_ = 1;
    FolderNodeList servers_;
    int parseCount_ = 0;
};

}  // namespace cobaltern::contextmenu
