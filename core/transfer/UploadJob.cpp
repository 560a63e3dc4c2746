/*
 * Runs an upload queue for one job. ProcessQueue enters the root and target directories on the
 * job's own connection, then WalkQueue takes up each entry in turn: TakeUp resolves its directory,
 * DecideUpload settles whether and under which name it goes (asking, renaming or resuming as the
 * policies say), and the entry is either sent at once on the job's connection or handed to a
 * ConnectionPool. Handed-over transfers wait in QueueRun::Open in queue order and are settled from
 * its front on the job's thread, so results, retries and questions come in that order. A name
 * still being sent by a connection is waited for before it is checked on the server.
 */
#include "core/transfer/UploadJob.h"

#include "core/i18n/Translation.h"
#include "core/platform/Common.h"
#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/settings/ServerRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <deque>
#include <sys/stat.h>
#include <vector>

namespace cobaltern {

namespace {

// A CR or LF in a name would end a protocol command early and start another one, so such a
// name never reaches a protocol.
void RefuseLineBreaks(const std::string& name)
{
    // Returns at once when there is no CR or LF. Otherwise the error shows the name with each
    // break written out, so "a", LF, "b" appears as a\nb and the user can see where the break is.
    if (name.find_first_of("\r\n") == std::string::npos) return;
    std::string shown;
    for (char c : name) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else shown += c;
    }
    throw Error(Format(
        Tr("The name \"%s\" contains a line break, which cannot be sent to the server. Please rename it and try again."),
        {shown}));
}

// Runs a question to the user. The time it is open is taken off the entry's transfer clock, so
// that speeds and time estimates count only the time the transfer ran.
template <class Ask>
int AskOffTheClock(QueueEntry* entry, Ask ask)
{
    // The open time is added to StartTime, so elapsed time counts as if the question never
    // happened: an entry started at T and asked for d gets StartTime T+d. With no current entry
    // (null), nothing is adjusted.
    const double asked = NowDateTime();
    const int answer = ask();
    if (entry) entry->StartTime = entry->StartTime.load() + (NowDateTime() - asked);
    return answer;
}

// True only for a path that stat finds and that is not a directory, so a directory given as a
// local file counts as missing.
bool LocalFileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Results of HTTP forms are addresses; either scheme, in any letter case. A result with control
// characters, white space or quotes is none: it would carry terminal commands or markup from the
// server into the links and onto the user's terminal.
bool IsUrl(const std::string& text)
{
    // Checks every byte as unsigned: any byte up to space (control characters and space), DEL, or
    // either quote rejects the text. Bytes from 0x80 pass.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f || c == '"' || c == '\'') return false;
    auto startsWith = [&](const char* prefix) {
        size_t i = 0;
        for (; prefix[i]; ++i)
            if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

// An entry's remote directory as the job walks it: relative to the target directory (as the
// addresses of the uploaded files take it), without empty or "." components and with "a/.."
// resolved, trailing "/" removed. The way back up is one ".." per component, which holds only for
// such a path; one that climbs above the target directory could not be walked back at all.
std::string EntryDirectory(const std::string& remoteDir)
{
    // Walks every component, including the empty one after a trailing "/", because start may equal
    // the size. For example, "a/./b//../c/" gives a and b, the ".." pops b, then c is added, for
    // "a/c". "../x" raises before anything is kept, and "" gives "".
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= remoteDir.size()) {
        size_t slash = remoteDir.find('/', start);
        if (slash == std::string::npos) slash = remoteDir.size();
        std::string part = remoteDir.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty())
                throw Error(Format(Tr("The remote directory \"%s\" leads out of the target directory. Please choose a "
                                      "directory below it."),
                                   {remoteDir}));
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

// Local time as "YYYY-MM-DD HH:MM:SS". Uses the reentrant localtime_r because WriteLine is also
// reached from the pool's connection threads through LogLine.
std::string LogTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// Shown by AskQuestion through Tr, like DirectoryMissingText below.
const char* const FileExistsText = TrNoop(
    "A file you are trying to upload already exists on the server. You can either skip this upload, rename the "
    "old file to make space for the new one or overwrite the old file with the new one. What do you want to do?");
const char* const DirectoryMissingText = TrNoop(
    "The directory you are trying to upload files to does not exist on the server. Cobaltern can try to create "
    "this directory for you, but this may fail for various reasons. If you would rather create the folder "
    "yourself or choose another one, you can cancel the upload here.");

}  // namespace

// Looks only at lines from index from onward. A line must hold the tab-and-marker that WriteLine's
// timestamp and LogException produce, and " in context: ". The text after that (the error's
// what()) is returned, so "...\t!! Exception Error in ProcessQueue: Lost connection" gives "Lost
// connection".
std::vector<std::string> LoggedErrors(const LogLines& lines, size_t from, const std::string& context)
{
    const std::string marker = " in " + context + ": ";
    std::vector<std::string> errors;
    const auto all = lines.Snapshot();
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].find("\t!! Exception ") == std::string::npos) continue;
        const size_t at = all[i].find(marker);
        if (at != std::string::npos) errors.push_back(all[i].substr(at + marker.size()));
    }
    return errors;
}

