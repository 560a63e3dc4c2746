#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cobaltern {

// What the reader of psftp's output and the job's thread share: the state number of the command
// in progress, the recognised reply, the error and host-key texts and the listing cache. The
// reader thread feeds every output line to Parse; the job's thread sets the state, sends the
// command and waits for the reply.

// The command in progress. The numbers are the ones the log prints before every line of psftp's.
enum class PsftpState : int {
    Idle = 0,
    Login = 1,
    Connected = 2,
    ConnectedInDirectory = 3,  // psftp named the remote working directory
    HostKeyHeading = 5,        // psftp printed the heading above the fingerprint
    HostKeyAsked = 6,          // ... and the fingerprint; the question follows
    LoginAfterAnswer = 7,
    ConnectedAfterAnswer = 8,
    Put = 20,
    Transferring = 21,  // the next prompt ends the transfer; a line before it is an error
    MakeDirectory = 30,
    ChangeDirectory = 35,
    ChangedDirectory = 36,
    List = 40,
    Listing = 41,
    Rename = 50,
};

// The state that follows an answered host-key question: the login goes on.
constexpr PsftpState AfterHostKeyAnswer = PsftpState::LoginAfterAnswer;

class PsftpParser {
public:
    // Reply results.
    static constexpr int Failure = 0, Success = 1, HostKeyQuestion = 2, Unexpected = 128;
    // How long one poll of a wait lasts; a wait is limited by a number of polls.
    static constexpr std::chrono::milliseconds PollInterval{100};

    using LogFn = std::function<void(const std::string& text, int level)>;
    explicit PsftpParser(LogFn log);

    // Reader thread: one line of output without its end; complete = false while its end has not
    // arrived (prompts). Rules act on complete lines, except those that look for a prompt.
    void Parse(const std::string& line, bool complete);
    // Reader thread: psftp's output has ended (the program is gone).
    void OutputEnded();

    // Job thread: a new psftp is about to start; forgets the old one's replies and listing.
    void Reset();
    // Job thread: a command begins (before it is sent); its reply is awaited from now on.
    void Begin(PsftpState state, const std::string& fileName = {});
    // Job thread: waits until the reply of the command is recognised, psftp ends, the job is
    // cancelled or `pollLimit` polls pass (-1: no limit; onTimeOut runs then). Returns the result
    // (0 when there was none); Unexpected raises "Unexpected server response!".
    int Wait(int pollLimit, const std::function<bool()>& cancelled, const std::function<void()>& onTimeOut);
    // Any thread: ends a wait at once with result 0 (the connection is being closed).
    void ReleaseWait();

    void ClearListing();
    bool ListingEmpty() const;
    // Whether a line of the cached listing names exactly this file.
    bool ListingHas(const std::string& name) const;

    PsftpState State() const;
    std::string LastError() const;
    std::string Fingerprint() const;
    // psftp's heading above the fingerprint ("The server's ssh-ed25519 key fingerprint is:").
    std::string KeyHeading() const;
    // The cached key differs from the server's (psftp asks to update its cache).
    bool KeyChanged() const;

private:
    bool Apply(const std::string& line, bool complete);
    void Reply(int result);

    LogFn log_;
    mutable std::mutex mutex_;
    std::condition_variable replied_;
    PsftpState state_ = PsftpState::Idle;
    bool awaiting_ = false;  // a command waits for its reply; other output is only logged
    bool pending_ = false;   // its reply was recognised and not yet taken
    int result_ = Failure;
    bool ended_ = true;      // no psftp output to come
    bool transferFailed_ = false;  // psftp reported an error after the transfer line
    std::string fileName_;
    std::string fingerprint_;
    std::string keyHeading_;
    bool keyChanged_ = false;
    std::string lastError_;
    std::string keyProblem_;  // psftp could not use the key file: what the user should do
    std::vector<std::string> listing_;
};

}  // namespace cobaltern
