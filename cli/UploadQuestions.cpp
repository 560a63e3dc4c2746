/*
 * Turns the upload's message boxes and conflict questions into answers on the command line.
 * Message first picks out a certificate question (Yes/No with a fingerprint line) or a host-key
 * question (OK/Cancel naming the host key) and hands it to CertificateQuestion or HostKeyQuestion.
 * Those two decide from the options before asking anyone. Abort/Retry/Ignore boxes take the
 * --on-error answer when one is set. Any other box goes to AskOnTerminal, which turns the box's
 * button bits into terminal choices, or gets CautiousAnswer when there is no terminal. Question
 * does the same for conflict questions with numbered choices and falls back to the first button.
 */
#include "cli/UploadQuestions.h"

#include "core/transfer/ftp/FtpProtocol.h"

#include "cli/Configuration.h"
#include "cli/ProgressBar.h"
#include "cli/Terminal.h"
#include "core/platform/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace cobaltern::cli {

namespace {

// The protocols put these into their questions: the FTP certificate question names the
// certificate's fingerprint on a line of its own, the SFTP host-key question speaks of the host
// key and, for a key that differs from the stored one, of a security breach.
constexpr const char* FingerprintLabel = "SHA-256 fingerprint: ";
// Both phrases are matched as substrings anywhere in the question's text.
constexpr const char* HostKeyWords = "host key";
constexpr const char* ChangedKeyWords = "POTENTIAL SECURITY BREACH";

struct ButtonInfo {
    int Bit;
    int Answer;
    const char* Caption;
    const char* Key;
};
// The order here is the order of the choices on the terminal. Bit picks an entry out of a box's
// button mask, and Key is what the user types for it.
constexpr ButtonInfo Buttons[] = {
    {mb::Yes, mb::IdYes, "Yes", "y"},          {mb::No, mb::IdNo, "No", "n"},
    {mb::Ok, mb::IdOk, "OK", "o"},             {mb::Cancel, mb::IdCancel, "Cancel", "c"},
    {mb::Abort, mb::IdAbort, "Abort", "a"},    {mb::Retry, mb::IdRetry, "Retry", "r"},
    {mb::Ignore, mb::IdIgnore, "Ignore", "i"},
};

// Returns "?" for a code that no button has, so a message naming the answer still prints.
const char* CaptionOf(int answer)
{
    for (const auto& b : Buttons)
        if (b.Answer == answer) return b.Caption;
    return "?";
}

// "\r\n" line ends become "\n" for the terminal; other control characters are neutralised.
std::string TerminalText(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return NeutraliseControls(out);
}

// The text behind a label, up to the end of its line.
std::string ValueAfter(const std::string& text, const std::string& label)
{
    // Returns the rest of the label's line. For "SHA-256 fingerprint: AB:CD\r\nmore" it gives
    // "AB:CD". With no line end after the label, npos minus at still exceeds the remaining length,
    // so substr takes the text up to its end.
    size_t at = text.find(label);
    if (at == std::string::npos) return {};
    at += label.size();
    return text.substr(at, text.find_first_of("\r\n", at) - at);
}

}  // namespace

// Colons and blanks are dropped, and any other non-hex character makes the whole result empty. For
// example, 32 pairs such as "ab:cd:..." give 64 upper-case digits, while 31 pairs (62 digits) give
// an empty string.
std::string UploadQuestions::NormalFingerprint(const std::string& text)
{
    std::string hex;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex.size() == 64 ? hex : std::string();
}

UploadQuestions::UploadQuestions(Terminal* terminal, ProgressBar* bar, int cancelFd, Options options)
    : terminal_(terminal), bar_(bar), cancelFd_(cancelFd), options_(std::move(options))
{
}

// choices and answers are filled in step, so the index Ask returns picks the matching answer code.
// fallback is returned when Ask gives no answer.
int UploadQuestions::AskOnTerminal(const std::string& text, int buttons, int fallback)
{
    std::vector<Choice> choices;
    std::vector<int> answers;
    for (const auto& b : Buttons) {
        if (!(buttons & b.Bit)) continue;
        choices.push_back({b.Caption, {b.Key}});
        answers.push_back(b.Answer);
    }
    // The leading newline starts the question below whatever was printed before it.
    auto answer = terminal_->Ask("\n" + TerminalText(text), choices, false, cancelFd_);
    if (!answer) {
        Say(std::string("no answer: taking ") + CaptionOf(fallback));
        return fallback;
    }
    return answers[answer->Index];
}

int UploadQuestions::Message(const std::string& text, int /*type*/, int buttons)
{
    if (bar_) bar_->Clear();
    const std::string fingerprint = ValueAfter(text, FingerprintLabel);
    // Recognition needs the exact button set. A certificate question is Yes|No plus a non-empty
    // fingerprint line, and a host-key question is OK|Cancel plus the words in the text.
    if (buttons == (mb::Yes | mb::No) && !fingerprint.empty()) return CertificateQuestion(text, fingerprint);
    if (buttons == (mb::Ok | mb::Cancel) && text.find(HostKeyWords) != std::string::npos)
        return HostKeyQuestion(text);
    // The stored answer is returned as it is. The message calls IdIgnore skipping and any other
    // value aborting.
    if (buttons == (mb::Abort | mb::Retry | mb::Ignore) && options_.OnError) {
        Say(text);
        Say(*options_.OnError == mb::IdIgnore ? "skipping the file as --on-error says"
                                              : "aborting the upload as --on-error says");
        return *options_.OnError;
    }
    const int cautious = CautiousAnswer(buttons);
    // A box with nothing to choose is only a message.
    if ((buttons & ~mb::Ok) == 0) {
        Say(text);
        return mb::IdOk;
    }
    // Without a terminal, the text is printed and the cautious answer for these buttons is taken.
    if (terminal_) return AskOnTerminal(text, buttons, cautious);
    Say(text);
    Say(std::string("no terminal to ask: answering ") + CaptionOf(cautious));
    return cautious;
}