// The factory passes kind to CreateProtocol, so the job's own connection and every pool connection
// get a protocol of the same kind.
UploadJob::UploadJob(ServerKind kind, uint8_t overwritePolicy, uint8_t directoryPolicy)
    : UploadJob([kind](ProtocolHost& host) { return CreateProtocol(kind, host); }, overwritePolicy, directoryPolicy)
{
}

// The policies are cast straight to the answer enums. connection_ is built with the same factory
// and this job as its host.
UploadJob::UploadJob(const ProtocolFactory& makeProtocol, uint8_t overwritePolicy, uint8_t directoryPolicy)
    : makeProtocol_(makeProtocol), overwrite_(static_cast<ExistingFileAnswer>(overwritePolicy)),
      directory_(static_cast<MissingDirectoryAnswer>(directoryPolicy))
{
    connection_ = std::make_unique<Connection>(makeProtocol, *this);
}

// Log may raise (through SaveLog, for one), hence the catch. connection_ is reset here so the
// connection and its protocol go before the job's other members.
UploadJob::~UploadJob()
{
    try {
        Log("[TUpload.Destroy]");
    } catch (...) {
        // Nothing may escape a destructor; the line is only a trace.
    }
    connection_.reset();
}

// Lines at level 2 and above are always written; lower ones only when LogEnabled is unset or
// returns true. Nothing is written without Lines. There is no save here, so the connection
// threads, which reach this through LogLine, never trigger SaveLog.
void UploadJob::WriteLine(const std::string& text, int level)
{
    if (Lines && (level >= 2 || !LogEnabled || LogEnabled())) Lines->Append(LogTimestamp() + "\t" + text);
}

// The job's own lines also save the log after each line when debugging.
void UploadJob::Log(const std::string& text, int level)
{
    WriteLine(text, level);
    if (Debug && SaveLog) SaveLog();
}

void UploadJob::StatusText(const std::string& text, StatusKind code)
{
    if (OnStatusText) OnStatusText(text, code);
}

// Without OnMessage the text is raised as an Error, as PoolOwner::Message promises. The time the
// box is open is taken off the current entry's clock.
int UploadJob::Message(const std::string& text, int type, int buttons)
{
    if (!OnMessage) throw Error(text);
    return AskOffTheClock(current_.load(), [&] { return OnMessage(text, type, buttons); });
}

// Unlike Message, gives no answer when there is no one to ask, and leaves the entry's clock alone.
std::optional<int> UploadJob::AskUser(const std::string& text, int type, int buttons)
{
    if (!OnMessage) return std::nullopt;
    return OnMessage(text, type, buttons);
}

// Remembers the record for Server() before LogIn, which reads it.
ConnectResult UploadJob::Connect(ServerRecord& server)
{
    server_ = &server;
    return LogIn(connection_->Link());
}

// Every call logs the text and shows it, but warnings_ keeps each distinct text only once.
void UploadJob::Warn(const std::string& text)
{
    Log(text, 1);
    if (std::find(warnings_.begin(), warnings_.end(), text) == warnings_.end()) warnings_.push_back(text);
    StatusText(text, StatusKind::Step);
}

// The flag is set first, so every Cancelled() check sees it. Disconnecting the protocol then makes
// a running transfer fail promptly. poolMutex_ pairs with QueueRun, which sets and clears pool_
// under it, so a Cancel from another thread reaches either the live pool or none.
void UploadJob::Cancel()
{
    Log("CANCEL", 1);
    cancelled_ = true;
    connection_->Link().Disconnect();
    std::lock_guard lock(poolMutex_);
    if (pool_) pool_->Cancel();
}

void UploadJob::ListDirectories(std::vector<std::string>& names) { connection_->Link().ListDirectories(names); }

// Progress is counted on the current entry. OnFileProgress runs only when CountSent returns true
// for the new count.
void UploadJob::ReportProgress(int64_t count)
{
    QueueEntry* entry = current_.load();
    if (!entry || !entry->CountSent(count)) return;
    if (OnFileProgress) OnFileProgress(*entry);
}

