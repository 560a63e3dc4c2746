// cobaltern-cli upload: queues the named paths as the program does, uploads them to one server
// and prints the address of every uploaded file.
#include "cli/Command.h"
#include "cli/Configuration.h"
#include "cli/Interrupts.h"
#include "cli/ProgressBar.h"
#include "cli/ServerChoice.h"
#include "cli/Terminal.h"
#include "cli/UploadQuestions.h"
#include "core/links/Links.h"
#include "core/platform/Error.h"
#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Text.h"
#include "core/queue/QueueBuilder.h"
#include "core/session/UploadRules.h"
#include "core/session/UploadSession.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "core/thumbnails/Thumbnail.h"
#include "core/thumbnails/ThumbnailRun.h"
#include "core/transfer/UploadJob.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace cobaltern::cli {

namespace {

const char* const Usage =
    "Usage: cobaltern-cli upload --server ID|DESCRIPTION [--dir DIR|?_auto] [--auto-sort]\n"
    "         [--if-exists ask|skip|overwrite|rename-old|rename-new|resume] [--create-dirs ask|yes|no]\n"
    "         [--transfer auto|binary|ascii] [--tags none|bb-link|bb-image|html-link|html-image]\n"
    "         [--thumbnails yes|no|ask] [--trust-certificate SHA256-FINGERPRINT] [--accept-host-key]\n"
    "         [--on-error abort|skip] [--debug] PATH...\n"
    "\n"
    "Uploads files, and every file below named directories (keeping their folders), to a server\n"
    "and prints one line per uploaded file with its address. Thumbnails of pictures are made,\n"
    "uploaded beside them and linked in the tags when --thumbnails says so. Questions are asked on\n"
    "the terminal; without one, an existing file is skipped, a missing directory is not created\n"
    "and no thumbnails are made.\n"
    "Defaults come from the settings; --dir defaults to the server's default directory.\n"
    "--auto-sort (or --dir ?_auto) sends files to the directories of the server's auto-sort rules.\n"
    "--on-error says what a file that cannot be uploaded does to the rest: abort them (without a\n"
    "terminal, the default) or skip the file and go on; with a terminal and no --on-error, you are asked.\n"
    "Exit codes: 0 all uploaded, 1 some not, 2 usage, 3 connection failed, 4 fatal error.\n";

// The unset optionals leave the settings' own values in force. The int fields hold the codes that
// the Words tables below give to the option words.
struct UploadArgs {
    std::string Server;
    std::optional<std::string> Dir;
    std::optional<int> Overwrite;
    std::optional<int> Directory;
    std::optional<int> Transfer;
    std::optional<int> Tags;
    std::optional<int> Thumbnails;
    // Kept as the user typed it; TakeText only checks that it reads as a fingerprint.
    std::string TrustCertificate;
    bool AcceptHostKey = false;
    bool AutoSort = false;
    std::optional<int> OnError;  // the answer to a failed file's box (abort or ignore)
    bool Debug = false;
    // Every path in the order given, including "-" and every argument after "--".
    std::vector<std::string> Paths;
};

// The words of an option's values and the codes they stand for.
using Words = std::map<std::string, int>;
// Existing-file policies; "skip" is the settings' "Do not upload".
const Words IfExistsWords = {{"ask", AnswerCode(ExistingFileAnswer::Ask)},
                             {"overwrite", AnswerCode(ExistingFileAnswer::Overwrite)},
                             {"rename-old", AnswerCode(ExistingFileAnswer::RenameOld)},
                             {"rename-new", AnswerCode(ExistingFileAnswer::RenameNew)},
                             {"resume", AnswerCode(ExistingFileAnswer::Resume)},
                             {"skip", UploadJob::ClosedAnswer}};
// Codes of message-box buttons: the answer given to a failed file's box as if that button had been
// pressed.
const Words OnErrorWords = {{"abort", mb::IdAbort}, {"skip", mb::IdIgnore}};
const Words CreateDirsWords = {{"ask", AnswerCode(MissingDirectoryAnswer::Ask)},
                               {"yes", AnswerCode(MissingDirectoryAnswer::Create)},
                               {"no", AnswerCode(MissingDirectoryAnswer::Cancel)}};
const Words TransferWords = {{"auto", static_cast<int>(TransferTypeSetting::Auto)},
                             {"binary", static_cast<int>(TransferTypeSetting::Binary)},
                             {"ascii", static_cast<int>(TransferTypeSetting::Ascii)}};
// As "ThumbDefaultAction": 1 always, 2 never, anything else asks.
const Words ThumbnailWords = {{"ask", 0}, {"yes", 1}, {"no", 2}};
// The codes of the tag styles; an unset --tags falls back to the setting DefaultTag in Hooks.
const Words TagWords = {{"none", TagStyle::None},
                        {"bb-link", TagStyle::BBLink},
                        {"bb-image", TagStyle::BBImage},
                        {"html-link", TagStyle::HtmlLink},
                        {"html-image", TagStyle::HtmlImage}};

int UsageError(const std::string& message)
{
    Say(message);
    std::fputs(Usage, stderr);
    return ExitUsage;
}

// The options that take one of a few words, and the options without a value.
struct WordOption {
    const char* Name;
    const Words* Values;
    // Member pointer into UploadArgs, so one loop in ParseOption stores any word option's code in
    // its own field.
    std::optional<int> UploadArgs::*Field;
};
const WordOption WordOptions[] = {
    {"--if-exists", &IfExistsWords, &UploadArgs::Overwrite},  {"--create-dirs", &CreateDirsWords, &UploadArgs::Directory},
    {"--transfer", &TransferWords, &UploadArgs::Transfer},    {"--tags", &TagWords, &UploadArgs::Tags},
    {"--thumbnails", &ThumbnailWords, &UploadArgs::Thumbnails}, {"--on-error", &OnErrorWords, &UploadArgs::OnError},
};
// Flags can only be set to true; giving one twice changes nothing.
const std::pair<const char*, bool UploadArgs::*> FlagOptions[] = {
    {"--accept-host-key", &UploadArgs::AcceptHostKey},
    {"--auto-sort", &UploadArgs::AutoSort},
    {"--debug", &UploadArgs::Debug},
};

// The value of an option taking text: its own value given as value, or the next argument.
std::optional<int> TakeText(const std::string& arg, const std::optional<std::string>& value, UploadArgs& out)
{
    // value is always set here, because ParseOption calls this only after finding a value. Any
    // option other than --server and --dir reaching the last branch is --trust-certificate.
    if (arg == "--server") {
        out.Server = *value;
    } else if (arg == "--dir") {
        // As the window's command line: the default directory, sorted by the server's rules.
        if (*value == "?_auto") out.AutoSort = true;
        else out.Dir = *value;
    } else {
        // An empty result from NormalFingerprint is taken as "not a fingerprint"; the value stored
        // is the one typed, not the normalised form.
        if (UploadQuestions::NormalFingerprint(*value).empty())
            return UsageError("\"" + *value + "\" is no SHA-256 fingerprint (64 hexadecimal digits, colons allowed)");
        out.TrustCertificate = *value;
    }
    return std::nullopt;
}

// Parses the option at args[i], moving i past its value; returns the exit code of a usage error
// or of --help.
std::optional<int> ParseOption(const std::vector<std::string>& args, size_t& i, UploadArgs& out)
{
    std::string arg = args[i];
    std::optional<std::string> value;
    // As in the sync command, only arguments starting with "--" are split at their first "=".
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.erase(eq);
    }
    if (arg == "--help" || arg == "-h") {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    const auto word = std::find_if(std::begin(WordOptions), std::end(WordOptions),
                                   [&](const WordOption& o) { return arg == o.Name; });
    const bool text = arg == "--server" || arg == "--dir" || arg == "--trust-certificate";
    if (word != std::end(WordOptions) || text) {
        // The next argument is consumed even if it starts with "-": "--dir --debug" sets the
        // directory to "--debug".
        if (!value && i + 1 < args.size()) value = args[++i];
        if (!value) return UsageError(arg + " needs a value");
        if (text) return TakeText(arg, value, out);
        const auto found = word->Values->find(*value);
        if (found == word->Values->end()) {
            std::string choices;
            // The allowed words are listed in the map's sorted order; for --transfer that is
            // "ascii, auto, binary".
            for (const auto& [w, code] : *word->Values) choices += (choices.empty() ? "" : ", ") + w;
            return UsageError("unknown value \"" + *value + "\" for " + arg + " (one of " + choices + ")");
        }
        // A repeated word option keeps its last value.
        out.*(word->Field) = found->second;
        return std::nullopt;
    }
    for (const auto& [name, field] : FlagOptions) {
        if (arg != name) continue;
        if (value) return UsageError(arg + " takes no value");
        out.*field = true;
        return std::nullopt;
    }
    // Every other argument starting with "-" ends up here, including short forms other than -h.
    return UsageError("unknown option " + arg);
}

// Parses the arguments; on a usage error returns its exit code.
std::optional<int> Parse(const std::vector<std::string>& args, UploadArgs& out)
{
    // Once "--" is seen, every later argument is a path; before that, "-", empty arguments and
    // anything not starting with "-" are paths as well.
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            out.Paths.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (auto exit = ParseOption(args, i, out)) {
            return exit;
        }
    }
    if (out.Server.empty()) return UsageError("--server is missing");
    if (out.Paths.empty()) return UsageError("no files to upload were named");
    return std::nullopt;
}

