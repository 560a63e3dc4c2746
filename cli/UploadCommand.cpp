// cobaltern-cli upload: queues the named paths as the program does, uploads them to one server
// and prints the address of every uploaded file.
#include "app/UrlMask.h"
#include "catalogue/K_CFG.h"
#include "catalogue/K_Log.h"
#include "catalogue/K_Server.h"
#include "cli/Command.h"
#include "cli/Interrupts.h"
#include "cli/ProgressBar.h"
#include "cli/Configuration.h"
#include "cli/Terminal.h"
#include "cli/UploadQuestions.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "thumbnails/K_Thumbnail.h"
#include "upload/K_ThreadedUpload.h"
#include "upload/K_Upload.h"
#include "upload/QueueBuilder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace cobaltern::cli {

namespace {

const char* const Usage =
    "Usage: cobaltern-cli upload --server ID|DESCRIPTION [--dir DIR]\n"
    "         [--if-exists ask|skip|overwrite|rename-old|rename-new|resume] [--create-dirs ask|yes|no]\n"
    "         [--transfer auto|binary|ascii] [--tags none|bb-link|bb-image|html-link|html-image]\n"
    "         [--thumbnails yes|no|ask] [--trust-certificate SHA256-FINGERPRINT] [--accept-host-key]\n"
    "         [--debug] PATH...\n"
    "\n"
    "Uploads files, and every file below named directories (keeping their folders), to a server\n"
    "and prints one line per uploaded file with its address. Thumbnails of pictures are made,\n"
    "uploaded beside them and linked in the tags when --thumbnails says so. Questions are asked on\n"
    "the terminal; without one, an existing file is skipped, a missing directory is not created\n"
    "and no thumbnails are made.\n"
    "Defaults come from the settings; --dir defaults to the server's default directory.\n"
    "Exit codes: 0 all uploaded, 1 some not, 2 usage, 3 connection failed, 4 fatal error.\n";

struct UploadArgs {
    std::string Server;
    std::optional<std::string> Dir;
    std::optional<int> Overwrite;
    std::optional<int> Directory;
    std::optional<int> Transfer;
    std::optional<int> Tags;
    std::optional<int> Thumbnails;
    std::string TrustCertificate;
    bool AcceptHostKey = false;
    bool Debug = false;
    std::vector<std::string> Paths;
};

// The words of an option's values and the codes they stand for.
using Words = std::map<std::string, int>;
// Existing-file policies; "skip" is the settings' "Do not upload".
const Words IfExistsWords = {{"ask", 0},        {"overwrite", 1}, {"rename-old", 2},
                             {"rename-new", 3}, {"resume", 4},    {"skip", 128}};
const Words CreateDirsWords = {{"ask", 0}, {"yes", 1}, {"no", 2}};
const Words TransferWords = {{"auto", 0}, {"binary", 1}, {"ascii", 2}};
// As "ThumbDefaultAction": 1 always, 2 never, anything else asks.
const Words ThumbnailWords = {{"ask", 0}, {"yes", 1}, {"no", 2}};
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

// Parses the arguments; on a usage error returns its exit code.
std::optional<int> Parse(const std::vector<std::string>& args, UploadArgs& out)
{
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            out.Paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.erase(eq);
        }
        std::string value;
        auto takeValue = [&]() -> bool {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        auto word = [&](const Words& words, std::optional<int>& into) -> std::optional<int> {
            if (!takeValue()) return UsageError(arg + " needs a value");
            auto found = words.find(value);
            if (found == words.end()) {
                std::string choices;
                for (const auto& [w, code] : words) choices += (choices.empty() ? "" : ", ") + w;
                return UsageError("unknown value \"" + value + "\" for " + arg + " (one of " + choices + ")");
            }
            into = found->second;
            return std::nullopt;
        };
        std::optional<int> error;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return ExitOk;
        } else if (arg == "--server") {
            if (!takeValue()) return UsageError("--server needs a value");
            out.Server = value;
        } else if (arg == "--dir") {
            if (!takeValue()) return UsageError("--dir needs a value");
            out.Dir = value;
        } else if (arg == "--if-exists") {
            error = word(IfExistsWords, out.Overwrite);
        } else if (arg == "--create-dirs") {
            error = word(CreateDirsWords, out.Directory);
        } else if (arg == "--transfer") {
            error = word(TransferWords, out.Transfer);
        } else if (arg == "--tags") {
            error = word(TagWords, out.Tags);
        } else if (arg == "--thumbnails") {
            error = word(ThumbnailWords, out.Thumbnails);
        } else if (arg == "--trust-certificate") {
            if (!takeValue()) return UsageError("--trust-certificate needs a value");
            if (UploadQuestions::NormalFingerprint(value).empty())
                return UsageError("\"" + value + "\" is no SHA-256 fingerprint (64 hexadecimal digits, colons allowed)");
            out.TrustCertificate = value;
        } else if (inlineValue) {
            return UsageError(arg + " takes no value");
        } else if (arg == "--accept-host-key") {
            out.AcceptHostKey = true;
        } else if (arg == "--debug") {
            out.Debug = true;
        } else {
            return UsageError("unknown option " + arg);
        }
        if (error) return error;
    }
    if (out.Server.empty()) return UsageError("--server is missing");
    if (out.Paths.empty()) return UsageError("no files to upload were named");
    return std::nullopt;
}