// The third argument to OnAskQuestion is the index of the last button. An answer carrying
// RememberAnswer becomes the policy for the rest of the run: Overwrite|RememberAnswer sets
// overwrite_ to Overwrite, so later files are no longer asked. Negative answers are passed through
// as they are.
int UploadJob::AskQuestion(QuestionKind kind, const std::string& name)
{
    Log("Showing dialog... [" + std::to_string(static_cast<unsigned>(kind)) + ": " + name + "]");
    std::string title, label, text;
    if (kind == QuestionKind::DirectoryMissing) {
        title = Tr("Directory Not Found");
        label = Tr("Directory:");
        text = Tr(DirectoryMissingText);
        questionButtons_ = {{Tr("Cancel"), AnswerCode(MissingDirectoryAnswer::Cancel)},
                            {Tr("Create"), AnswerCode(MissingDirectoryAnswer::Create)}};
    } else {
        title = Tr("File Exists");
        label = Tr("Filename:");
        text = Tr(FileExistsText);
        if (kind == QuestionKind::FileExistsResumable)
            questionButtons_ = {{Tr("Skip"), AnswerCode(ExistingFileAnswer::Skip)},
                                {Tr("Overwrite"), AnswerCode(ExistingFileAnswer::Overwrite)},
                                {Tr("Resume"), AnswerCode(ExistingFileAnswer::Resume)},
                                {Tr("Rename Old"), AnswerCode(ExistingFileAnswer::RenameOld)},
                                {Tr("Rename New"), AnswerCode(ExistingFileAnswer::RenameNew)}};
        else
            questionButtons_ = {{Tr("Skip"), AnswerCode(ExistingFileAnswer::Skip)},
                                {Tr("Overwrite"), AnswerCode(ExistingFileAnswer::Overwrite)},
                                {Tr("Rename Old"), AnswerCode(ExistingFileAnswer::RenameOld)},
                                {Tr("Rename New"), AnswerCode(ExistingFileAnswer::RenameNew)}};
    }
    // With no one to ask, the question is raised as an error naming its title and the file or
    // directory.
    if (!OnAskQuestion)
        throw Error(Format(Tr("%s: %s\r\n\r\nThis upload cannot ask what to do."), {title, name}));
    int answer = AskOffTheClock(current_.load(), [&] {
        return OnAskQuestion(title, label, static_cast<int>(questionButtons_.size()) - 1, questionButtons_, name,
                             text);
    });
    Log("Dialog result: " + std::to_string(answer));
    // Only non-negative answers are checked for the remember bit; it is removed before the answer
    // is returned.
    if (answer >= 0 && (answer & RememberAnswer)) {
        answer &= ~RememberAnswer;
        // A resume answer belongs to this one file only.
        const auto code = static_cast<uint8_t>(answer);
        // Only the plain FileExists and DirectoryMissing questions store the answer;
        // FileExistsResumable never does.
        if (kind == QuestionKind::FileExists) overwrite_ = static_cast<ExistingFileAnswer>(code);
        else if (kind == QuestionKind::DirectoryMissing) directory_ = static_cast<MissingDirectoryAnswer>(code);
    }
    return answer;
}

bool UploadJob::ChangeDirectory(std::string path)
{
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    // An empty path means staying where the connection is. Trailing slashes are stripped before
    // this, but a lone "/" is kept.
    if (path.empty()) return true;
    RefuseLineBreaks(path);
    Log("Changing directory to " + path);
    if (connection_->Link().ChangeDir(path)) return true;
    Log("Changing directory failed!", 1);
    // The stored policy answers unless it is Ask. Only Create goes on; any other answer returns
    // false, and the caller then treats the directory as not entered.
    int answer = AnswerCode(directory_);
    if (directory_ == MissingDirectoryAnswer::Ask) answer = AskQuestion(QuestionKind::DirectoryMissing, path);
    if (answer != AnswerCode(MissingDirectoryAnswer::Create)) return false;
    // A path with ".." needs an extra Yes before creation is tried.
    if (path.find("..") != std::string::npos &&
        Message(Tr("The directory you are trying to create contains relative paths ('/../'). This will most likely "
                   "cause directory creation to fail.\r\nDo you still want to create this directory?"),
                mb::ErrorBox, mb::Yes | mb::No) != mb::IdYes)
        return false;
    return CreateDirectories(path);
}

bool UploadJob::CreateDirectories(const std::string& path)
{
    RefuseLineBreaks(path);
    const bool absolute = !path.empty() && path[0] == '/';
    // Positions count from 1, as in the log line.
    size_t i = path.rfind("./", 0) == 0 ? 3 : (absolute ? 2 : 1);
    // i is the 1-based start of the current component. "./a/b" starts at 3; "/a/b" starts at 2,
    // and its first component gets the "/" back so it is entered from the root.
    Log("Creating directory " + path + " [I = " + std::to_string(i) + "]");
    bool created = false;
    while (!Cancelled()) {
        // For example, "/a/b": i=2, the slash at index 2 gives end=3 and component "a", which
        // becomes "/a"; then i=4, no slash, end=5, component "b"; then i=6 ends the walk.
        size_t slash = path.find('/', i - 1);
        size_t end = slash == std::string::npos ? path.size() + 1 : slash + 1;  // 1-based position of that "/"
        std::string component = path.substr(i - 1, end - i);
        if (absolute && i == 2) component = "/" + component;
        // An empty component means the path ended at a "/", as in "a/"; nothing is made for it and
        // the walk stops.
        const bool last = component.empty() || component == "/";
        // Each component is first tried with ChangeDir. Once one had to be made, every later one
        // is made without trying, since it cannot exist yet below a new directory.
        if (!last && (created || !connection_->Link().ChangeDir(component))) {
            created = true;
            if (!connection_->Link().MakeDir(component) || !connection_->Link().ChangeDir(component))
                throw Error(Tr(UploadErrors::DirectoryCreation));
        }
        i = end + 1;
        if (i > path.size() || last) break;
    }
    return true;
}