// Why an entry that is not Done was not uploaded.
const char* NotUploadedReason(const QueueEntry& entry)
{
    // An entry still marked Uploading after the run is reported as skipped. Failed and any status
    // without its own case fall to "failed".
    switch (entry.Status.load()) {
    case FileStatus::Queued: return "not reached";
    case FileStatus::Uploading: return "skipped";
    case FileStatus::UploadingThumbnail: return "its thumbnail was not uploaded";
    case FileStatus::Cancelled: return "cancelled";
    default: return "failed";
    }
}

// Makes the thumbnails of the queue until a stop is requested; the pictures that failed are named
// in one box at the end, as the window does.
void MakeQueueThumbnails(QueueEntryList& queue, const ThumbSettings& settings, const std::string& tempDir,
                         ProgressBar& bar, const Interrupts& interrupts)
{
    // Stops early once a stop is requested. The progress note names each picture, for example
    // "Making thumbnails: 3/10 cat.jpg". The returned text is empty when every thumbnail was made.
    const std::string error = MakeThumbnails(
        queue, settings, tempDir, [&interrupts] { return interrupts.Requested(); },
        [&bar](uint32_t position, uint32_t count, const std::string& name) {
            bar.Note("Making thumbnails: " + std::to_string(position) + "/" + std::to_string(count) + " " + name);
        });
    bar.Clear();
    // The box goes through whichever message-box handler is installed at that moment.
    if (!error.empty()) ShowMessageBox(error, mb::ErrorBox, mb::Ok);
}

