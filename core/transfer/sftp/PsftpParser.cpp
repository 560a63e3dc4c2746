#include "core/transfer/sftp/PsftpParser.h"

#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/transfer/TransferErrors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>
#include <string_view>

namespace cobaltern {

namespace {

// A compiled regular expression, read as Perl reads it.
class Pattern {
public:
    explicit Pattern(const char* pattern)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset,
                              nullptr);
        if (!code_) throw Error(std::string("Invalid built-in pattern: ") + pattern);
    }
    ~Pattern() { pcre2_code_free(code_); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Whether the pattern matches somewhere in the text; fills `group` with the capture of that
    // number when asked.
    bool Match(const std::string& text, int groupNumber = 0, std::string* group = nullptr) const
    {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
        if (!data) return false;
        int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                             nullptr);
        if (rc < 0) return false;
        if (group && groupNumber < rc) {
            PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            *group = text.substr(ovector[2 * groupNumber], ovector[2 * groupNumber + 1] - ovector[2 * groupNumber]);
        }
        return true;
    }

private:
    pcre2_code* code_ = nullptr;
};

// psftp's answers (psftp 0.78; where its lines differ from older releases, both forms).
struct Patterns {
    Pattern renameFailed{"^psftp> mv .+: .+$"};  // the reason is the server's, not always "failure"
    Pattern renamed{"^psftp> (.+?) -> (.+?)$"};
    Pattern listingHeading{"^psftp> Listing directory (.+?)$"};
    Pattern mkdirAnswer{"^psftp> mkdir (.+?): (.+?)$"};
    // After reput's notice the transfer line comes without the prompt in front.
    Pattern transferred{"^(psftp> )?local:(.+?) => remote:(.+?)$"};
    Pattern resumeNotice{"^psftp> reput: restarting at file position \\d+$"};
    Pattern openForWriteFailed{"^psftp> (.+?): open for write: (.+)$"};
    Pattern localOpenFailed{"^psftp> local: (unable to open .+)$"};
    Pattern noSuchDirectory{"^psftp> Directory (.+?): no such file or directory$"};
    Pattern directoryNow{"^psftp> Remote directory is now (.+?)$"};
    Pattern loggedIn{"^Remote working directory is (.+?)$"};
    Pattern loggedInAfterAnswer{"^.+? Remote working directory is .+?$"};
    // psftp asks for what it was not given; nobody will answer on its input.
    Pattern loginPrompt{"^(login as: |.+'s password: |Passphrase for key \".*\": )$"};
    Pattern fingerprintHeading{"^The (server's|new) \\S+ key fingerprint is:$"};
    Pattern hostNotFound{"Host does not exist$|^ssh_init: "};
    Pattern keyQuestion{"^(Store key in cache|Update cached key)\\? \\(y/n"};
    Pattern permissionDenied{": permission denied$"};
    Pattern fatal{"^(Fatal:|FATAL ERROR:)"};
    // psftp reads only its own key format; it says so and goes on with the other login methods.
    // After the host-key answer it continues the question's line.
    Pattern keyFileUnusable{"Unable to use key file \"(.*)\" \\((.*)\\)$"};
};

const Patterns& Answers()
{
    static const Patterns patterns;
    return patterns;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The name in a listing line of the form "-rw-r--r-- 1 owner group size Mon DD HH:MM name": what
// follows the eighth field and one blank. None when the line has fewer fields.
std::optional<std::string_view> ListingName(std::string_view line)
{
    size_t pos = 0;
    for (int field = 0; field < 8; ++field) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos) return std::nullopt;
        pos = line.find(' ', pos);
        if (pos == std::string_view::npos || pos + 1 >= line.size()) return std::nullopt;
    }
    return line.substr(pos + 1);
}

bool LineNames(const std::string& line, const std::string& name)
{
    if (auto listed = ListingName(line)) return *listed == name;
    return EndsWith(line, " " + name);
}

}  // namespace

PsftpParser::PsftpParser(LogFn log) : log_(std::move(log)) {}

void PsftpParser::Parse(const std::string& line, bool complete)
{
    std::lock_guard lock(mutex_);
    // Incomplete lines are mostly fragments of text psftp writes piece by piece; they are logged
    // only when a rule takes them.
    if (complete) log_(std::to_string(static_cast<int>(state_)) + "|" + line, 0);
    if (!awaiting_ || pending_) return;
    bool taken = Apply(line, complete);
    if (taken && !complete) log_(std::to_string(static_cast<int>(state_)) + "|" + line, 0);
    if (pending_) replied_.notify_all();
}