// Splits at the last dot: "photo.jpg" tries "photo_001.jpg", "photo_002.jpg" and so on up to
// "_999", and 1000 raises NoFreeName. "README" gives "README_001", and ".bashrc" gives
// "_001.bashrc". On cancel the candidate is returned unchecked, and callers test Cancelled()
// themselves. RemoteExists first waits for any open transfer to the candidate.
std::string UploadJob::FindFreeName(const std::string& name)
{
    RefuseLineBreaks(name);
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (unsigned n = 1;; ++n) {
        if (n == 1000) throw Error(Tr(UploadErrors::NoFreeName));
        char number[8];
        std::snprintf(number, sizeof number, "_%.3u", n);
        std::string candidate = stem + number + ext;
        if (Cancelled() || !RemoteExists(candidate)) return candidate;
    }
}

bool UploadJob::RenameExisting(const std::string& name)
{
    std::string fresh = FindFreeName(name);
    if (Cancelled()) {
        Log("--> Renaming " + name + " failed!", 2);
        return false;
    }
    Log("--> Renaming " + name + " to " + fresh + ".");
    bool renamed = connection_->Link().Rename(name, fresh);
    // Only renames the server accepted are kept; ProcessQueueDone hands the list to OnQueueDone.
    if (renamed) renamed_.emplace_back(name, fresh);
    Log("...done");
    return renamed;
}

// Used for the thumbnail in SendNow. result stays empty when the file is not sent; otherwise it is
// the protocol's own result, or the remote name used.
void UploadJob::UploadFile(QueueEntry& entry, std::string& result)
{
    result.clear();
    const Decision decision = DecideUpload(entry);
    if (!decision.Send) return;
    connection_->Link().Put(entry, decision.Name, result, decision.Resume);
    if (result.empty()) result = decision.Name.empty() ? entry.FileName : decision.Name;
}

// Returns the default Decision (Send false) for a file to skip. A file that does not exist
// remotely goes under its own name without a question.
UploadJob::Decision UploadJob::DecideUpload(QueueEntry& entry)
{
    if (!LocalFileExists(entry.LocalPath)) throw Error(Tr(UploadErrors::MissingLocalFile));
    const std::string& name = entry.FileName;
    RefuseLineBreaks(name);
    if (!RemoteExists(name)) {
        if (Cancelled()) {
            Log("--- Skipping " + name + " [cancel]");
            return {};
        }
        return {true, std::string(), false};
    }
    const int64_t remoteSize = connection_->Link().FileSize(name);
    Log("File exists: " + name + " - " + std::to_string(remoteSize) + "b", 1);
    // Resumable only when the protocol can resume and the remote copy is partial: remote 400 bytes
    // with local 1000 can resume, while remote 0 or 1000 bytes cannot.
    const bool resumable = connection_->Link().CanResume() && remoteSize > 0 && remoteSize < entry.Size;
    int answer = AnswerCode(overwrite_);
    // A Resume policy on a file that cannot be resumed asks instead of resuming.
    if (overwrite_ == ExistingFileAnswer::Ask || (overwrite_ == ExistingFileAnswer::Resume && !resumable))
        answer = AskQuestion(resumable ? QuestionKind::FileExistsResumable : QuestionKind::FileExists, name);
    // The old file must never be overwritten when it could not be moved aside.
    if (answer == AnswerCode(ExistingFileAnswer::RenameOld) && !RenameExisting(name) && !Cancelled())
        throw Error(Format(Tr("Could not rename the existing file %s on the server, so it was not overwritten."), {name}));
    // A RenameNew answer sends under a free name, so the old file stays.
    const std::string target = answer == AnswerCode(ExistingFileAnswer::RenameNew) ? FindFreeName(name) : name;
    // 0 (no answer), Skip, or ClosedAnswer.
    if (answer < AnswerCode(ExistingFileAnswer::Overwrite) || answer > AnswerCode(ExistingFileAnswer::Resume) ||
        Cancelled()) {
        // Cancel and skip are told apart only in the log; both return a Decision that sends
        // nothing.
        if (Cancelled()) Log("--- Skipping " + name + " [cancel]");
        else Log("--- Skipping " + name + " [overwrite = " + std::to_string(answer) + "]");
        return {};
    }
    const bool resume = answer == AnswerCode(ExistingFileAnswer::Resume);
    // The protocol is told to resume, with ResumeOffset set to the remote size, for example 400.
    if (resume) entry.ResumeOffset = remoteSize;
    return {true, target, resume};
}