// Deletes the thumbnails of the session when the upload is over, however it ended.
struct ThumbnailCleanup {
    UploadSession& session;
    // In Run this object is declared after the session, so it is destroyed first and the deletion
    // runs while the session still exists, on every return path.
    ~ThumbnailCleanup() { session.DeleteThumbnails(); }
};

// Installs a message-box handler for its lifetime.
class MessageHandlerScope {
public:
    explicit MessageHandlerScope(UploadQuestions& questions)
        : previous_(SetMessageBoxHandler([&questions](const std::string& text, int type, int buttons) {
              return questions.Message(text, type, buttons);
          }))
    {
    }
    ~MessageHandlerScope() { SetMessageBoxHandler(previous_); }
    MessageHandlerScope(const MessageHandlerScope&) = delete;
    MessageHandlerScope& operator=(const MessageHandlerScope&) = delete;

private:
    MessageBoxHandler previous_;
};

// Clears the stop action before the session it stops goes away.
struct StopActionGuard {
    Interrupts& interrupts;
    // Transfer's stop action captures the session by reference; this guard clears it on every way
    // out of Transfer.
    ~StopActionGuard() { interrupts.SetStopAction({}); }
};

// One run of the command, from the named paths to the printed addresses.
class UploadRun {
public:
    // Keeps references only, so options and args must outlive the run; RunUpload keeps both alive
    // across Run.
    UploadRun(const GlobalOptions& options, const UploadArgs& args) : options_(options), args_(args) {}
    int Run();

private:
    // Each returns an exit code when the run ends there.
    std::optional<int> CheckServer();
    std::optional<int> QueuePaths();
    UploadChoices Choices() const;
    UploadSession::Hooks Hooks(const UploadSession& session, UploadQuestions& questions, ProgressBar& bar) const;
    int Transfer(UploadSession& session, UploadQuestions& questions, ProgressBar& bar, Interrupts& interrupts);
    int Summary() const;
    // The directory box's text, as the window would have it.
    std::string TargetDir() const { return args_.Dir.value_or(server_->DefaultDir); }

    const GlobalOptions& options_;
    const UploadArgs& args_;
    std::unique_ptr<Settings> cfg_;
    ServerRecord* server_ = nullptr;
    // The log lines of this run; Transfer searches them with LoggedErrors for the errors it
    // reports.
    LogLines lines_;
    FileQueue queue_;
    // How many named paths QueueBuilder refused; any refusal makes Summary return 1.
    size_t refused_ = 0;
};