// The server named by its id or by its exact description; nothing (and a message) when there is
// no such usable server or the description is not unique. An id wins over a description.
TnkServer* ChooseServer(TCfg& cfg, const std::string& name)
{
    const bool numeric = name.find_first_not_of("0123456789") == std::string::npos && name.size() <= 9;
    if (numeric) {
        const auto id = static_cast<int32_t>(std::stol(name));
        if (cfg.ServerValid(id)) return cfg.FindById(id);
    }
    std::vector<TnkServer*> matches;
    for (const auto& node : cfg.Servers()) {
        auto* server = dynamic_cast<TnkServer*>(node.get());
        if (server && !server->Deleted && server->Description == name) matches.push_back(server);
    }
    if (matches.size() == 1) return matches[0];
    if (matches.size() > 1) {
        std::string ids;
        for (auto* s : matches) ids += (ids.empty() ? "" : ", ") + std::to_string(s->ID);
        Say("the description \"" + name + "\" is not unique (servers " + ids + "): name the server by its id");
        return nullptr;
    }
    if (numeric && cfg.FindById(static_cast<int32_t>(std::stol(name))))
        Say("server " + name + " has been deleted");
    else
        Say("server \"" + name + "\" not found (\"cobaltern-cli servers\" lists them)");
    return nullptr;
}

// Where the addresses of the uploaded files come from: the mask of a server with a login, the
// form's own answer otherwise.
UrlContext AddressContext(const TnkServer& server, const std::string& targetDir)
{
    UrlContext context;
    if (auto* login = dynamic_cast<const TnkServerWithLogin*>(&server)) {
        context.Mask = login->URLMask;
        context.Host = login->Hostname;
        context.User = login->Username;
    }
    context.TargetDir = targetDir;
    return context;
}

// Why an entry that is not Done was not uploaded.
const char* NotUploadedReason(const TnkFile& entry)
{
    switch (entry.Status.load()) {
    case FileStatus::Queued: return "not reached";
    case FileStatus::Uploading: return "skipped";
    case FileStatus::UploadingThumbnail: return "its thumbnail was not uploaded";
    case FileStatus::Cancelled: return "cancelled";
    default: return "failed";
    }
}

// The messages of the errors the job only logged ("!! Exception ... in CONTEXT: message") since
// the line at from: why a connection failed, or what ended the queue before its files.
std::vector<std::string> LoggedErrors(const LogLines& lines, size_t from, const std::string& context)
{
    const std::string marker = " in " + context + ": ";
    std::vector<std::string> errors;
    auto all = lines.Snapshot();
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].find("\t!! Exception ") == std::string::npos) continue;
        size_t at = all[i].find(marker);
        if (at != std::string::npos) errors.push_back(all[i].substr(at + marker.size()));
    }
    return errors;
}

ThumbSettings ThumbSettingsOf(const TCfg& cfg)
{
    ThumbSettings settings;
    settings.ThumbName = cfg.GetSetting("ThumbName").AsText();
    settings.ThumbQuality = cfg.GetSetting("ThumbQuality").AsInt();
    settings.ThumbWidth = cfg.GetSetting("ThumbWidth").AsInt();
    settings.ThumbHeight = cfg.GetSetting("ThumbHeight").AsInt();
    settings.ThumbInfo = cfg.GetSetting("ThumbInfo").AsBool();
    settings.ThumbFrame = cfg.GetSetting("ThumbFrame").AsBool();
    return settings;
}