// If the root or target directory cannot be entered, the job cancels rather than raises, so the
// queue end is reported through the cancelled branch. An exception is logged, and the queue end is
// still reported unless ProcessQueueDone already ran.
void UploadJob::ProcessQueue(QueueEntryList& queue, const std::string& rootDir, const std::string& targetDir)
{
    try {
        StatusText(Tr("Changing directory..."), StatusKind::Step);
        if (!ChangeDirectory(rootDir) || !ChangeDirectory(targetDir)) Cancel();
        connection_->InTargetDirectory();
        if (Cancelled()) {
            Log("Upload cancelled.", 1);
            ProcessQueueDone();
        } else {
            Log("Uploading " + std::to_string(queue.size()) + " files...");
            WalkQueue(queue, rootDir, targetDir);
        }
    } catch (const std::exception& e) {
        LogException(e, "ProcessQueue");
        if (!queueDoneRan_) ProcessQueueDone();
    }
}

// Passes the job's ChangeDirectory to Enter, so every directory it enters goes through the
// missing-directory policy and its questions.
bool UploadJob::EnterEntryDirectory(const std::string& target)
{
    StatusText(Format(Tr("Changing directory to \"%s\"..."), {target}), StatusKind::Step);
    Log("New working directory \"" + target + "\" (was: \"" + connection_->Dir() + "\")");
    return connection_->Enter(target, [this](const std::string& path) { return ChangeDirectory(path); });
}

// After a cancel the entry is marked Cancelled and the queue stops without a question. Otherwise
// the entry is marked Error and the user chooses Abort (Stop), Retry or Ignore (Next).
UploadJob::EntryStep UploadJob::EntryFailed(QueueEntry& entry, const std::exception& error)
{
    LogException(error, "ProcessQueueAction");
    if (Cancelled()) {
        entry.SetResult(FileStatus::Cancelled, std::string());
        return EntryStep::Stop;
    }
    entry.SetResult(FileStatus::Error, std::string());
    int answer = Message(Format(Tr("An error occurred while uploading file %s: \r\n\r\n%s"), {entry.FileName, error.what()}),
                         mb::ErrorBox, mb::Abort | mb::Retry | mb::Ignore);
    if (answer == mb::IdAbort) return EntryStep::Stop;
    if (answer == mb::IdRetry) {
        // Retry puts the entry back to Queued, and a thumbnail back to Made, so both are sent
        // again.
        entry.Status = FileStatus::Queued;
        if (entry.ThumbState != ThumbStates::None) entry.ThumbState = ThumbStates::Made;
        return EntryStep::Retry;
    }
    return EntryStep::Next;
}

// The flag lets ProcessQueue's catch avoid a second report. Errors raised by the callbacks are
// logged, and "Queue done." is written in either case.
void UploadJob::ProcessQueueDone()
{
    queueDoneRan_ = true;
    try {
        Log("Queue action ended");
        StatusText(std::string(), StatusKind::QueueEnd);
        if (OnQueueDone) OnQueueDone(renamed_);
        renamed_.clear();
        current_ = nullptr;
    } catch (const std::exception& e) {
        LogException(e, "ProcessQueueDone");
    }
    Log("Queue done.");
}

// The state of one walk through the queue; it is the job's (run_, pool_) while it lives.
struct UploadJob::QueueRun {
    // run_ and pool_ point at this run for its lifetime. pool_ is set and cleared under
    // poolMutex_, because Cancel reads it from other threads.
    QueueRun(UploadJob& job, ConnectionPool& pool) : Job(job), Pool(pool)
    {
        Job.run_ = this;
        std::lock_guard lock(Job.poolMutex_);
        Job.pool_ = &pool;
    }
    ~QueueRun()
    {
        {
            std::lock_guard lock(Job.poolMutex_);
            Job.pool_ = nullptr;
        }
        Job.run_ = nullptr;
    }
    QueueRun(const QueueRun&) = delete;
    QueueRun& operator=(const QueueRun&) = delete;

    UploadJob& Job;
    ConnectionPool& Pool;
    std::deque<std::shared_ptr<PoolConnection>> Open;  // handed over and not yet settled, in queue order
    std::deque<QueueEntry*> Retries;                   // failed entries the user wants sent again
    bool Stop = false;                                 // Abort: no entry is taken up any more
};

void UploadJob::GoOnAfter(QueueEntry& entry, const std::exception& error)
{
    // Again (first), on, or the end of the queue, as the user chose.
    const EntryStep step = EntryFailed(entry, error);
    // A retry goes to the front of Retries, so NextEntry takes the failed entry up again next.
    if (step == EntryStep::Retry) run_->Retries.push_front(&entry);
    if (step == EntryStep::Stop) run_->Stop = true;
}

bool UploadJob::RemoteExists(const std::string& name)
{
    AwaitTransfersOf(name);
    return connection_->Link().FileExists(name);
}

