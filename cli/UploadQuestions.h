#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "core/transfer/UploadJob.h"

namespace cobaltern::cli {

class ProgressBar;
class Terminal;

// Answers the upload's message boxes and conflict questions for the command line: on the
// terminal when there is one, else with the safe answer (skip, do not create, abort, refuse),
// saying so on stderr. A server certificate that failed verification is trusted only when its
// SHA-256 fingerprint is the one given with --trust-certificate or the user says so on the
// terminal; an SFTP host key that is not yet known is accepted with --accept-host-key, a changed
// one only by the user on the terminal.
class UploadQuestions {
public:
    struct Options {
        std::string TrustedFingerprint;  // as the user typed it; empty when not given
        bool AcceptHostKey = false;
        // The answer to the box of a file that could not be uploaded (abort or ignore); unset:
        // asked on the terminal, else abort.
        std::optional<int> OnError;
    };

    // terminal and bar may be null; cancelFd (or -1) ends a question waiting on the terminal.
    UploadQuestions(Terminal* terminal, ProgressBar* bar, int cancelFd, Options options);

    // A message box: type and buttons as platform/MessageBox.h; returns the answer code.
    int Message(const std::string& text, int type, int buttons);
    // A conflict question of the job (UploadJob::OnAskQuestion).
    int Question(const std::string& title, const std::string& label, int highestButton,
                 const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text);

    // Hex digits of a fingerprint without colons or blanks, upper case; empty when the text is
    // not a SHA-256 fingerprint (64 hex digits).
    static std::string NormalFingerprint(const std::string& text);

private:
    int CertificateQuestion(const std::string& text, const std::string& fingerprint);
    int HostKeyQuestion(const std::string& text);
    int AskOnTerminal(const std::string& text, int buttons, int fallback);

    Terminal* terminal_;
    ProgressBar* bar_;
    int cancelFd_;
    Options options_;
};

}  // namespace cobaltern::cli