int UploadRun::Run()
{
    std::unique_ptr<Terminal> terminal = Terminal::Open();
    // Answers boxes raised while the settings load and the server is checked, before Interrupts
    // and the progress bar exist. Its cancel descriptor is -1, so these questions cannot be cut
    // short by a stop.
    UploadQuestions early(terminal.get(), nullptr, -1, {});
    MessageHandlerScope earlyBoxes(early);
    cfg_ = LoadStore(options_);
    if (auto exit = CheckServer()) return *exit;
    if (auto exit = QueuePaths()) return *exit;

    QueueEntryList& queue = queue_.Entries();
    Interrupts interrupts;
    // Interrupts is created only now, and its WakeFd becomes the cancel descriptor of the
    // questions, so a stop ends a pending terminal question.
    ProgressBar bar(queue);
    UploadQuestions questions(terminal.get(), &bar, interrupts.WakeFd(),
                              {args_.TrustCertificate, args_.AcceptHostKey, args_.OnError});
    // From here on this handler replaces the early one, until boxes goes out of scope.
    MessageHandlerScope boxes(questions);
    UploadSession session(*cfg_, server_, queue, lines_);
    session.Choices = Choices();
    ThumbnailCleanup thumbnails{session};
    const bool prepared =
        session.Prepare([&](QueueEntryList& entries, const ThumbSettings& settings, const std::string& tempDir) {
            MakeQueueThumbnails(entries, settings, tempDir, bar, interrupts);
        });
    // A failed preparation, or a stop while thumbnails were being made, ends with exit code 1 and
    // nothing is transferred.
    if (!prepared || interrupts.Requested()) {
        Say("Upload cancelled");
        return ExitSomeFailed;
    }
    const int code = Transfer(session, questions, bar, interrupts);
    // A history that cannot be written is told about but never changes the upload's result.
    if (const std::string failure = session.RecordHistory(); !failure.empty()) Say(failure);
    // Transfer returns a code other than 0 only when the connection failed; otherwise Summary
    // decides from the statuses of the entries.
    return code != ExitOk ? code : Summary();
}

std::optional<int> UploadRun::CheckServer()
{
    server_ = ChooseServer(*cfg_, args_.Server);
    if (!server_) return ExitUsage;
    // A form has no directories (changing into one always fails).
    if (server_->Kind == ServerKind::Form && args_.Dir && !args_.Dir->empty()) {
        Say("--dir: an upload form has no directories");
        return ExitUsage;
    }
    if (server_->Kind == ServerKind::Form && args_.AutoSort) {
        Say("--auto-sort: an upload form has no directories");
        return ExitUsage;
    }
    return std::nullopt;
}

std::optional<int> UploadRun::QueuePaths()
{
    QueueBuilder::Report report;
    report.Log = [this](const std::string& line) {
        // Lines are collected only while the setting Log is on.
        if (cfg_->Get(setting::Log)) lines_.Append(line);
    };
    report.Skipped = [](const std::string& text) { Say(text); };
    QueueBuilder builder(queue_, report);
    // A path that cannot be queued is counted in Refused and does not end the run. The queue is
    // sorted once, after all paths are added.
    for (const auto& path : args_.Paths) builder.AddPathToQueue(path);
    refused_ = builder.Refused();
    queue_.Sort();
    if (!queue_.Empty()) return std::nullopt;
    Say("The queue is empty!");
    return ExitSomeFailed;
}

UploadChoices UploadRun::Choices() const
{
    UploadChoices choices;
    // With "--dir ?_auto", Dir stays unset, so the target is the server's default directory,
    // sorted by its rules.
    choices.TargetDir = TargetDir();
    choices.AutoSort = args_.AutoSort;
    choices.Debug = args_.Debug;
    // The optionals are passed on unchanged, so an option not given leaves the session to use the
    // setting.
    choices.TransferType = args_.Transfer;
    choices.ThumbnailAction = args_.Thumbnails;
    choices.Overwrite = args_.Overwrite;
    choices.DirectoryCreation = args_.Directory;
    return choices;
}