// Before the first run, or after it ends, there is nothing to wait for.
void UploadJob::AwaitTransfersOf(const std::string& name)
{
    if (!run_) return;
    // Matches an open transfer in the connection's current directory whose remote name, or whose
    // thumbnail's remote name (when it is sent), equals name. Open is settled only from its front,
    // so the loop also waits for every transfer ahead of the matching one.
    auto sending = [&] {
        return std::any_of(run_->Open.begin(), run_->Open.end(), [&](const auto& transfer) {
            if (transfer->Dir != connection_->Dir()) return false;
            const std::string& sent = transfer->Name.empty() ? transfer->Entry->FileName : transfer->Name;
            const bool thumbnail = transfer->Thumbnail && transfer->SendThumbnail &&
                                   (transfer->ThumbnailName.empty() ? transfer->Thumbnail->FileName
                                                                    : transfer->ThumbnailName) == name;
            return sent == name || thumbnail;
        });
    };
    while (sending()) SettleTransfers(true);
}

// Runs on the job's thread for each transfer as it leaves the front of Open.
void UploadJob::SettleTransfer(PoolConnection& transfer)
{
    QueueEntry& entry = *transfer.Entry;
    if (!transfer.Started) {
        // Taken back before any byte went: it is still to be uploaded.
        entry.BytesDone = 0;
        // A transfer taken back before it started is not a failure: its counters are reset and it
        // stays Queued for a later walk.
        entry.ResumeOffset = 0;
        entry.Status = FileStatus::Queued;
        return;
    }
    // Success: the thumbnail's result is stored when it has one, and a result becomes the entry's
    // URL only when IsUrl accepts it.
    if (!transfer.Failure) {
        if (!transfer.ThumbnailResult.empty()) {
            if (IsUrl(transfer.ThumbnailResult)) entry.ThumbURL = transfer.ThumbnailResult;
            entry.ThumbRemoteName = transfer.ThumbnailResult;
            entry.ThumbState = ThumbStates::Uploaded;
        }
        if (IsUrl(transfer.Result)) entry.URL = transfer.Result;
        entry.SetResult(FileStatus::Done, transfer.Result);
        if (OnFileDone) OnFileDone(entry);
        return;
    }
    try {
        // Rethrown so that the failure can be logged and shown as a std::exception.
        std::rethrow_exception(transfer.Failure);
    } catch (const std::exception& e) {
        // Once Stop is set without a cancel, every later failure is logged and marked Error
        // without a question. After a cancel, EntryFailed marks the entry Cancelled.
        if (run_->Stop && !Cancelled()) {
            // After Abort nothing more is asked.
            LogException(e, "ProcessQueueAction");
            entry.SetResult(FileStatus::Error, std::string());
            return;
        }
        switch (EntryFailed(entry, e)) {
        case EntryStep::Stop: run_->Stop = true; break;
        // Unlike GoOnAfter, pool retries go to the back, so they are retried in the order they
        // failed.
        case EntryStep::Retry: run_->Retries.push_back(&entry); break;
        case EntryStep::Next: break;
        }
    }
}

// The job's own connection sends a pool transfer in place of a connection. It keeps the directory
// and current_ that its deciding needs, catches the failure into the transfer as a connection
// would, and restores both afterwards.
void UploadJob::SendHere(PoolConnection& transfer)
{
    const std::string deciding = connection_->Dir();
    QueueEntry* decided = current_.load();
    // Started is set first, so SettleTransfer treats the transfer as sent, failed or done, never
    // as taken back.
    transfer.Started = true;
    try {
        if (!EnterEntryDirectory(transfer.Dir))
            throw Error(Format(Tr(UploadErrors::DirectoryNotEntered), {transfer.Dir}));
        SendTransfer(connection_->Link(), transfer, current_,
                     [this](const std::string& text, StatusKind code) { StatusText(text, code); });
    } catch (...) {
        transfer.Failure = std::current_exception();
    }
    transfer.Finished = true;
    current_ = decided;
    // If the connection cannot return to the deciding directory, this raises, since later
    // decisions assume that directory.
    if (connection_->Dir() != deciding && !EnterEntryDirectory(deciding))
        throw Error(Format(Tr(UploadErrors::DirectoryNotEntered), {deciding}));
}

void UploadJob::SendWaitingHereOrWait()
{
    // Rather than wait, this connection sends a small waiting file itself: the next decision
    // comes at most a few round trips later, and while every other connection is busy.
    if (!Cancelled() && !run_->Stop)
        if (auto transfer = run_->Pool.TakeSmall(connection_->Dir(), SmallTransfer)) {
            // The transfer has already finished here, so settling needs no wait.
            SendHere(*transfer);
            SettleTransfers(false);
            return;
        }
    SettleTransfers(true);
}

