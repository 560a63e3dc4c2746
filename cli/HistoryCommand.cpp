// cobaltern-cli history: the upload history, as the History window lists it.
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "core/history/UploadHistory.h"

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace cobaltern::cli {

namespace {

const char* const Usage =
    "Usage: cobaltern-cli history [--search TEXT] [--since DATE] [--json]\n"
    "\n"
    "Prints the uploaded files and thumbnails, oldest first: time, outcome, server, local path and\n"
    "address, separated by tabs, or all recorded fields as JSON with --json.\n"
    "--search keeps rows whose path, remote name, address, directory or server holds TEXT (any case).\n"
    "--since keeps rows from DATE on: YYYY-MM-DD (local midnight) or YYYY-MM-DDTHH:MM[:SS] with an\n"
    "optional Z or +HH:MM.\n"
    "Exit codes: 0 listed, 2 usage, 4 the history cannot be read.\n";

// Fixes the command name and the usage text for the shared UsageError.
int UsageError(const std::string& message) { return cli::UsageError("history", message, Usage); }

// One field of a tab-separated line: no control character may split the line or reach the terminal.
std::string Field(const std::string& text)
{
    // After NeutraliseControls, any newline or tab left in the text becomes '?', so each row stays
    // one line with exactly five tab-separated fields.
    std::string field = NeutraliseControls(text);
    for (char& c : field)
        if (c == '\n' || c == '\t') c = '?';
    return field;
}

void WriteJson(JsonWriter& json, const HistoryRow& row)
{
    json.BeginObject();
    json.Field("id", row.Id);
    json.Field("time", LocalTimeText(row.Time));
    // The local-time text and the raw value are both written, so a reader of the JSON can use
    // either one.
    json.Field("unixTime", row.Time);
    json.Field("kind", row.Kind == HistoryKind::Thumbnail ? "thumbnail" : "file");
    json.Field("outcome", OutcomeText(row.Outcome));
    json.Field("localPath", row.LocalPath);
    json.Field("size", row.Size);
    json.Field("serverId", row.ServerId);
    json.Field("server", row.ServerDescription);
    json.Field("remoteDir", row.RemoteDir);
    json.Field("remoteName", row.RemoteName);
    json.Field("url", row.URL);
    json.Field("thumbnailUrl", row.ThumbURL);
    json.EndObject();
}

}  // namespace

int RunHistory(const GlobalOptions&, const std::vector<std::string>& args)
{
    HistoryFilter filter;
    // Ascending order lists the oldest rows first and lets each page continue from the last row of
    // the page before.
    filter.Descending = false;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--search" || arg == "--since") {
            if (i + 1 >= args.size()) return UsageError(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--search") {
                filter.Search = value;
            } else {
                // ParseHistoryDate gives an empty value for text it cannot read, which is reported
                // as a usage error.
                filter.Since = ParseHistoryDate(value);
                if (!filter.Since)
                    return UsageError("\"" + value + "\" is no date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)");
            }
        } else if (arg == "--help") {
            std::fputs(Usage, stdout);
            return ExitOk;
        } else {
            return UsageError("unknown argument \"" + arg + "\"");
        }
    }
    JsonWriter writer;
    // JSON is gathered in one writer and printed only at the end, so a history error partway
    // through prints no partial array. Tab-separated lines are printed row by row as they come.
    if (json) writer.BeginArray();
    const std::string path = UploadHistory::DefaultPath();
    try {
        // Nothing uploaded yet: an empty history, and no file made for it.
        if (access(path.c_str(), F_OK) == 0) {
            UploadHistory history(path);
            constexpr int64_t Page = 1000;
            std::vector<HistoryRow> rows;
            for (;;) {
                // The pages are keyed: the first call has no anchor, and each later call passes
                // the last row of the previous page. That row stays valid until Rows returns and
                // its result replaces the vector.
                rows = history.Rows(filter, Page, rows.empty() ? nullptr : &rows.back());
                for (const HistoryRow& row : rows) {
                    if (json) {
                        WriteJson(writer, row);
                        continue;
                    }
                    std::printf("%s\t%s\t%s\t%s\t%s\n", LocalTimeText(row.Time).c_str(), OutcomeText(row.Outcome),
                                Field(row.ServerDescription).c_str(), Field(row.LocalPath).c_str(), Field(row.URL).c_str());
                }
                // A short page ends the loop. Example: 2500 rows come as pages of 1000, 1000 and
                // 500, while exactly 1000 rows need one more, empty, fetch.
                if (static_cast<int64_t>(rows.size()) < Page) break;
            }
        }
    } catch (const HistoryError& e) {
        // Only HistoryError is caught here, and it becomes a one-line failure with Fail's exit
        // code.
        return Fail(e.what());
    }
    // With --json and no history file, the array is still opened and closed, so the output is an
    // empty array.
    if (json) {
        writer.EndArray();
        std::fputs(writer.Text().c_str(), stdout);
    }
    return ExitOk;
}

}  // namespace cobaltern::cli