UploadSession::Hooks UploadRun::Hooks(const UploadSession& session, UploadQuestions& questions, ProgressBar& bar) const
{
    UploadSession::Hooks hooks;
    hooks.Message = [&questions](const std::string& text, int type, int buttons) {
        return questions.Message(text, type, buttons);
    };
    hooks.Question = [&questions](const std::string& title, const std::string& label, int highest,
                                  const std::vector<QuestionButton>& buttons, const std::string& name,
                                  const std::string& text) {
        return questions.Question(title, label, highest, buttons, name, text);
    };
    hooks.FileProgress = [&bar](QueueEntry& entry) { bar.Update(entry); };
    const bool form = server_->Kind == ServerKind::Form;
    // --tags overrides the setting DefaultTag for this run only.
    const int tagStyle = args_.Tags.value_or(cfg_->Get(setting::DefaultTag));
    // The addresses are taken from the session once, when the hooks are built, and kept inside the
    // lambda.
    hooks.FileDone = [&bar, form, tagStyle, addresses = session.Addresses()](QueueEntry& entry) {
        bar.Clear();
        // For forms a differing remote name is not reported.
        if (!form && entry.RemoteName != entry.FileName)
            Say(entry.LocalPath + " was stored as " + entry.RemoteName + " because " + entry.FileName +
                " exists on the server");
        // One line per uploaded file on stdout, flushed so that a pipeline sees each file as soon
        // as it is done.
        std::printf("%s\n", NeutraliseControls(TagLine(tagStyle, addresses, entry)).c_str());
        std::fflush(stdout);
    };
    hooks.Connected = [](const std::vector<std::string>& warnings) {
        for (const auto& warning : warnings) Say(warning);
    };
    hooks.QueueDone = [&bar](const RenameList& renamed) {
        bar.Clear();
        for (const auto& [from, to] : renamed) Say("the existing remote file " + from + " was renamed to " + to);
    };
    // After printing where the log and the trace go, it always returns true.
    hooks.StartDebugging = [this] {
        Say("debugging: the log is written to " + cfg_->Log().FilePath() + " after every line (while the setting "
            "\"Log\" is on), the FTP trace to " + cfg_->TempDir + "Cobaltern_FTP.txt");
        return true;
    };
    return hooks;
}

int UploadRun::Transfer(UploadSession& session, UploadQuestions& questions, ProgressBar& bar, Interrupts& interrupts)
{
    StopActionGuard guard{interrupts};
    // A stop during the transfer calls session.Stop.
    interrupts.SetStopAction([&session] { session.Stop(); });
    const UploadResult result = session.Transfer(Hooks(session, questions, bar));
    bar.Clear();
    // Each step's errors: this run's log holds one connection attempt and one queue walk.
    if (result == UploadResult::ConnectFailed) {
        // A connection that failed because of a stop is reported as cancelled, with exit code 1
        // instead of 3.
        if (interrupts.Requested()) {
            Say("Upload cancelled");
            return ExitSomeFailed;
        }
        Say(ConnectFailureText(session.ConnectCode()));
        for (const auto& error : LoggedErrors(lines_, 0, "Connect")) Say(error);
        return ExitConnection;
    }
    for (const auto& error : LoggedErrors(lines_, 0, "ProcessQueue")) Say(error);
    // A stop, or a target directory that could not be entered, still returns 0 here; Summary then
    // lists the entries left unfinished and returns 1.
    if (interrupts.Requested()) Say("Upload cancelled");
    else if (session.JobCancelled()) Say("Upload cancelled: the target directory could not be entered");
    return ExitOk;
}

int UploadRun::Summary() const
{
    // Example: 5 queued, 4 done and none refused prints one "not uploaded" line and "4 of 5 queued
    // files uploaded", then returns 1. With all 5 done and one path refused, only "1 path could
    // not be queued" is printed, and it still returns 1.
    size_t uploaded = 0;
    for (const auto& entry : queue_.Entries()) {
        if (entry->Status == FileStatus::Done) ++uploaded;
        else Say("not uploaded: " + entry->LocalPath + " (" + NotUploadedReason(*entry) + ")");
    }
    const size_t queued = queue_.Count();
    if (uploaded == queued && refused_ == 0) return ExitOk;
    if (uploaded < queued) Say(std::to_string(uploaded) + " of " + std::to_string(queued) + " queued files uploaded");
    if (refused_ > 0)
        Say(std::to_string(refused_) + (refused_ == 1 ? " path" : " paths") + " could not be queued (see above)");
    return ExitSomeFailed;
}

}  // namespace

int RunUpload(const GlobalOptions& options, const std::vector<std::string>& argList)
{
    UploadArgs args;
    if (auto exit = Parse(argList, args)) return *exit;
    // The temporary UploadRun lives until Run returns, and options and args stay alive in this
    // frame throughout.
    return RunToEnd([&] { return UploadRun(options, args).Run(); });
}

}  // namespace cobaltern::cli
