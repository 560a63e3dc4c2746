#pragma once
// One table of the kinds of paths a user can name, with what queueing each must give: the same
// for the window, the CLI and the queue builder they share.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace cobaltern::test {

struct PathKindBox {
    int Type;
    std::string Text;
    bool operator==(const PathKindBox&) const = default;
};

struct PathKind {
    const char* Kind;
    std::string Path;                   // as named
    std::vector<std::string> Entries;   // RelativeDir + FileName of the entries it adds
    std::vector<PathKindBox> Boxes;     // in order
    std::vector<std::string> Skipped;   // texts of paths passed over, sorted
};

// The tree below dir and the table's rows, in the order they are to be named (the duplicate
// comes after its file).
inline std::vector<PathKind> MakePathKinds(const std::string& dir)
{
    namespace fs = std::filesystem;
    WriteFile(dir + "/file.txt", "f");
    WriteFile(dir + "/tree/in.txt", "in");
    WriteFile(dir + "/tree/sub/deep.txt", "deep");
    mkfifo((dir + "/tree/pipe").c_str(), 0600);
    mkfifo((dir + "/pipe").c_str(), 0600);
    fs::create_directory_symlink(dir + "/tree", dir + "/tree/sub/loop");
    fs::create_symlink(dir + "/gone", dir + "/tree/dangling");
    fs::create_symlink(dir + "/gone", dir + "/dangling");
    fs::create_directory(dir + "/locked");
    WriteFile(dir + "/locked/hidden.txt", "h");
    chmod((dir + "/locked").c_str(), 0);
    // An ordinary user must be able to reach the rest (see AsOrdinaryUser).
    chmod(dir.c_str(), 0755);

    const auto notFound = [](const std::string& path) {
        return PathKindBox{mb::ErrorBox, "Could not add file \"" + path + "\" to queue: File not found!"};
    };
    return {
        {"file", dir + "/file.txt", {"file.txt"}, {}, {}},
        {"directory with a pipe, a dangling link and a loop inside",
         dir + "/tree/",
         {"tree/in.txt", "tree/sub/deep.txt"},
         {notFound(dir + "/tree/dangling")},
         {"Directory skipped, it lies inside itself: " + dir + "/tree/sub/loop",
          "Not a regular file, skipped: " + dir + "/tree/pipe"}},
        {"named pipe", dir + "/pipe", {}, {notFound(dir + "/pipe")}, {}},
        {"dangling link", dir + "/dangling", {}, {notFound(dir + "/dangling")}, {}},
        {"missing path", dir + "/missing.jpg", {}, {notFound(dir + "/missing.jpg")}, {}},
        {"unreadable directory",
         dir + "/locked",
         {},
         {{mb::ErrorBox, "Could not read the directory \"" + dir + "/locked\": Permission denied"}},
         {}},
        {"duplicate", dir + "/tree/../file.txt", {}, {{mb::Warning, dir + "/file.txt is already in the queue."}}, {}},
    };
}

// Runs as an ordinary user while it lives when the tests run as root, who may read any directory.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (geteuid() == 0 && seteuid(65534) == 0) root_ = true;
    }
    ~AsOrdinaryUser()
    {
        if (root_ && seteuid(0) != 0) std::abort();
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool root_ = false;
};

}  // namespace cobaltern::test
