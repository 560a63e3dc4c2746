#include "core/session/JobSetup.h"

#include "core/platform/LogLines.h"
#include "core/settings/Settings.h"

#include <algorithm>

namespace cobaltern {

int ParallelTransfersOf(const Settings& cfg)
{
    return std::clamp(cfg.Get(setting::ParallelTransfers), MinParallelTransfers, MaxParallelTransfers);
}

JobSetup JobSetupOf(const Settings& cfg)
{
    JobSetup setup;
    setup.Overwrite = static_cast<uint8_t>(cfg.Get(setting::Overwrite));
    setup.DirectoryCreation = static_cast<uint8_t>(cfg.Get(setting::DirectoryCreation));
    setup.ParallelTransfers = ParallelTransfersOf(cfg);
    setup.TempDir = cfg.TempDir;
    setup.ConfigDir = cfg.ConfigDir();
    setup.ProgramDir = cfg.ProgramDir;
    return setup;
}

std::unique_ptr<UploadJob> MakeJob(const JobSetup& setup, ServerKind kind, const ProtocolFactory& makeProtocol,
                                   const Settings& cfg, LogLines& lines)
{
    auto job = makeProtocol ? std::make_unique<UploadJob>(makeProtocol, setup.Overwrite, setup.DirectoryCreation)
                            : std::make_unique<UploadJob>(kind, setup.Overwrite, setup.DirectoryCreation);
    job->Debug = setup.Debug;
    job->Lines = &lines;
    job->LogEnabled = [&cfg] { return cfg.Get(setting::Log); };
    job->SaveLog = [&cfg, &lines] { cfg.Log().Save(lines); };
    job->TempDir = setup.TempDir;
    job->ConfigDir = setup.ConfigDir;
    job->ProgramDir = setup.ProgramDir;
    // Only FTP sends on several connections so far; the other kinds keep to one, and so does a
    // protocol of the caller's choice, which need not stand several connections at once.
    if (kind == ServerKind::Ftp && !makeProtocol) job->ParallelTransfers = setup.ParallelTransfers;
    return job;
}

}  // namespace cobaltern