// Only these pictures make the program offer thumbnails (others are still made once asked for).
bool QueueHoldsPictures(const TnkFileList& queue)
{
    return std::any_of(queue.begin(), queue.end(), [](const auto& entry) {
        return entry->ThumbState == 0 &&
               (entry->Extension == ".jpg" || entry->Extension == ".jpeg" || entry->Extension == ".png");
    });
}

// Makes the thumbnails of the queue until a stop is requested; a picture that fails gets its box
// and no thumbnail, and the next one is made.
void MakeThumbnails(TnkFileList& queue, const TCfg& cfg, ProgressBar& bar, const Interrupts& interrupts)
{
    ThumbnailMaker maker(ThumbSettingsOf(cfg), cfg.TempDir);
    for (size_t i = 0; i < queue.size() && !interrupts.Requested(); ++i) {
        TnkFile& entry = *queue[i];
        bar.Note("Making thumbnails: " + std::to_string(i + 1) + "/" + std::to_string(queue.size()) + " " +
                 entry.FileName);
        try {
            maker.Make(entry);
        } catch (const std::exception& e) {
            bar.Clear();
            ShowMessageBox(ResizeErrorText(entry.LocalPath, e.what()), mb::ErrorBox, mb::Ok);
        }
    }
    bar.Clear();
}

