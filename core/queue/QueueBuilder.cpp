#include "core/queue/QueueBuilder.h"

#include "core/i18n/Translation.h"
#include "core/platform/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace cobaltern {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string NamedPath(const std::string& path)
{
    std::string out = path;
    try {
        if (!path.empty()) out = std::filesystem::absolute(path).lexically_normal().string();
    } catch (const std::exception&) {
        // Without a working directory the path stays as it was given.
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

QueueBuilder::QueueBuilder(FileQueue& queue, Report report) : queue_(queue), report_(std::move(report)) {}

void QueueBuilder::Log(const std::string& line) const
{
    if (report_.Log) report_.Log(line);
}

void QueueBuilder::Skip(const std::string& text) const
{
    if (report_.Skipped) report_.Skipped(text);
}

void QueueBuilder::Refuse(const std::string& text)
{
    ++refused_;
    ShowMessageBox(text, mb::ErrorBox, mb::Ok);
}

void QueueBuilder::AddPathToQueue(const std::string& given, uint32_t level)
{
    const std::string path = level == 0 ? NamedPath(given) : given;
    struct stat st {};
    const bool found = stat(path.c_str(), &st) == 0;
    if (found && S_ISREG(st.st_mode)) {
        AddFile(path, level);
        return;
    }
    Log("File not found: " + path);
    if (found && S_ISDIR(st.st_mode)) {
        Log("Directory found: " + path);
        AddDirectory(path, level, st.st_dev, st.st_ino);
    } else if (found && level > 0) {
        // A pipe, socket or device inside a directory: reading one could block the upload for
        // ever, and none of them is a file the user meant to share.
        Skip(Format(QueueMessages::NotRegular, {path}));
    } else {
        Refuse(Format(Tr(QueueMessages::NotFound), {path}));
    }
}

void QueueBuilder::AddFile(const std::string& path, uint32_t level)
{
    if (queue_.Contains(path)) {
        ShowMessageBox(Format(Tr(QueueMessages::AlreadyQueued), {path}), mb::Warning, mb::Ok);
        return;
    }
    auto entry = std::make_unique<QueueEntry>();
    try {
        entry->InitFromPath(path, level);
    } catch (const std::exception& e) {
        Refuse(e.what());
        return;
    }
    Log("File added: " + entry->FileName + " [L=" + std::to_string(level) + "]");
    queue_.Append(std::move(entry));
    ++added_;
}

void QueueBuilder::AddDirectory(const std::string& path, uint32_t level, dev_t device, ino_t inode)
{
    const auto self = std::make_pair(device, inode);
    if (std::find(walking_.begin(), walking_.end(), self) != walking_.end()) {
        // Every file below it is queued by the walk already under way.
        Skip(Format(QueueMessages::LinkLoop, {path}));
        return;
    }
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        Refuse(Format(Tr(QueueMessages::Unreadable), {path, std::strerror(errno)}));
        return;
    }
    // The names are read first, so that only one directory handle is open per level of the walk.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* item = readdir(dir.get())) {
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        errno = 0;
    }
    const int readError = errno;
    dir.reset();
    walking_.push_back(self);
    const std::string prefix = path == "/" ? path : path + "/";
    for (const auto& name : names) AddPathToQueue(prefix + name, level + 1);
    walking_.pop_back();
    if (readError != 0) Refuse(Format(Tr(QueueMessages::Unreadable), {path, std::strerror(readError)}));
}

}  // namespace cobaltern