void PsftpParser::Reply(int result)
{
    result_ = result;
    pending_ = true;
}

// The rules in their order; the first that fits acts. True when one did.
bool PsftpParser::Apply(const std::string& line, bool complete)
{
    const Patterns& p = Answers();
    using enum PsftpState;
    const PsftpState s = state_;
    std::string group;

    if (complete && s == Rename && p.renameFailed.Match(line)) {
        lastError_ = Tr("Renaming file failed.");
        Reply(Failure);
        return true;
    }
    if (complete && s == Rename && p.renamed.Match(line)) {
        Reply(Success);
        return true;
    }
    if (s == Listing) {
        // The bare prompt ends the listing; it has no line end.
        if (line == "psftp> ") {
            pending_ = true;
            return true;
        }
        // A line seen before its end could name a file that it does not (report.txt cut to "rep").
        if (!complete) return false;
        listing_.push_back(line);
        if (LineNames(line, fileName_)) result_ = Success;
        return true;
    }
    if (complete && s == List && p.listingHeading.Match(line)) {
        state_ = Listing;
        return true;
    }
    if (complete && s == MakeDirectory && p.mkdirAnswer.Match(line)) {
        Reply(EndsWith(line, ": OK") ? Success : Failure);
        return true;
    }
    if (complete && s == Put) {
        // psftp prints this line before it sends the file: the outcome comes with the next prompt.
        if (p.transferred.Match(line)) {
            state_ = Transferring;
            return true;
        }
        if (p.resumeNotice.Match(line)) return true;
        if (p.openForWriteFailed.Match(line, 2, &group) || p.localOpenFailed.Match(line, 1, &group)) {
            lastError_ = group;
            Reply(Failure);
            return true;
        }
    }
    if (s == Transferring) {
        if (line == "psftp> ") {
            Reply(transferFailed_ ? Failure : Success);
            return true;
        }
        if (!complete) return false;
        // psftp says nothing between the transfer line and the next prompt unless the transfer
        // failed ("error while writing: failure" on a full disk): the file on the server is cut.
        lastError_ = line;
        transferFailed_ = true;
        log_(line, 2);
        return true;
    }
    if (complete && s == ChangeDirectory && p.noSuchDirectory.Match(line)) {
        lastError_ = Tr("Directory does not exist.");
        state_ = ChangedDirectory;
        Reply(Failure);
        return true;
    }
    if (complete && (s == Connected || s == ChangeDirectory) && p.directoryNow.Match(line)) {
        state_ = s == Connected ? ConnectedInDirectory : ChangedDirectory;
        Reply(Success);
        return true;
    }
    // After the host-key answer the login ends either way: on a line of its own, or on the
    // question's line.
    if (complete && (s == Login || s == LoginAfterAnswer) && p.loggedIn.Match(line)) {
        state_ = s == Login ? Connected : ConnectedAfterAnswer;
        Reply(Success);
        return true;
    }
    if (complete && s == LoginAfterAnswer && p.loggedInAfterAnswer.Match(line)) {
        state_ = ConnectedAfterAnswer;
        Reply(Success);
        return true;
    }
    if ((s == Login || s == LoginAfterAnswer) &&
        ((complete && line == "Usage: psftp [options] [user@]host") || p.loginPrompt.Match(line))) {
        lastError_ = Tr("Login information missing.");
        Reply(Failure);
        return true;
    }
    if (complete && (s == Login || s == LoginAfterAnswer) && line == "Access denied") {
        lastError_ = Tr("Login incorrect.");
        Reply(Failure);
        return true;
    }
    if (complete && (s == Login || s == LoginAfterAnswer) && p.keyFileUnusable.Match(line, 1, &group)) {
        std::string why;
        p.keyFileUnusable.Match(line, 2, &why);
        keyProblem_ = Format(Tr("The key file \"%s\" cannot be used (%s). psftp reads only keys in PuTTY's format: "
                                "convert it with \"puttygen %s -O private -o %s.ppk\" and choose the .ppk file in the "
                                "server's settings."),
                             {group, why, group, group});
        return true;
    }
    if (complete && s == Login && p.fingerprintHeading.Match(line)) {
        state_ = HostKeyHeading;
        keyHeading_ = line;
        keyChanged_ = line.rfind("The new ", 0) == 0;
        return true;
    }
    if (complete && s == Login && p.hostNotFound.Match(line)) {
        lastError_ = Tr("Host not found.");
        Reply(Failure);
        return true;
    }
    if (complete && s == HostKeyHeading) {
        state_ = HostKeyAsked;
        fingerprint_ = line;
        return true;
    }
    if (s == HostKeyAsked) {
        if (!p.keyQuestion.Match(line)) return false;
        Reply(HostKeyQuestion);
        return true;
    }
    if (!complete) return false;
    if (p.permissionDenied.Match(line)) {
        lastError_ = Tr("Permission denied.");
        Reply(Failure);
        return true;
    }
    if (p.fatal.Match(line)) {
        lastError_ = line;
        Reply(Failure);
        return true;
    }
    // During the login after the host-key answer psftp prints free text (the user name, the
    // server's banner) just as before it.
    if (s != Idle && s != Login && s != LoginAfterAnswer && line != "psftp> ") {
        log_(line, 2);
        Reply(Unexpected);
        return true;
    }
    return false;
}

