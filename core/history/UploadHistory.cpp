/*
 * Keeps a record of finished uploads in a SQLite database that only the user can read, and turns
 * an upload queue into that record's rows. UploadHistory creates or opens the file, switches it to
 * WAL mode and applies the schema. It then serves batch inserts, filtered and sorted pages,
 * counts, deletions and a full wipe. Statements are prepared and run through Handle, whose Fail
 * turns a SQLite failure into HistoryError naming the file. HistoryRowsOf maps queue entries and
 * their thumbnails to rows, and RecordUploadHistory stores them when the History setting is on,
 * returning a message instead of raising.
 */
#include "core/history/UploadHistory.h"

#include "core/i18n/Translation.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/Paths.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltern {

namespace {

// sqlite3_busy_timeout gets this many milliseconds: a locked database is retried for up to two
// seconds before a call fails as busy.
constexpr int BusyTimeoutMs = 2000;

// Id is INTEGER PRIMARY KEY and therefore the rowid; Rows uses it as the tie-breaker. The Time
// index serves the default sort and the Since filter.
const char* const Schema =
    "CREATE TABLE IF NOT EXISTS Uploads("
    " Id INTEGER PRIMARY KEY,"
    " Time INTEGER NOT NULL,"
    " Kind INTEGER NOT NULL,"
    " LocalPath TEXT NOT NULL,"
    " Size INTEGER NOT NULL,"
    " ServerId INTEGER NOT NULL,"
    " ServerDescription TEXT NOT NULL,"
    " RemoteDir TEXT NOT NULL,"
    " RemoteName TEXT NOT NULL,"
    " URL TEXT NOT NULL,"
    " ThumbURL TEXT NOT NULL,"
    " Outcome INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS UploadsByTime ON Uploads(Time);";

// The order here fixes the column indexes 0 to 11 that Rows reads back.
const char* const Columns =
    "Id, Time, Kind, LocalPath, Size, ServerId, ServerDescription, RemoteDir, RemoteName, URL, ThumbURL, Outcome";

// The SQL of a sort column; never text from outside.
const char* SortColumn(HistoryColumn column)
{
    switch (column) {
    case HistoryColumn::Outcome: return "Outcome";
    case HistoryColumn::LocalPath: return "LocalPath";
    case HistoryColumn::Size: return "Size";
    case HistoryColumn::Server: return "ServerDescription";
    case HistoryColumn::RemoteName: return "RemoteName";
    case HistoryColumn::URL: return "URL";
    case HistoryColumn::Time: break;
    }
    return "Time";
}

// The search text as a LIKE pattern that matches it anywhere, its own wildcards taken literally.
std::string LikePattern(const std::string& text)
{
    // For example, 50%_a becomes %50\%\_a%, which matches the literal text anywhere because the
    // LIKE clauses declare backslash as ESCAPE.
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

struct StatementDeleter {
    // unique_ptr never passes a null statement to this deleter.
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Makes the directory and its missing parents, new ones private to the user.
void MakeDirectories(const std::string& dir)
{
    // The search starts at index 1, so a leading slash yields no empty first part. For /h/u/x this
    // creates /h, then /h/u, then /h/u/x, and an existing part is accepted.
    for (size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw HistoryError(Format(Tr("The folder \"%s\" cannot be created: %s"), {part, std::strerror(errno)}));
        if (slash == std::string::npos) return;
    }
}

bool ValidDate(int year, int month, int day)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years before 1970 are refused, which keeps parsed times at or after the epoch.
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // For example, February allows 29 days in a year divisible by 4; a year divisible by 100 but
    // not by 400 gets 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Reads exactly count digits at text[pos], moving pos past them.
bool Digits(const std::string& text, size_t& pos, size_t count, int& value)
{
    // The check fails without moving pos, so a short or non-digit field leaves pos unchanged. For
    // example, 2024 read with count 4 gives 2024.
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool Expect(const std::string& text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

struct UploadHistory::Handle {
    sqlite3* db = nullptr;
    // sqlite3_close_v2 with a null handle does nothing, so a constructor that throws before
    // opening is harmless.
    ~Handle() { sqlite3_close_v2(db); }

    [[noreturn]] void Fail(const std::string& path) const
    {
        // sqlite3_errmsg gives the text of the connection's latest failure, which is the call that
        // just failed.
        throw HistoryError(Format(Tr("The upload history \"%s\" cannot be used: %s"), {path, sqlite3_errmsg(db)}));
    }
    void Exec(const std::string& path, const char* sql) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(path);
    }
    Statement Prepare(const std::string& path, const std::string& sql) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(path);
        return Statement(statement);
    }
};

std::string UploadHistory::DefaultPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base directory rules ignore a relative path.
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is skipped. Without HOME, the base falls back to the root
    // directory.
    const std::string base = xdg && xdg[0] == '/' ? WithSlash(xdg) : WithSlash(home ? home : "/") + ".local/share/";
    return base + "Cobaltern/history.sqlite3";
}

UploadHistory::UploadHistory(const std::string& path) : path_(path), db_(std::make_unique<Handle>())
{
    const size_t slash = path.rfind('/');
    // A slash at index 0 means the file is in the root, so there is nothing to create. A bare file
    // name has no slash at all.
    if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
    // Created here rather than by SQLite, which would make it readable by everyone; its journal
    // files take the database's mode.
    {
        // O_NOFOLLOW refuses a symbolic link in place of the database. The mode 0600 applies only
        // when the file is new.
        const FileDescriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            throw HistoryError(Format(Tr("The upload history \"%s\" cannot be opened: %s"), {path, std::strerror(errno)}));
        // One made looser by hand or by a copy is made private again: it holds every uploaded path.
        struct stat st {};
        // Any group or other permission bit (mask 077) triggers fchmod back to 0600.
        if (fstat(file.Get(), &st) == 0 && (st.st_mode & 077) != 0 && fchmod(file.Get(), 0600) != 0)
            throw HistoryError(Format(Tr("The upload history \"%s\" cannot be opened: %s"), {path, std::strerror(errno)}));
    }
    // The file exists by now, so SQLite is not allowed to create it. NOFOLLOW keeps the same
    // refusal of links.
    if (sqlite3_open_v2(path.c_str(), &db_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        db_->Fail(path_);
    sqlite3_busy_timeout(db_->db, BusyTimeoutMs);
    // Extended result codes make sqlite3_errmsg and the error codes more specific.
    sqlite3_extended_result_codes(db_->db, 1);
    // WAL lets the History window read while an upload writes. Recording waits for no disk
    // flush, which on a busy disk waits for everything else being written (half a second after a
    // large upload to a local server): in WAL mode a power cut may lose the newest records but
    // never damages the file. The log is folded into the database by later writes, not at close.
    db_->Exec(path_, "PRAGMA journal_mode=WAL");
    db_->Exec(path_, "PRAGMA synchronous=NORMAL");
    // This setting stops the log from being folded into the database when the connection closes,
    // as the comment above describes.
    if (sqlite3_db_config(db_->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) db_->Fail(path_);
    db_->Exec(path_, Schema);
}

UploadHistory::~UploadHistory() = default;

void UploadHistory::Add(const std::vector<HistoryRow>& rows)
{
    if (rows.empty()) return;
    // IMMEDIATE takes the write lock up front, so a busy database fails or waits here, before any
    // row is inserted.
    db_->Exec(path_, "BEGIN IMMEDIATE");
    try {
        Statement insert = db_->Prepare(
            path_, "INSERT INTO Uploads(Time, Kind, LocalPath, Size, ServerId, ServerDescription, RemoteDir, RemoteName,"
                   " URL, ThumbURL, Outcome) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
        for (const HistoryRow& row : rows) {
            sqlite3_stmt* s = insert.get();
            // Resetting lets the one prepared statement be reused for every row; each bind then
            // replaces the previous row's value.
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, row.Time);
            sqlite3_bind_int(s, 2, row.Kind);
            // SQLITE_TRANSIENT makes SQLite copy the text, so the row's string need not outlive
            // the step.
            sqlite3_bind_text(s, 3, row.LocalPath.data(), static_cast<int>(row.LocalPath.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 4, row.Size);
            sqlite3_bind_int(s, 5, row.ServerId);
            sqlite3_bind_text(s, 6, row.ServerDescription.data(), static_cast<int>(row.ServerDescription.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 7, row.RemoteDir.data(), static_cast<int>(row.RemoteDir.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 8, row.RemoteName.data(), static_cast<int>(row.RemoteName.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 9, row.URL.data(), static_cast<int>(row.URL.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 10, row.ThumbURL.data(), static_cast<int>(row.ThumbURL.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 11, static_cast<int>(row.Outcome));
            if (sqlite3_step(s) != SQLITE_DONE) db_->Fail(path_);
        }
        db_->Exec(path_, "COMMIT");
    } catch (...) {
        // The result of ROLLBACK is ignored so that the original exception propagates unchanged.
        sqlite3_exec(db_->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

// The WHERE clause of a filter; Bind fills its parameters from index 1 on.
std::string WhereClause(const HistoryFilter& filter)
{
    // WHERE 1 lets each condition begin with AND. Parameter numbers are fixed: ?1 search, ?2
    // since, ?3 limit, ?5 and ?6 the page boundary.
    std::string where = " WHERE 1";
    // The one pattern ?1 is tried against five text columns. SQLite's LIKE ignores case for ASCII
    // letters.
    if (!filter.Search.empty())
        where += " AND (LocalPath LIKE ?1 ESCAPE '\\' OR RemoteName LIKE ?1 ESCAPE '\\' OR URL LIKE ?1 ESCAPE '\\'"
                 " OR RemoteDir LIKE ?1 ESCAPE '\\' OR ServerDescription LIKE ?1 ESCAPE '\\')";
    if (filter.Since) where += " AND Time >= ?2";
    return where;
}

void BindFilter(sqlite3_stmt* statement, const HistoryFilter& filter)
{
    if (!filter.Search.empty()) {
        const std::string pattern = LikePattern(filter.Search);
        sqlite3_bind_text(statement, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    }
    // Since is bound only when set, which matches the clause WhereClause added.
    if (filter.Since) sqlite3_bind_int64(statement, 2, *filter.Since);
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string Text(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // A NULL column gives a null pointer and becomes empty. The byte count keeps text that
    // contains NUL bytes intact.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

}  // namespace

// Keyset paging: after is the last row of the previous page, and the next page starts strictly
// beyond it in the same order.
std::vector<HistoryRow> UploadHistory::Rows(const HistoryFilter& filter, int64_t limit, const HistoryRow* after)
{
    const char* direction = filter.Descending ? " DESC" : " ASC";
    const std::string column = SortColumn(filter.SortBy);
    std::string where = WhereClause(filter);
    if (after) {
        // Id breaks ties, so that pages never overlap or skip a row.
        const char* beyond = filter.Descending ? " < " : " > ";
        where += " AND (" + column + beyond + "?5 OR (" + column + " = ?5 AND Id" + beyond + "?6))";
    }
    Statement query = db_->Prepare(path_, std::string("SELECT ") + Columns + " FROM Uploads" + where + " ORDER BY " +
                                              column + direction + ", Id" + direction + " LIMIT ?3");
    BindFilter(query.get(), filter);
    sqlite3_bind_int64(query.get(), 3, limit);
    if (after) {
        sqlite3_stmt* s = query.get();
        // The boundary is bound with the same type as its column, integer or text, so that
        // comparisons follow the column's own ordering.
        switch (filter.SortBy) {
        case HistoryColumn::Time: sqlite3_bind_int64(s, 5, after->Time); break;
        case HistoryColumn::Size: sqlite3_bind_int64(s, 5, after->Size); break;
        case HistoryColumn::Outcome: sqlite3_bind_int64(s, 5, static_cast<int>(after->Outcome)); break;
        case HistoryColumn::LocalPath: BindText(s, 5, after->LocalPath); break;
        case HistoryColumn::Server: BindText(s, 5, after->ServerDescription); break;
        case HistoryColumn::RemoteName: BindText(s, 5, after->RemoteName); break;
        case HistoryColumn::URL: BindText(s, 5, after->URL); break;
        }
        sqlite3_bind_int64(s, 6, after->Id);
    }
    std::vector<HistoryRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = query.get();
        HistoryRow row;
        row.Id = sqlite3_column_int64(s, 0);
        row.Time = sqlite3_column_int64(s, 1);
        row.Kind = sqlite3_column_int(s, 2);
        row.LocalPath = Text(s, 3);
        row.Size = sqlite3_column_int64(s, 4);
        row.ServerId = sqlite3_column_int(s, 5);
        row.ServerDescription = Text(s, 6);
        row.RemoteDir = Text(s, 7);
        row.RemoteName = Text(s, 8);
        row.URL = Text(s, 9);
        row.ThumbURL = Text(s, 10);
        // The stored int passes through uint8_t before becoming a FileStatus.
        row.Outcome = static_cast<FileStatus>(static_cast<uint8_t>(sqlite3_column_int(s, 11)));
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) db_->Fail(path_);
    return rows;
}

int64_t UploadHistory::Count(const HistoryFilter& filter)
{
    // This uses the same clause and bindings as Rows, without paging, so it counts every row that
    // Rows can return for this filter.
    Statement query = db_->Prepare(path_, "SELECT COUNT(*) FROM Uploads" + WhereClause(filter));
    BindFilter(query.get(), filter);
    if (sqlite3_step(query.get()) != SQLITE_ROW) db_->Fail(path_);
    return sqlite3_column_int64(query.get(), 0);
}

void UploadHistory::Delete(const std::vector<int64_t>& ids)
{
    if (ids.empty()) return;
    db_->Exec(path_, "BEGIN IMMEDIATE");
    try {
        // An id that no longer exists deletes nothing and is not an error.
        Statement remove = db_->Prepare(path_, "DELETE FROM Uploads WHERE Id = ?");
        for (int64_t id : ids) {
            sqlite3_reset(remove.get());
            sqlite3_bind_int64(remove.get(), 1, id);
            if (sqlite3_step(remove.get()) != SQLITE_DONE) db_->Fail(path_);
        }
        db_->Exec(path_, "COMMIT");
    } catch (...) {
        sqlite3_exec(db_->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void UploadHistory::Clear()
{
    db_->Exec(path_, "DELETE FROM Uploads");
    // The deleted rows would otherwise stay readable in free pages and in the log file.
    db_->Exec(path_, "VACUUM");
    // TRUNCATE copies the log into the database and then empties the log file.
    db_->Exec(path_, "PRAGMA wal_checkpoint(TRUNCATE)");
}

bool HasLink(const HistoryRow& row)
{
    // Only stored outcomes count; UploadingThumbnail is shown as "Uploaded without thumbnail".
    return !row.URL.empty() && (row.Outcome == FileStatus::Done || row.Outcome == FileStatus::UploadingThumbnail);
}

std::string TagLine(int style, const HistoryRow& row)
{
    const bool link = style == TagStyle::BBLink || style == TagStyle::HtmlLink;
    // Only the two link styles get the thumbnail URL; every other style receives an empty one.
    return TagLine(style, row.URL, link ? row.ThumbURL : std::string(), row.RemoteName);
}

const char* OutcomeText(FileStatus outcome)
{
    switch (outcome) {
    case FileStatus::Done: return TrNoop("Uploaded");
    case FileStatus::UploadingThumbnail: return TrNoop("Uploaded without thumbnail");
    // Uploading survives into a record only for a thumbnail that HistoryRowsOf marked as left
    // behind, so it reads as Skipped.
    case FileStatus::Uploading: return TrNoop("Skipped");
    case FileStatus::Cancelled: return TrNoop("Cancelled");
    default: return TrNoop("Failed");
    }
}

std::string LocalTimeText(int64_t time)
{
    const auto t = static_cast<time_t>(time);
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    // Formats to 19 characters for four-digit years, well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Accepts a date alone, which is read as local midnight. A date may be followed by T, t or a
// space, then HH:MM with optional :SS, then optionally Z or an offset of the form +HH:MM or
// -HH:MM. Anything else gives nullopt.
std::optional<int64_t> ParseHistoryDate(const std::string& text)
{
    size_t pos = 0;
    struct tm when {};
    int year = 0, month = 0, day = 0;
    if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !Digits(text, pos, 2, day) || !ValidDate(year, month, day))
        return std::nullopt;
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    // -1 lets mktime decide whether daylight saving time applies at that local time.
    when.tm_isdst = -1;
    bool utc = false;
    int offsetMinutes = 0;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
        ++pos;
        int hour = 0, minute = 0, second = 0;
        if (!Digits(text, pos, 2, hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minute)) return std::nullopt;
        // Seconds are read only when a colon follows the minutes; a colon without two digits after
        // it is refused.
        if (pos < text.size() && text[pos] == ':' && !(++pos, Digits(text, pos, 2, second))) return std::nullopt;
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        when.tm_hour = hour;
        when.tm_min = minute;
        when.tm_sec = second;
        if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
            utc = true;
            ++pos;
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const int sign = text[pos++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, om) || oh > 23 || om > 59)
                return std::nullopt;
            utc = true;
            // For example, 12:00+02:00 gives an offset of 120 minutes, and the result is timegm of
            // 12:00 minus 7200 seconds, which is 10:00 UTC.
            offsetMinutes = sign * (oh * 60 + om);
        }
        // Trailing text after the time or zone is refused. After a bare date, the separator check
        // above does the same job.
        if (pos != text.size()) return std::nullopt;
    }
    if (utc) return static_cast<int64_t>(timegm(&when)) - offsetMinutes * 60;
    const time_t local = mktime(&when);
    // mktime returns -1 for a local time it cannot represent.
    if (local == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(local);
}

std::vector<HistoryRow> HistoryRowsOf(const QueueEntryList& queue, const ServerRecord& server, const UrlContext& context,
                                      int64_t time)
{
    std::vector<HistoryRow> rows;
    for (const auto& entry : queue) {
        const FileStatus status = entry->Status;
        // Entries still queued never started, so they are not recorded.
        if (status == FileStatus::Queued) continue;
        HistoryRow row;
        row.Time = time;
        row.Kind = HistoryKind::File;
        row.LocalPath = entry->LocalPath;
        row.Size = entry->Size;
        row.ServerId = server.ID;
        row.ServerDescription = server.Description;
        row.RemoteDir = context.TargetDir;
        // For example, TargetDir up and entry directory pics/ give up/pics/, which the loop below
        // trims to up/pics. An empty TargetDir gives pics.
        if (!entry->RemoteDir.empty()) row.RemoteDir += (row.RemoteDir.empty() ? "" : "/") + entry->RemoteDir;
        // A folder's own sub-directory ends in "/"; the recorded one reads as a path.
        while (row.RemoteDir.size() > 1 && row.RemoteDir.back() == '/') row.RemoteDir.pop_back();
        row.RemoteName = entry->RemoteName.empty() ? entry->FileName : entry->RemoteName;
        row.Outcome = status;
        const bool stored = status == FileStatus::Done || status == FileStatus::UploadingThumbnail;
        if (stored) {
            // URLs are built only for stored files; failed or cancelled rows keep them empty.
            row.URL = EntryUrl(context, *entry);
            row.ThumbURL = ThumbnailUrl(context, *entry);
        }
        const ThumbStates thumb = entry->ThumbState;
        if (thumb == ThumbStates::Uploading || thumb == ThumbStates::Uploaded) {
            HistoryRow thumbnail = row;
            thumbnail.Kind = HistoryKind::Thumbnail;
            thumbnail.LocalPath = entry->ThumbPath;
            struct stat st {};
            // A thumbnail that cannot be read by stat is recorded with size 0.
            thumbnail.Size = stat(entry->ThumbPath.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
            thumbnail.RemoteName = entry->ThumbRemoteName.empty() ? entry->ThumbName : entry->ThumbRemoteName;
            // This is empty unless the file itself was stored.
            thumbnail.URL = row.ThumbURL;
            thumbnail.ThumbURL.clear();
            // A thumbnail left behind by a file that was stored was skipped; else it shares the file's fate.
            thumbnail.Outcome = thumb == ThumbStates::Uploaded ? FileStatus::Done
                                : status == FileStatus::Done ? FileStatus::Uploading
                                                             : status;
            // The file's row comes first and its thumbnail's row right after it, both with the
            // same time.
            rows.push_back(std::move(row));
            rows.push_back(std::move(thumbnail));
        } else {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string RecordUploadHistory(const Settings& cfg, const ServerRecord& server, const UrlContext& context,
                                const QueueEntryList& queue, const std::string& path)
{
    // Returns an empty string on success, when history is off, or when nothing was recorded;
    // otherwise it returns a message for the user.
    if (!cfg.Get(setting::History)) return {};
    const std::vector<HistoryRow> rows = HistoryRowsOf(queue, server, context, static_cast<int64_t>(std::time(nullptr)));
    if (rows.empty()) return {};
    try {
        // The database is opened for this one batch and closed again when the temporary object is
        // destroyed.
        UploadHistory(path).Add(rows);
        return {};
    } catch (const HistoryError& e) {
        // Only HistoryError becomes a message here; any other exception propagates to the caller.
        return Format(Tr("The upload was not recorded in the history. %s"), {e.what()});
    }
}

}  // namespace cobaltern
