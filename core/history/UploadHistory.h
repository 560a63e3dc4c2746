#pragma once
// The upload history: one row per uploaded file and per thumbnail, kept in an SQLite database
// that the window, its History window and the CLI share. This is the one component that opens,
// writes, searches and clears it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/Error.h"
#include "core/queue/QueueEntry.h"
#include "core/links/Links.h"

struct sqlite3;

namespace cobaltern {

class Settings;
class ServerRecord;

// The database cannot be opened, read or written (locked, corrupt, on a read-only disk).
class HistoryError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EHistoryError"; }
};

// What a row stands for.
namespace HistoryKind {
inline constexpr int File = 0, Thumbnail = 1;
}

// One row. Outcome is the entry's FileStatus when the upload ended (Done, Error, Cancelled;
// Uploading for a skipped file, UploadingThumbnail for a file whose thumbnail failed).
struct HistoryRow {
    int64_t Id = 0;    // given by the database
    int64_t Time = 0;  // seconds since 1970, UTC
    int Kind = HistoryKind::File;
    std::string LocalPath;
    int64_t Size = 0;
    int32_t ServerId = 0;
    std::string ServerDescription;
    std::string RemoteDir;  // the target directory with the entry's sub-directory
    std::string RemoteName;
    std::string URL;       // empty when nothing was stored
    std::string ThumbURL;  // the uploaded thumbnail's address, else empty
    FileStatus Outcome = FileStatus::Queued;
};

// Whether the row's file is on the server, so that its address leads somewhere.
bool HasLink(const HistoryRow& row);
// The row's line in a TagStyle.
std::string TagLine(int style, const HistoryRow& row);
// The outcome in words, untranslated ("Uploaded", "Failed", ...).
const char* OutcomeText(FileStatus outcome);
// Local time as "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(int64_t time);

// The columns a listing is sorted by.
enum class HistoryColumn { Time, Outcome, LocalPath, Size, Server, RemoteName, URL };

// Which rows a listing shows and in which order.
struct HistoryFilter {
    std::string Search;          // a part of the path, name, address, directory or server; any case
    std::optional<int64_t> Since;  // rows at or after this time
    HistoryColumn SortBy = HistoryColumn::Time;
    bool Descending = true;
};

// "YYYY-MM-DD" (local midnight) or an ISO date-time "YYYY-MM-DDTHH:MM[:SS]" in local time, or with
// "Z" or "+HH:MM"/"-HH:MM"; seconds since 1970. Nothing for any other text or an impossible date.
std::optional<int64_t> ParseHistoryDate(const std::string& text);

class UploadHistory {
public:
    // $XDG_DATA_HOME/Cobaltern/history.sqlite3 (~/.local/share when unset).
    static std::string DefaultPath();

    // Opens the database, creating it (mode 0600, its folder 0700) and its table when missing.
    // Raises HistoryError.
    explicit UploadHistory(const std::string& path = DefaultPath());
    ~UploadHistory();
    UploadHistory(const UploadHistory&) = delete;
    UploadHistory& operator=(const UploadHistory&) = delete;

    // Adds the rows in one transaction: all of them or none. Raises HistoryError.
    void Add(const std::vector<HistoryRow>& rows);
    // At most limit rows of the filter, from its first row on or, with after, from the row that
    // follows that one (a page after the last one read: no row is counted past, so every page is
    // as quick as the first). Raises HistoryError.
    std::vector<HistoryRow> Rows(const HistoryFilter& filter, int64_t limit, const HistoryRow* after = nullptr);
    int64_t Count(const HistoryFilter& filter);
    // Deletes the rows with these ids in one transaction. Raises HistoryError.
    void Delete(const std::vector<int64_t>& ids);
    // Deletes every row and shrinks the file, so that nothing of them stays on the disk.
    void Clear();

    const std::string& Path() const { return path_; }

private:
    struct Handle;
    std::string path_;
    std::unique_ptr<Handle> db_;
};

// The rows of an upload that has ended: every entry the job went over and every thumbnail it sent
// or tried to send. Entries still Queued were never reached and give none.
std::vector<HistoryRow> HistoryRowsOf(const QueueEntryList& queue, const ServerRecord& server, const UrlContext& context,
                                      int64_t time);

// Records an upload that has ended when the "History" setting is on (the one place both front
// ends call). Never raises: returns the message for the user when the database failed, else "".
std::string RecordUploadHistory(const Settings& cfg, const ServerRecord& server, const UrlContext& context,
                                const QueueEntryList& queue, const std::string& path = UploadHistory::DefaultPath());

}  // namespace cobaltern
