#pragma once
// A job's configuration, read from the settings store on the main thread, and the job made from it.
#include <cstdint>
#include <memory>
#include <string>

#include "core/transfer/UploadJob.h"

namespace cobaltern {

class LogLines;
class Settings;

// The range of "ParallelTransfers"; a stored value outside it counts as the nearest end.
inline constexpr int MinParallelTransfers = 1, MaxParallelTransfers = 8;
int ParallelTransfersOf(const Settings& cfg);

struct JobSetup {
    uint8_t Overwrite = 0;          // "Overwrite"
    uint8_t DirectoryCreation = 0;  // "DirectoryCreation"
    bool Debug = false;
    int ParallelTransfers = 1;      // "ParallelTransfers", within 1 to MaxParallelTransfers
    std::string TempDir, ConfigDir, ProgramDir;
};
JobSetup JobSetupOf(const Settings& cfg);

// The job for a server of the protocol (makeProtocol, when set, makes its protocol instead; then the
// job sends on one connection), with the configuration, logging to lines while "Log" is on and
// saving them to the log file. The store and the lines must outlive the job; the job may run on
// another thread.
std::unique_ptr<UploadJob> MakeJob(const JobSetup& setup, ServerKind kind, const ProtocolFactory& makeProtocol,
                                   const Settings& cfg, LogLines& lines);

}  // namespace cobaltern
