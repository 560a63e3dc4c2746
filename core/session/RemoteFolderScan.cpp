#include "core/session/RemoteFolderScan.h"

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/session/UploadSession.h"
#include "core/settings/FolderNodeList.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <stdexcept>

namespace cobaltern {

namespace {

// The text with its first "%s" replaced by the value.
std::string WithValue(std::string pattern, const std::string& value)
{
    const size_t at = pattern.find("%s");
    if (at != std::string::npos) pattern.replace(at, 2, value);
    return pattern;
}

// A directory that cannot be entered ends the walk: the tree below it would be missing.
[[noreturn]] void CannotEnter(const std::string& path)
{
    throw Error(WithValue(Tr("Could not change into the remote directory \"%s\"."), path));
}

}  // namespace

RemoteFolderScan::RemoteFolderScan(ServerRecord& server, JobSetup places, ProtocolFactory makeProtocol)
    : server_(server), places_(std::move(places)), makeProtocol_(std::move(makeProtocol))
{
}

RemoteFolderScan::~RemoteFolderScan()
{
    if (!thread_.joinable()) return;
    Terminate();
    thread_.join();
}

void RemoteFolderScan::Start()
{
    if (thread_.joinable()) throw std::logic_error("The directory synchronisation was started twice.");
    thread_ = std::thread([this] { Run(); });
}

void RemoteFolderScan::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

void RemoteFolderScan::Terminate()
{
    terminated_ = true;
    std::lock_guard lock(jobMutex_);
    if (job_) job_->Cancel();
}

size_t RemoteFolderScan::StatusCount() const
{
    std::lock_guard lock(statusMutex_);
    return status_.size();
}

std::vector<std::string> RemoteFolderScan::StatusLines(size_t from) const
{
    std::lock_guard lock(statusMutex_);
    if (from >= status_.size()) return {};
    return {status_.begin() + static_cast<std::ptrdiff_t>(from), status_.end()};
}

std::string RemoteFolderScan::Failure() const
{
    std::lock_guard lock(statusMutex_);
    return failure_;
}

std::string RemoteFolderScan::FailureMessage() const
{
    std::string text = Tr(SyncTexts::Failed);
    const std::string reason = Failure();
    if (!reason.empty()) text += "\r\n\r\n" + reason;
    if (Restored()) text += "\r\n\r\n" + Tr(SyncTexts::Restored);
    return text;
}

void RemoteFolderScan::AddStatus(std::string line)
{
    std::lock_guard lock(statusMutex_);
    status_.push_back(std::move(line));
}

void RemoteFolderScan::Run()
{
    std::unique_ptr<UploadJob> job;
    try {
        // No directory is ever created: one that cannot be entered makes ChangeDirectory fail.
        constexpr auto Cancel = static_cast<uint8_t>(MissingDirectoryAnswer::Cancel);
        job = makeProtocol_ ? std::make_unique<UploadJob>(makeProtocol_, 0, Cancel)
                            : std::make_unique<UploadJob>(server_.Kind, 0, Cancel);
        job->Lines = &lines_;
        job->TempDir = places_.TempDir;
        job->ConfigDir = places_.ConfigDir;
        job->ProgramDir = places_.ProgramDir;
        {
            std::lock_guard lock(jobMutex_);
            job_ = job.get();
        }
        // A stop that came before the job existed.
        if (Terminated()) job->Cancel();
        Walk(*job);
    } catch (const std::exception& e) {
        // Before the folders were taken aside: the tree is as it was.
        std::lock_guard lock(statusMutex_);
        failure_ = e.what();
        if (!Terminated()) result_ = SyncResult::Failed;
    }
    {
        std::lock_guard lock(jobMutex_);
        job_ = nullptr;
    }
    // Freed here, on the walking thread: its disconnect may wait for the server.
    job.reset();
}

void RemoteFolderScan::Walk(UploadJob& job)
{
    const size_t mark = lines_.Count();
    const ConnectResult code = job.Connect(server_);
    if (code != ConnectResult::Connected) {
        if (!Terminated()) {
            const auto reasons = LoggedErrors(lines_, mark, "Connect");
            std::lock_guard lock(statusMutex_);
            failure_ = reasons.empty() ? ConnectFailureText(code) : reasons.back();
            result_ = SyncResult::Failed;
        }
        return;
    }
    AddStatus(Tr("Connected."));
    if (!job.ChangeDirectory(server_.RootDir)) {
        if (Terminated()) return;
        CannotEnter(server_.RootDir);
    }
    AddStatus(Tr("Changed working directory to ") + server_.RootDir + ".");

    // The folders from before the walk wait here until it has ended: a failed walk puts them back.
    std::unique_ptr<FolderNodeList> before = std::move(server_.Children);
    server_.Children = std::make_unique<FolderNodeList>();
    try {
        SyncFolder(job, server_, 0);
    } catch (const std::exception& e) {
        if (Terminated()) return;  // stopped by the user: what was found stays
        server_.Children = std::move(before);
        restored_ = true;
        std::lock_guard lock(statusMutex_);
        failure_ = e.what();
        result_ = SyncResult::Failed;
        return;
    }
    if (!Terminated()) result_ = SyncResult::Finished;
}

void RemoteFolderScan::SyncFolder(UploadJob& job, FolderNode& parent, int depth)
{
    if (Terminated()) return;
    const bool folder = &parent != &server_;
    if (folder && !job.ChangeDirectory(parent.Name)) {
        if (Terminated()) return;
        CannotEnter(parent.Path());
    }
    std::vector<std::string> names;
    job.ListDirectories(names);
    for (const std::string& name : names) {
        if (Terminated()) break;
        auto made = std::make_unique<FolderNode>();
        made->Name = name;
        FolderNode* child = parent.AddChild(std::move(made));
        const std::string path = child->Path();
        AddStatus(Tr("Found: ") + path);
        ++count_;
        if (OnFound) OnFound(path);
        // config.xml refuses deeper trees; a server whose directories lead into themselves
        // (links it shows as directories) would otherwise be walked for ever.
        if (depth + 1 < MaxFolderDepth)
            SyncFolder(job, *child, depth + 1);
        else
            job.Log("Not walked below " + path + ": folders nest at most " + std::to_string(MaxFolderDepth) +
                        " levels deep.",
                    1);
    }
    if (folder && !Terminated() && !job.ChangeDirectory("..")) {
        if (Terminated()) return;
        CannotEnter(parent.Path() + "/..");
    }
}

}  // namespace cobaltern
