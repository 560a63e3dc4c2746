/*
 * Builds the upload queue from given paths: a regular file becomes a TnkFile entry, a directory is
 * walked recursively with each step down raising the level given to InitFromPath, and anything
 * missing, unreadable or not regular is refused with an error box and counted. paths_ holds the
 * local paths already queued so that a repeat is skipped with a warning; walking_ holds the device
 * and inode of the directories on the current walk, so that a link back into one of them is
 * refused. SortQueue and SetTransferTypes then order the entries and set their transfer modes.
 */
#include "upload/QueueBuilder.h"

#include "catalogue/Common.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <memory>
#include <numeric>
#include <sys/stat.h>

namespace cobaltern {

namespace {

// The message format with its "%s" placeholders filled in order.
std::string Fill(const char* format, const std::string& first, const std::string& second = {})
{
    std::string out;
    int used = 0;
    for (const char* p = format; *p; ++p) {
        // Only the first two "%s" are replaced and a third is copied as is; "%s: %s" with "a.txt"
        // and "denied" gives "a.txt: denied".
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            out += used++ == 0 ? first : second;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// A named path as the walk needs it: absolute, so that a directory given as "." or "pics/.." still
// has its own name to give to the remote sub-directories, and without a trailing "/".
std::string NamedPath(const std::string& path)
{
    std::string out = path;
    try {
        // lexically_normal resolves the dots: "pics/.." in "/home/u" becomes "/home/u/", whose
        // trailing "/" the loop below strips while keeping a bare "/".
        out = std::filesystem::absolute(path).lexically_normal().string();
    } catch (const std::exception&) {
        // Without a working directory the path stays as it was given.
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

QueueBuilder::QueueBuilder(TnkFileList& queue, std::function<void(const std::string& line)> log)
    : queue_(queue), log_(std::move(log))
{
    paths_.reserve(queue_.size());
    for (const auto& entry : queue_) paths_.insert(entry->LocalPath);
}

void QueueBuilder::Log(const std::string& line)
{
    if (log_) log_(line);
}

void QueueBuilder::Refuse(const char* format, const std::string& path, const std::string& reason)
{
    ++refused_;
    ShowMessageBox(Fill(format, path, reason), mb::ErrorBox, mb::Ok);
}

void QueueBuilder::AddPathToQueue(const std::string& given, uint32_t level)
{
    // Only top-level paths are normalized; deeper paths are built from a prefix that already is.
    const std::string path = level == 0 ? NamedPath(given) : given;
    struct stat st {};
    const bool found = stat(path.c_str(), &st) == 0;
    if (found && S_ISREG(st.st_mode)) {
        AddFile(path, level);
        return;
    }
    Log("File not found: " + path);
    if (!found) {
        Refuse(QueueMessages::NotFound, path);
    } else if (!S_ISDIR(st.st_mode)) {
        // A pipe or a device would block the upload or never end.
        Refuse(QueueMessages::NotRegular, path);
    } else {
        Log("Directory found: " + path);
        AddDirectory(path, level, st.st_dev, st.st_ino);
    }
}

void QueueBuilder::AddFile(const std::string& path, uint32_t level)
{
    // A path already queued, given twice or reached twice through links, is warned about and not
    // counted as refused.
    if (paths_.count(path) != 0) {
        ShowMessageBox(Fill(QueueMessages::AlreadyQueued, path), mb::Warning, mb::Ok);
        return;
    }
    auto entry = std::make_unique<TnkFile>();
    try {
        entry->InitFromPath(path, level);
    } catch (const std::exception& e) {
        // An entry that cannot be set up from its file is refused and dropped.
        ++refused_;
        ShowMessageBox(e.what(), mb::ErrorBox, mb::Ok);
        return;
    }
    Log("File added: " + entry->FileName + " [L=" + std::to_string(level) + "]");
    paths_.insert(entry->LocalPath);
    queue_.push_back(std::move(entry));
    ++added_;
}

void QueueBuilder::AddDirectory(const std::string& path, uint32_t level, dev_t device, ino_t inode)
{
    const auto self = std::make_pair(device, inode);
    // Only the ancestors of the current directory are in walking_, so a link back to one of them
    // is refused while the same directory reached by two sibling links is walked twice.
    if (std::find(walking_.begin(), walking_.end(), self) != walking_.end()) {
        Refuse(QueueMessages::LinkLoop, path);
        return;
    }
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        Refuse(QueueMessages::Unreadable, path, std::strerror(errno));
        return;
    }
    // The names are read first, so that only one directory handle is open per level of the walk.
    std::vector<std::string> names;
    // errno is cleared before each readdir, so a null return with errno set means a read error
    // rather than the end.
    errno = 0;
    while (dirent* item = readdir(dir.get())) {
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        errno = 0;
    }
    const int readError = errno;
    // Closing before descending keeps one handle open per level.
    dir.reset();
    walking_.push_back(self);
    // Keeps the root from doubling its slash: "/" and "etc" give "/etc".
    const std::string prefix = path == "/" ? path : path + "/";
    for (const auto& name : names) AddPathToQueue(prefix + name, level + 1);
    walking_.pop_back();
    // The names read before the error are still queued; the error is reported afterwards.
    if (readError != 0) Refuse(QueueMessages::Unreadable, path, std::strerror(readError));
}

void SortQueue(TnkFileList& queue)
{
    std::vector<std::string> keys;
    keys.reserve(queue.size());
    // Keys are computed once per entry rather than in each comparison.
    for (const auto& entry : queue) keys.push_back(CollationKey(entry->RelativeDir + entry->FileName));
    std::vector<size_t> order(queue.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorting indices with stable_sort keeps entries of equal key in their queue order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    TnkFileList sorted;
    sorted.reserve(queue.size());
    for (size_t i : order) sorted.push_back(std::move(queue[i]));
    queue = std::move(sorted);
}

void SetTransferTypes(TnkFileList& queue, int setting, const std::string& asciiExtensions)
{
    constexpr uint8_t Ascii = 0, Binary = 1;
    std::unordered_set<std::string> ascii;
    // Listed extensions are lowercased; each entry's Extension is compared as it stands.
    for (const auto& item : ParseCommaText(asciiExtensions)) ascii.insert(AsciiLower(item));
    for (auto& entry : queue) {
        // Setting 1 makes every entry binary, 2 every entry ASCII, and any other value decides by
        // the extension list.
        if (setting == 1) entry->TransferType = Binary;
        else if (setting == 2) entry->TransferType = Ascii;
        else entry->TransferType = ascii.count(entry->Extension) != 0 ? Ascii : Binary;
    }
}

}  // namespace cobaltern
