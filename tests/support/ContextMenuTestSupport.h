#pragma once
#include "tests/core/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// Places for the extension under test: the registry names an install directory (with the
// stand-in program when a test wants it) and a configuration directory of its own.
namespace cobaltern::test {

class ContextEnv {
public:
    ContextEnv() : record_("COBALTERN_STANDIN_RECORD", env_ / "record")
    {
        std::filesystem::create_directories(ConfigDir());
        env_.WriteUserRegistry("ConfigDir=" + ConfigDir() + "\n");
    }
    std::string ConfigDir() const { return env_ / "conf"; }
    std::string ConfigFile() const { return ConfigDir() + "/config.xml"; }
    std::string ProgramDir() const { return env_.ProgramDir(); }
    std::string MainProgram() const { return ProgramDir() + "Cobaltern"; }
    std::string operator/(const std::string& name) const { return env_ / name; }

    void WriteConfig(const std::string& settings, const std::string& servers) const
    {
        WriteFile(ConfigFile(), "<?xml version=\"1.0\"?>\n<Cobaltern Version=\"1.2\">\n<Settings>" + settings +
                                    "</Settings>\n<Servers>\n" + servers + "</Servers>\n</Cobaltern>\n");
    }
    // Puts the stand-in where the program belongs.
    void InstallStandIn() const
    {
        std::filesystem::copy_file(COBALTERN_STANDIN, MainProgram(), std::filesystem::copy_options::overwrite_existing);
        chmod(MainProgram().c_str(), 0755);
    }

    // Waits for the stand-in's record: its working directory, then its arguments. Empty after
    // the time-out. The record is taken away, ready for the next start.
    std::vector<std::string> TakeRecord() const
    {
        const std::string path = env_ / "record";
        if (!WaitFor([&] { return std::filesystem::exists(path); })) return {};
        std::string data = ReadFile(path);
        std::filesystem::remove(path);
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
            parts.push_back(data.substr(start, end - start));
        return parts;
    }

private:
    CfgTestEnv env_;
    ScopedEnv record_;
};

// Sets a file's modification time (nanoseconds since the epoch).
inline void SetModificationTime(const std::string& path, int64_t ns)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline int64_t ModificationTime(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Servers of every kind, in file order (ids 1 to 5): an FTP server with nested folders, a folder
// whose name holds "/" and a folder named by its text; a deleted placeholder; an SFTP server with
// auto-sort rules and no folders; a web form (whose folders are never shown); a server of a kind
// this version does not know, named by its "Name" attribute. Another element among the servers.
inline const char* EveryKindOfServer =
    "<Server Protocol=\"0\" Description=\"Photos FTP\"><Folders>"
    "<Folder Name=\"Photos\"><Folder Name=\"2007\"><Folder Name=\"Summer\"/><Folder Name=\"Winter\"/></Folder></Folder>"
    "<Folder Name=\"a/b\"><Folder Name=\"hidden\"/></Folder>"
    "<Folder>Text Named</Folder>"
    "</Folders></Server>\n"
    "<Server Protocol=\"1\" Deleted=\"True\" Description=\"Gone\"/>\n"
    "<Server Protocol=\"1\" Description=\"Backup SFTP\" AutoSort=\"jpg=images,&quot;txt=my docs&quot;\"/>\n"
    "<Server Protocol=\"2\" Description=\"Form Host\"><Folders><Folder Name=\"never\"/></Folders></Server>\n"
    "<Unknown Description=\"not a server\"/>\n"
    "<Server Protocol=\"9\" Name=\"Odd Kind\"/>\n";

}  // namespace cobaltern::test