// Checks run in this order: a replaced certificate, which only the terminal can accept; then the
// --trust-certificate fingerprint; then the terminal. Every other path refuses with IdNo.
int UploadQuestions::CertificateQuestion(const std::string& text, const std::string& fingerprint)
{
    // Like a changed host key, a certificate that replaced a trusted one is accepted only by the
    // user on the terminal: --trust-certificate names a certificate to trust, not one to replace.
    if (text.rfind(CertificateChangedWarning, 0) == 0) {
        if (terminal_) return AskOnTerminal(text, mb::Yes | mb::No, mb::IdNo);
        Say(text);
        Say("the certificate changed since it was trusted and there is no terminal to ask: it is refused "
            "(--trust-certificate does not accept a changed certificate)");
        return mb::IdNo;
    }
    const std::string offered = NormalFingerprint(fingerprint);
    if (!options_.TrustedFingerprint.empty()) {
        // Both sides are normalised, so "ab:cd:..." given on the command line matches "AB CD ..."
        // in the question. An offered value that is not 64 hex digits is empty and never matches.
        if (!offered.empty() && offered == NormalFingerprint(options_.TrustedFingerprint)) {
            Say("trusting the server's certificate " + fingerprint + " as --trust-certificate says");
            return mb::IdYes;
        }
        Say(text);
        Say("the certificate's fingerprint " + fingerprint +
            " is not the one given with --trust-certificate: the certificate is refused");
        return mb::IdNo;
    }
    if (terminal_) return AskOnTerminal(text, mb::Yes | mb::No, mb::IdNo);
    Say(text);
    Say("no terminal to ask: the certificate is refused; to trust it, pass --trust-certificate " + fingerprint);
    return mb::IdNo;
}

// A changed key (one whose text contains the breach words) is never accepted through the option,
// only through the terminal or not at all.
int UploadQuestions::HostKeyQuestion(const std::string& text)
{
    const bool changed = text.find(ChangedKeyWords) != std::string::npos;
    if (!changed && options_.AcceptHostKey) {
        // The question ends with the key's fingerprint.
        Say("accepting the server's new host key " + text.substr(text.find_last_of("\r\n") + 1) +
            " as --accept-host-key says");
        return mb::IdOk;
    }
    if (terminal_) return AskOnTerminal(text, mb::Ok | mb::Cancel, mb::IdCancel);
    Say(text);
    Say(changed ? "no terminal to ask: the changed host key is refused (--accept-host-key accepts only a key "
                  "that is not known yet)"
                : "no terminal to ask: the host key is refused; to accept it, pass --accept-host-key");
    return mb::IdCancel;
}

int UploadQuestions::Question(const std::string& title, const std::string& label, int highestButton,
                              const std::vector<QuestionButton>& buttons, const std::string& name,
                              const std::string& text)
{
    if (bar_) bar_->Clear();
    // highestButton limits how many buttons are offered: with four buttons and highestButton 1,
    // count is 2. A highestButton of -1 makes count 0, and 0 is returned.
    const size_t count = std::min(buttons.size(), static_cast<size_t>(highestButton + 1));
    if (count == 0) return 0;
    // The first button is the one Escape presses: Skip, or Cancel for a missing directory.
    const QuestionButton& safe = buttons[0];
    // The title only changes the wording of the no-terminal message. Either way the first button's
    // answer is taken.
    const bool directory = title == "Directory Not Found";
    if (!terminal_) {
        Say(directory ? "the directory \"" + name + "\" does not exist and there is no terminal to ask: it is not "
                        "created (see --create-dirs)"
                      : name + " already exists on the server and there is no terminal to ask: " +
                            (safe.Caption == "Skip" ? std::string("skipped") : safe.Caption) +
                            " (see --if-exists)");
        return safe.Answer;
    }
    std::vector<Choice> choices;
    // Choices are typed as numbers from 1, so the second button is chosen with "2".
    for (size_t i = 0; i < count; ++i) choices.push_back({buttons[i].Caption, {std::to_string(i + 1)}});
    auto answer = terminal_->Ask(TerminalText("\n" + title + "\n" + label + " " + name + "\n" + text), choices, true,
                                 cancelFd_);
    if (!answer) {
        Say("no answer: taking " + safe.Caption);
        return safe.Answer;
    }
    // When the user asks to remember the choice, UploadJob::RememberAnswer is added on top of the
    // chosen button's code.
    return buttons[answer->Index].Answer + (answer->Remember ? UploadJob::RememberAnswer : 0);
}

}  // namespace cobaltern::cli