// Deletes the thumbnails of the queue when the upload is over, however it ended.
struct ThumbnailCleanup {
    const TnkFileList& queue;
    ~ThumbnailCleanup()
    {
        for (const auto& entry : queue)
            if (!entry->ThumbPath.empty()) DeleteThumbnail(entry->ThumbPath);
    }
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

// Clears the stop action before the job it cancels goes away.
struct StopActionGuard {
    Interrupts& interrupts;
    ~StopActionGuard() { interrupts.SetStopAction({}); }
};

int Upload(const GlobalOptions& options, const UploadArgs& args)
{
    std::unique_ptr<Terminal> terminal = Terminal::Open();
    UploadQuestions early(terminal.get(), nullptr, -1, {});
    MessageHandlerScope earlyBoxes(early);

    std::unique_ptr<TCfg> cfg = LoadStore(options);
    TnkServer* server = ChooseServer(*cfg, args.Server);
    if (!server) return ExitUsage;

    LogLines lines;
    const auto logOn = [&cfg] { return cfg->GetSetting("Log").AsBool(); };
    TnkFileList queue;
    QueueBuilder builder(queue, [&](const std::string& line) {
        if (logOn()) lines.Append(line);
    });
    for (const auto& path : args.Paths) builder.AddPathToQueue(path);
    SortQueue(queue);
    if (queue.empty()) {
        Say("The queue is empty!");
        return ExitSomeFailed;
    }
    SetTransferTypes(queue, args.Transfer.value_or(cfg->GetSetting("TransferType").AsInt()),
                     cfg->GetSetting("TransferTypeAsciiExtensions").AsText());

    const bool form = server->Protocol == 2;
    if (form && args.Dir && !args.Dir->empty()) {
        Say("--dir: an upload form has no directories");
        return ExitUsage;
    }
    // A form has no directories (changing into one always fails), so the files of a named
    // directory are posted one by one without their folders.
    if (form)
        for (auto& entry : queue) entry->RemoteDir.clear();

    const std::string targetDir = args.Dir.value_or(server->DefaultDir);
    std::string target = targetDir;
    // Keeps an absolute-looking target inside the server's root directory.
    if (!server->RootDir.empty() && !target.empty() && target[0] == '/') target = "." + target;
    const int tagStyle = args.Tags.value_or(cfg->GetSetting("DefaultTag").AsInt());
    const UrlContext addresses = AddressContext(*server, targetDir);

    Interrupts interrupts;
    ProgressBar bar(queue);
    UploadQuestions questions(terminal.get(), &bar, interrupts.WakeFd(),
                              {args.TrustCertificate, args.AcceptHostKey});
    MessageHandlerScope boxes(questions);

    ThumbnailCleanup thumbnails{queue};
    if (QueueHoldsPictures(queue)) {
        const int action = args.Thumbnails.value_or(cfg->GetSetting("ThumbDefaultAction").AsInt());
        if (action == 1 ||
            (action != 2 && ShowMessageBox("It looks like you are uploading some images.\r\nDo you want to create "
                                           "thumbnails for them?",
                                           mb::Confirmation, mb::Yes | mb::No) == mb::IdYes))
            MakeThumbnails(queue, *cfg, bar, interrupts);
    }
    if (interrupts.Requested()) {
        Say("Upload cancelled");
        return ExitSomeFailed;
    }

    TUpload job(server->Protocol,
                static_cast<uint8_t>(args.Overwrite.value_or(cfg->GetSetting("Overwrite").AsInt())),
                static_cast<uint8_t>(args.Directory.value_or(cfg->GetSetting("DirectoryCreation").AsInt())));
    job.Debug = args.Debug;
    job.Lines = &lines;
    job.LogEnabled = logOn;
    job.SaveLog = [&cfg, &lines] { cfg->SaveLog(lines); };
    job.TempDir = cfg->TempDir;
    job.ConfigDir = cfg->ConfigDir();
    job.ProgramDir = cfg->ProgramDir;
    job.OnMessage = [&questions](const std::string& text, int type, int buttons) {
        return questions.Message(text, type, buttons);
    };
    job.OnAskQuestion = [&questions](const std::string& title, const std::string& label, int highest,
                                     const std::vector<QuestionButton>& buttons, const std::string& name,
                                     const std::string& text) {
        return questions.Question(title, label, highest, buttons, name, text);
    };
    job.OnFileProgress = [&bar](TnkFile& entry) { bar.Update(entry); };
    job.OnFileDone = [&](TnkFile& entry) {
        bar.Clear();
        if (!form && entry.RemoteName != entry.FileName)
            Say(entry.LocalPath + " was stored as " + entry.RemoteName + " because " + entry.FileName +
                " exists on the server");
        std::printf("%s\n", TagLine(tagStyle, addresses, entry).c_str());
        std::fflush(stdout);
    };
    job.OnQueueDone = [&bar](const RenameList& renamed) {
        bar.Clear();
        for (const auto& [from, to] : renamed) Say("the existing remote file " + from + " was renamed to " + to);
    };
    StopActionGuard guard{interrupts};
    interrupts.SetStopAction([&job] { job.Cancel(); });
    if (args.Debug) {
        lines.Append("# Debug enabled!");
        Say("debugging: the log is written to " + cfg->LogFilePath() + " after every line (while the setting "
            "\"Log\" is on), the FTP trace to " + cfg->TempDir + "Cobaltern_FTP.txt");
    }

    size_t logMark = lines.Count();
    const int code = job.Connect(*server);
    if (code != ConnectResult::Connected) {
        bar.Clear();
        if (interrupts.Requested()) {
            Say("Upload cancelled");
            return ExitSomeFailed;
        }
        Say(ConnectFailureText(code));
        for (const auto& error : LoggedErrors(lines, logMark, "Connect")) Say(error);
        return ExitConnection;
    }
    logMark = lines.Count();
    job.ProcessQueue(queue, server->RootDir, target);
    bar.Clear();
    for (const auto& error : LoggedErrors(lines, logMark, "ProcessQueue")) Say(error);
    if (interrupts.Requested()) Say("Upload cancelled");
    else if (job.Cancelled()) Say("Upload cancelled: the target directory could not be entered");

    size_t uploaded = 0;
    for (const auto& entry : queue) {
        if (entry->Status == FileStatus::Done) ++uploaded;
        else Say("not uploaded: " + entry->LocalPath + " (" + NotUploadedReason(*entry) + ")");
    }
    if (uploaded == queue.size() && builder.Refused() == 0) return ExitOk;
    if (uploaded < queue.size())
        Say(std::to_string(uploaded) + " of " + std::to_string(queue.size()) + " queued files uploaded");
    if (builder.Refused() > 0)
        Say(std::to_string(builder.Refused()) + (builder.Refused() == 1 ? " path" : " paths") +
            " could not be queued (see above)");
    return ExitSomeFailed;
}

}  // namespace

int RunUpload(const GlobalOptions& options, const std::vector<std::string>& argList)
{
    UploadArgs args;
    if (auto exit = Parse(argList, args)) return *exit;
    try {
        return Upload(options, args);
    } catch (const std::exception& e) {
        Say(std::string("A fatal error occured: ") + e.what());
        return ExitFatal;
    }
}

}  // namespace cobaltern::cli
