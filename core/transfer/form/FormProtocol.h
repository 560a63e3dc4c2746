#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/transfer/Protocol.h"
#include "core/transfer/TransferErrors.h"

namespace cobaltern {

namespace HttpErrors {
inline constexpr const char* NoRegex =
    TrNoop("The regular expression for the URLs has not been set! Please check your server settings.");
inline constexpr const char* NoURL = TrNoop("Could not find URL to uploaded file. Upload may have failed.");
inline constexpr const char* NoActionURL =
    TrNoop("The address the form is posted to has not been set! Please check your server settings.");
inline constexpr const char* FileChanged = TrNoop("The file changed while it was being uploaded. Please try again.");
}  // namespace HttpErrors

// Searches a form server's answer page for the uploaded file's address: the first match of the
// expression, with ^ and $ matching at every line break and . matching line breaks too. matchPos
// picks the group of that match (0 the whole match); a number beyond the expression's groups, or a
// group that took no part in the match, gives the empty text. Raises HttpErrors::NoRegex for an
// empty expression, HttpErrors::NoURL when nothing matches, and an Error naming the fault for an
// expression that does not compile.
std::string FindFileURL(const std::string& answer, const std::string& expression, int matchPos);

// Whether an expression compiles as FindFileURL compiles it, so that a broken pattern shows while
// it is being written rather than at the first upload.
struct FileURLRegexCheck {
    bool Valid = false;
    std::string Message;  // PCRE2's reason, when not valid
    size_t Position = 0;  // the character (from 1) where compiling stopped, when not valid
    uint32_t Groups = 0;  // the expression's bracketed groups, when valid
};
FileURLRegexCheck CheckFileURLRegex(const std::string& expression);

// Upload forms: each file is posted as multipart/form-data to the server's action URL, and its
// address is found in the answer page. There are no directories, existing files or resumes.
class FormProtocol : public Protocol {
public:
    explicit FormProtocol(ProtocolHost& host);
    ~FormProtocol() override;

    bool CanResume() override { return false; }
    // From any thread: a post in progress fails promptly.
    void Disconnect() override;
    // No connection is made before the first post.
    ConnectResult Connect() override { return ConnectResult::Connected; }
    bool ChangeDir(const std::string&) override { return false; }
    void ListDirectories(std::vector<std::string>&) override {}
    int64_t FileSize(const std::string&) override { return 0; }
    bool FileExists(const std::string&) override { return false; }
    bool MakeDir(const std::string&) override { return false; }
    // Posts the file part (named FormFieldFile, carrying the file's name and the MIME type of its
    // extension) and then the additional fields in their order; result is the address found in the
    // answer. The remote name and the resume flag do not apply to forms.
    void Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume) override;
    bool Rename(const std::string&, const std::string&) override { return false; }

private:
    struct Client;
    std::unique_ptr<Client> client_;
};

}  // namespace cobaltern