// Waiting transfers are dropped once the queue is cancelled or stopped, so no connection starts
// them.
void UploadJob::SettleTransfers(bool wait)
{
    ConnectionPool& pool = run_->Pool;
    if (Cancelled() || run_->Stop) pool.DropWaiting();
    // It waits only when the front of Open has not finished yet; a finished front is settled at
    // once. When waiting, a stranded transfer is sent here, otherwise RunEvents waits a bounded
    // time for a report.
    if (wait && !(!run_->Open.empty() && run_->Open.front()->Finished)) {
        // No connection is left to send it: this one does.
        if (auto stranded = pool.Stranded()) {
            SendHere(*stranded);
        } else {
            pool.RunEvents(true);
        }
    } else {
        pool.RunEvents(false);
    }
    // Settles strictly from the front. With Open = [A running, B finished], nothing is settled,
    // and B waits until A has finished.
    while (!run_->Open.empty() && run_->Open.front()->Finished) {
        auto transfer = run_->Open.front();
        run_->Open.pop_front();
        SettleTransfer(*transfer);
    }
}

// Sends on the job's connection without the pool, reporting the entry as soon as it is done.
void UploadJob::SendNow(QueueEntry& entry, const Decision& decision)
{
    std::string result;
    connection_->Link().Put(entry, decision.Name, result, decision.Resume);
    if (result.empty()) result = decision.Name.empty() ? entry.FileName : decision.Name;
    if (IsUrl(result)) entry.URL = result;
    // Cancelled once it was sent: it is left as it stands, neither done nor failed.
    if (Cancelled()) return;
    // The thumbnail goes through UploadFile, so it gets its own exists, rename and resume decision
    // in the current directory. Its result is stored only when it was sent.
    if (entry.ThumbState == ThumbStates::Made) {
        entry.Status = FileStatus::UploadingThumbnail;
        entry.ThumbState = ThumbStates::Uploading;
        StatusText(Tr("Uploading thumbnail..."), StatusKind::Step);
        QueueEntry thumbnail(entry.ThumbPath, TransferMode::Binary);
        if (!entry.ThumbName.empty()) thumbnail.FileName = entry.ThumbName;
        std::string thumbResult;
        UploadFile(thumbnail, thumbResult);
        if (!thumbResult.empty()) {
            if (IsUrl(thumbResult)) entry.ThumbURL = thumbResult;
            entry.ThumbRemoteName = thumbResult;
            entry.ThumbState = ThumbStates::Uploaded;
        }
    }
    entry.SetResult(FileStatus::Done, result);
    if (OnFileDone) OnFileDone(entry);
}

// Everything is decided here on the job's connection, including the thumbnail through
// DecideUpload, which may ask or rename, so the pool connection only sends.
void UploadJob::HandOver(QueueEntry& entry, const std::string& dir, const Decision& decision)
{
    auto transfer = std::make_shared<PoolConnection>();
    transfer->Entry = &entry;
    transfer->Dir = dir;
    transfer->Name = decision.Name;
    transfer->Resume = decision.Resume;
    if (entry.ThumbState == ThumbStates::Made) {
        // Decided now, while this connection is in its directory; sent after the entry.
        transfer->Thumbnail = std::make_unique<QueueEntry>(entry.ThumbPath, TransferMode::Binary);
        if (!entry.ThumbName.empty()) transfer->Thumbnail->FileName = entry.ThumbName;
        // The thumbnail is decided while this connection is still in the entry's directory.
        const Decision thumbnail = DecideUpload(*transfer->Thumbnail);
        transfer->SendThumbnail = thumbnail.Send;
        transfer->ThumbnailName = thumbnail.Name;
        transfer->ThumbnailResume = thumbnail.Resume;
    }
    // Added to Open before Hand, so it is in place when the pool reports it finished.
    run_->Open.push_back(transfer);
    run_->Pool.Hand(transfer);
}

// Entries that are not Queued, such as ones already done, are skipped.
UploadJob::Taken UploadJob::TakeUp(QueueEntry& entry, const QueueEntryList& queue, size_t next)
{
    current_ = &entry;
    Log("Next file is \"" + entry.FileName + "\" (" + std::to_string(entry.Size) + " Bytes)");
    if (entry.Status != FileStatus::Queued) {
        Log("File.Status = " + std::to_string(static_cast<int>(entry.Status.load())) + " is != 0");
        return Taken::Skipped;
    }
    entry.BeginTransfer();
    if (OnFileProgress) OnFileProgress(entry);
    std::string target;
    try {
        // Refused before any directory is changed, so the way back up stays known.
        target = EntryDirectory(entry.RemoteDir);
        // An unusable directory fails only this entry, through GoOnAfter, before the connection
        // moves.
        RefuseLineBreaks(target);
    } catch (const Error& e) {
        GoOnAfter(entry, e);
        return Taken::Skipped;
    }
    // An entry directory that cannot be entered ends the whole queue, not just this entry.
    if (target != connection_->Dir() && !EnterEntryDirectory(target)) {
        entry.SetResult(FileStatus::Error, std::string());
        // The queue ends here: what is still on its way ends without questions.
        run_->Stop = true;
        return Taken::QueueEnds;
    }
    StatusText(entry.FileName, StatusKind::File);
    try {
        const Decision decision = DecideUpload(entry);
        if (!decision.Send) {
            Log("File not uploaded.", 1);
            return Taken::Skipped;
        }
        // With no other connection, or for the last file with nothing else on its way (another
        // login would only make it wait), this connection sends it at once, as it is decided.
        auto lastToSend = [&] {
            // No retries pending and no later entry still Queued. For example, with three entries
            // taking up the third (next is 3) while the first two are done, this holds.
            return run_->Retries.empty() &&
                   std::none_of(queue.begin() + static_cast<std::ptrdiff_t>(next), queue.end(),
                                [](const auto& later) { return later->Status == FileStatus::Queued; });
        };
        // Only with nothing open, so a file sent at once is never reported ahead of one handed
        // over before it.
        if (run_->Open.empty() && (run_->Pool.Connections() == 0 || lastToSend()))
            SendNow(entry, decision);
        else
            HandOver(entry, target, decision);
    } catch (const std::exception& e) {
        GoOnAfter(entry, e);
    }
    return Taken::Decided;
}

