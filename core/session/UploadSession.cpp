/*
 * Runs one upload from a prepared queue to its result. Prepare edits the queue on the main thread;
 * Transfer builds a job, wires the front end's hooks into it, connects and walks the queue; the
 * after-transfer calls read what the job left in the session's fields. Stop may come from any
 * thread at any time: jobMutex_ guards the job pointer, which Transfer publishes only while the
 * job lives, and stopRequested_ covers a stop that comes before the job exists. Queue outcome,
 * renames and warnings are written by the job's end-of-queue callback, not by Transfer itself.
 */
#include "core/session/UploadSession.h"

#include "core/history/UploadHistory.h"
#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/session/UploadRules.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <algorithm>

namespace cobaltern {

namespace {

// Raised when the user declines the debug question.
class AbortError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EAbort"; }
};

constexpr const char* PartialQuestion = TrNoop(
    "Some of the files in your queue have already been partially uploaded.\r\nDo you want to upload them again?");

bool PartlyUploaded(const QueueEntry& entry)
{
    // Any status other than Queued or Done counts, so every entry the queue walk has touched
    // without finishing is asked about.
    return entry.Status != FileStatus::Queued && entry.Status != FileStatus::Done;
}

}  // namespace

std::string ConnectFailureText(ConnectResult code)
{
    switch (code) {
    case ConnectResult::Unreachable: return Tr("Could not connect to server: Server not found!");
    case ConnectResult::LoginRefused: return Tr("Could not connect to server: Login failed!");
    default: return Tr("An unknown error occurred while connecting to the server.");
    }
}

UploadSession::UploadSession(Settings& cfg, ServerRecord* server, QueueEntryList& queue, LogLines& lines)
    : cfg_(cfg), server_(server), queue_(queue), lines_(lines)
{
}

bool UploadSession::Prepare(const ThumbnailRun& makeThumbnails)
{
    // A choice given for this upload overrides the stored setting.
    SetTransferTypes(queue_, Choices.TransferType.value_or(cfg_.Get(setting::TransferType)),
                     cfg_.Get(setting::TransferTypeAsciiExtensions));
    // Cancel ends here, after the transfer types were already set, before thumbnails and
    // auto-sort.
    if (!RequeuePartialFiles()) return false;
    const int thumbnailAction = Choices.ThumbnailAction.value_or(cfg_.Get(setting::ThumbDefaultAction));
    // The question is only asked when thumbnails are offered; with an empty makeThumbnails it is
    // still asked but nothing is made.
    if (OffersThumbnails(queue_) && ThumbnailsWanted(thumbnailAction) && makeThumbnails)
        makeThumbnails(queue_, ThumbSettingsOf(cfg_), cfg_.TempDir);
    // Without a server the rule list is empty, so asking for auto-sort always shows the no-rules
    // warning.
    if (Choices.AutoSort && !ApplyAutoSort(queue_, server_ ? server_->AutoSort : std::vector<std::string>{}))
        ShowMessageBox(Tr(NoAutoSortRules), mb::Warning, mb::Ok);
    // A form has no directories: the files of a named folder are posted one by one.
    if (server_ && server_->Kind == ServerKind::Form)
        for (auto& entry : queue_) entry->RemoteDir.clear();
    return true;
}

bool UploadSession::RequeuePartialFiles()
{
    if (std::none_of(queue_.begin(), queue_.end(), [](const auto& entry) { return PartlyUploaded(*entry); }))
        return true;
    const int answer = ShowMessageBox(Tr(PartialQuestion), mb::Confirmation, mb::Yes | mb::No | mb::Cancel);
    if (answer == mb::IdYes) {
        for (const auto& entry : queue_)
            if (PartlyUploaded(*entry)) entry->Status = FileStatus::Queued;
    }
    // Yes and No both go on; Cancel, or any other code the box returns, stops Prepare.
    return answer == mb::IdYes || answer == mb::IdNo;
}

