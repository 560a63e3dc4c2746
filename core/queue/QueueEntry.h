#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cobaltern {

// Where an entry stands; the numbers appear in log lines.
enum class FileStatus : uint8_t {
    Queued = 0,
    Uploading = 1,
    UploadingThumbnail = 2,
    Done = 3,
    Cancelled = 4,
    Error = 5,
};

// How an entry's bytes go over FTP: as text (line ends may change) or as they are.
enum class TransferMode : uint8_t { Ascii = 0, Binary = 1 };

// Where an entry's thumbnail stands.
enum class ThumbStates : uint8_t { None = 0, Made = 1, Uploading = 2, Uploaded = 3 };

// One local file in the upload queue.
//
// While an upload runs, the worker writes the numeric fields below while the main thread draws
// them: they are atomics, so a reader never sees a value made of two halves. The text results
// (RemoteName, URL, Thumb*) are written by the worker before it reports the entry done through the
// dispatcher, and the main thread reads them only after that report.
class QueueEntry {
public:
    QueueEntry() = default;
    // For a thumbnail: InitFromPath(path, 0), then the transfer type.
    QueueEntry(const std::string& path, TransferMode transferType);
    QueueEntry(const QueueEntry&) = delete;
    QueueEntry& operator=(const QueueEntry&) = delete;

    std::atomic<FileStatus> Status{FileStatus::Queued};
    uint32_t Level = 0;
    std::string FileName;
    std::string LocalPath;
    std::string RelativeDir;  // last Level directory names, each followed by "/"
    std::string RemoteDir;    // relative to the upload's target directory
    std::string Extension;    // lower case, with its dot
    std::string ExtensionNoDot;
    TransferMode TransferType = TransferMode::Ascii;
    std::string RemoteName;
    std::string URL;
    int64_t Size = 0;
    std::atomic<int64_t> BytesDone{0};
    std::atomic<int64_t> ResumeOffset{0};
    std::atomic<ThumbStates> ThumbState{ThumbStates::None};
    std::string ThumbName;
    std::string ThumbPath;
    std::string ThumbRemoteName;
    std::string ThumbURL;
    std::atomic<double> StartTime{0.0};

    // Raises "File not found!" or "Invalid file level. ..." and then leaves the entry unusable.
    void InitFromPath(const std::string& path, uint32_t level);
    void BeginTransfer();
    // A protocol's count of the bytes sent so far in the entry's transfer: kept while the entry is
    // uploading, and then true (to be reported); before or after that, dropped.
    bool CountSent(int64_t count);
    void SetResult(FileStatus status, const std::string& text);
    double ProgressFraction() const;
    // Bytes per second over the whole seconds since StartTime; 0 during the first second.
    double Speed() const;
};

// The queue's order: RelativeDir + FileName, by the user's locale, case-sensitively; -1, 0 or 1.
int CompareEntries(const QueueEntry& a, const QueueEntry& b);

}  // namespace cobaltern

namespace cobaltern {
// The queue: entries owned by the queue window, borrowed by the upload job.
using QueueEntryList = std::vector<std::unique_ptr<QueueEntry>>;
}  // namespace cobaltern