// Order: stop on cancel or Abort, then pending retries, then the rest of the queue. Once the queue
// is used up but transfers are open, it settles and loops, since a failure being settled may still
// add a retry. It ends when nothing is open.
QueueEntry* UploadJob::NextEntry(QueueEntryList& queue, size_t& next)
{
    for (;;) {
        if (Cancelled() || run_->Stop) return nullptr;
        if (!run_->Retries.empty()) {
            QueueEntry* entry = run_->Retries.front();
            run_->Retries.pop_front();
            return entry;
        }
        if (next < queue.size()) return queue[next++].get();
        if (run_->Open.empty()) return nullptr;
        // A failed transfer may still be sent again.
        SettleTransfers(true);
    }
}

// Runs after an exception in the walk.
void UploadJob::EndTransfers()
{
    // Nothing can be decided any more: the transfers on their way are ended, and each entry is
    // settled as it stands.
    run_->Stop = true;
    // After the pool is cancelled the loop settles every open transfer. Any error from settling is
    // logged and the loop goes on until Open is empty.
    run_->Pool.Cancel();
    while (!run_->Open.empty()) {
        try {
            SettleTransfers(true);
        } catch (const std::exception& again) {
            LogException(again, "ProcessQueueAction");
        }
    }
}

// The pool and run live in the inner block, so the pool's connections have ended before
// ProcessQueueDone reports the queue end.
void UploadJob::WalkQueue(QueueEntryList& queue, const std::string& rootDir, const std::string& targetDir)
{
    {
        // With ParallelTransfers 1 the pool has no connection: this one decides and sends everything.
        PoolOwner owner{*this,
                        makeProtocol_,
                        connection_->Link(),
                        [this](const std::string& text, int level) { WriteLine(text, level); },
                        [this](const std::string& text, int type, int buttons) { return Message(text, type, buttons); },
                        [this](const std::string& text, StatusKind code) { StatusText(text, code); },
                        [this](QueueEntry& entry) {
                            // The progress, message and status callbacks run on the job's thread
                            // through RunEvents. LogLine calls WriteLine rather than Log, so
                            // connection threads never save the log.
                            if (OnFileProgress) OnFileProgress(entry);
                        }};
        // ParallelTransfers 1 or less gives a pool with no connection.
        ConnectionPool pool(std::move(owner), ParallelTransfers > 1 ? ParallelTransfers : 0, rootDir, targetDir);
        // Declared after the pool, so it is destroyed first and pool_ is cleared before the pool
        // goes.
        QueueRun run(*this, pool);
        if (Cancelled()) pool.Cancel();
        try {
            size_t next = 0;
            // When the queue is used up, the loop after it drains Open, so the pool is destroyed
            // with every handed-over transfer settled.
            while (QueueEntry* entry = NextEntry(queue, next)) {
                const Taken taken = TakeUp(*entry, queue, next);
                // After QueueEnds, the drain still settles what is on its way, with Stop already
                // set.
                if (taken == Taken::QueueEnds) break;
                if (taken == Taken::Skipped) continue;
                // Deciding runs ahead of the connections by no more than one transfer each.
                SettleTransfers(false);
                // With 3 connections, deciding goes on until 3 transfers wait, then this
                // connection sends a small one or waits. max(1, ...) keeps the cap at one waiting
                // transfer when no connection is left, and that one is then sent here as stranded.
                while (!Cancelled() && !run.Stop && pool.Waiting() >= static_cast<size_t>(std::max(1, pool.Connections())))
                    SendWaitingHereOrWait();
            }
            while (!run.Open.empty()) SendWaitingHereOrWait();
        } catch (const std::exception& e) {
            // Any error in the walk ends every transfer still open before the queue end is
            // reported.
            LogException(e, "ProcessQueue");
            EndTransfers();
        }
    }
    // Runs after the pool is gone, whether the walk ended normally or through an error.
    ProcessQueueDone();
}

}  // namespace cobaltern