void UploadSession::ReadSettings()
{
    JobSetup setup = JobSetupOf(cfg_);
    // Only choices that were set replace the store's values; Debug is always taken from the
    // choices.
    if (Choices.Overwrite) setup.Overwrite = static_cast<uint8_t>(*Choices.Overwrite);
    if (Choices.DirectoryCreation) setup.DirectoryCreation = static_cast<uint8_t>(*Choices.DirectoryCreation);
    setup.Debug = Choices.Debug;
    setup_ = std::move(setup);
}

void UploadSession::ArmJob(UploadJob& job, const Hooks& hooks)
{
    job.OnStatusText = hooks.Status;
    job.OnFileProgress = hooks.FileProgress;
    job.OnFileDone = hooks.FileDone;
    // The job is captured by reference because this runs inside ProcessQueue while the job still
    // lives; if the job never reports the end, queueOutcome_ stays Running and Transfer returns
    // that.
    job.OnQueueDone = [this, &job, queueDone = hooks.QueueDone](const RenameList& renamed) {
        queueOutcome_ = stopRequested_ ? UploadResult::Stopped : UploadResult::Done;
        renamed_ = renamed;
        warnings_ = job.Warnings();
        if (queueDone) queueDone(renamed);
    };
    job.OnAskQuestion = hooks.Question;
    job.OnMessage = hooks.Message;
}

UploadResult UploadSession::Transfer(const Hooks& hooks)
{
    // Settings are read once; a later Transfer reuses the same setup.
    if (!setup_) ReadSettings();
    ServerRecord& server = server_ ? *server_ : cfg_.Servers().Current();
    if (Choices.Debug) {
        // Raised before any job exists, so job_ and the queue are untouched.
        if (hooks.StartDebugging && !hooks.StartDebugging()) throw AbortError("Operation aborted");
        lines_.Append("# Debug enabled!");
    }
    const std::unique_ptr<UploadJob> job = MakeJob(*setup_, server.Kind, MakeProtocol, cfg_, lines_);
    ArmJob(*job, hooks);
    {
        std::lock_guard lock(jobMutex_);
        job_ = job.get();
        // Stop may have come before there was a job to cancel.
        if (stopRequested_) job_->Cancel();
    }
    // Forgotten before the job goes, whose disconnect may have to wait for the server.
    struct Forget {
        UploadSession& session;
        ~Forget()
        {
            std::lock_guard lock(session.jobMutex_);
            session.job_ = nullptr;
        }
    } forget{*this};

    connectCode_ = job->Connect(server);
    // This early return still runs Forget and frees the job.
    if (connectCode_ != ConnectResult::Connected) return UploadResult::ConnectFailed;
    if (hooks.Connected) hooks.Connected(job->Warnings());
    job->ProcessQueue(queue_, server.RootDir, TargetInsideRoot(server.RootDir, Choices.TargetDir));
    // Read after ProcessQueue returns, so it includes a Cancel from Stop during the walk.
    jobCancelled_ = job->Cancelled();
    return queueOutcome_;
}

void UploadSession::Stop()
{
    std::lock_guard lock(jobMutex_);
    stopRequested_ = true;
    // Same lock as the publishing block in Transfer: either Stop sees the job here or Transfer
    // sees the flag there.
    if (job_) job_->Cancel();
}

UrlContext UploadSession::Addresses() const
{
    UrlContext context = server_ ? AddressContext(*server_, Choices.TargetDir) : UrlContext{};
    // Set again so that without a server the empty context still carries the target directory.
    context.TargetDir = Choices.TargetDir;
    return context;
}

std::string UploadSession::RecordHistory() const
{
    // Without a server nothing is recorded and "" is returned.
    return server_ ? RecordUploadHistory(cfg_, *server_, Addresses(), queue_) : std::string();
}

void UploadSession::DeleteThumbnails() { cobaltern::DeleteThumbnails(queue_); }

}  // namespace cobaltern