void PsftpParser::OutputEnded()
{
    std::lock_guard lock(mutex_);
    ended_ = true;
    replied_.notify_all();
}

void PsftpParser::Reset()
{
    std::lock_guard lock(mutex_);
    state_ = PsftpState::Idle;
    awaiting_ = false;
    pending_ = false;
    result_ = Failure;
    ended_ = false;
    keyProblem_.clear();
    listing_.clear();
}

void PsftpParser::Begin(PsftpState state, const std::string& fileName)
{
    std::lock_guard lock(mutex_);
    state_ = state;
    fileName_ = fileName;
    transferFailed_ = false;
    awaiting_ = true;
    pending_ = false;
    result_ = Failure;
}

int PsftpParser::Wait(int pollLimit, const std::function<bool()>& cancelled, const std::function<void()>& onTimeOut)
{
    std::unique_lock lock(mutex_);
    int polls = 0;
    auto pollEnd = std::chrono::steady_clock::now() + PollInterval;
    while (!pending_ && !ended_) {
        if (cancelled()) break;
        // The parser wakes the wait as soon as the reply is there; the polls only count time.
        if (replied_.wait_until(lock, pollEnd) != std::cv_status::timeout) continue;
        pollEnd += PollInterval;
        if (++polls == pollLimit) {
            lock.unlock();
            onTimeOut();
            lock.lock();
            break;
        }
    }
    int result = Failure;
    if (pending_) {
        result = result_;
    } else if (ended_ && !transferFailed_) {
        // psftp is gone without answering.
        lastError_ = Tr(UploadErrors::ConnectionLost);
    }
    // A refused login after an unusable key file fails because of the key: say what to do.
    if (result != Success && result != HostKeyQuestion && (state_ == PsftpState::Login || state_ == PsftpState::LoginAfterAnswer) && !keyProblem_.empty())
        lastError_ = keyProblem_;
    result_ = Failure;
    pending_ = false;
    awaiting_ = false;
    if (result == Unexpected) throw Error(Tr(UploadErrors::UnexpectedReply));
    return result;
}

void PsftpParser::ReleaseWait()
{
    std::lock_guard lock(mutex_);
    result_ = Failure;
    pending_ = true;
    replied_.notify_all();
}

void PsftpParser::ClearListing()
{
    std::lock_guard lock(mutex_);
    listing_.clear();
}

bool PsftpParser::ListingEmpty() const
{
    std::lock_guard lock(mutex_);
    return listing_.empty();
}

bool PsftpParser::ListingHas(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    for (const auto& line : listing_)
        if (LineNames(line, name)) return true;
    return false;
}

PsftpState PsftpParser::State() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PsftpParser::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::string PsftpParser::Fingerprint() const
{
    std::lock_guard lock(mutex_);
    return fingerprint_;
}

std::string PsftpParser::KeyHeading() const
{
    std::lock_guard lock(mutex_);
    return keyHeading_;
}

bool PsftpParser::KeyChanged() const
{
    std::lock_guard lock(mutex_);
    return keyChanged_;
}

}  // namespace cobaltern
