#pragma once
#include <mutex>
#include <string>

namespace cobaltern {

class LogLines;
class Settings;

// The log file of a settings store, written while its "Log" setting is on, in its TempDir.
class ProgramLog {
public:
    // Whose log file it is: the window program's (_log.txt, whose previous run is moved to
    // _log_old.txt when the store is created), or the command line's own (_cli_log.txt, never
    // rotated), so that command-line calls leave the program's log alone.
    enum class Owner { Program, CommandLine };

    ProgramLog(const Settings& settings, Owner owner) : settings_(settings), owner_(owner) {}
    ProgramLog(const ProgramLog&) = delete;
    ProgramLog& operator=(const ProgramLog&) = delete;

    // When "Log" is on, writes the lines to FilePath() (CRLF line ends); never fails.
    // Safe to call from the upload worker and the main thread at once.
    void Save(const LogLines& lines) const;
    // Deletes _log_old.txt and renames _log.txt to it; failures are ignored. Run at the creation
    // of the program's store.
    void Rotate() const;
    // TempDir/_log.txt for the program, TempDir/_cli_log.txt for the command line.
    std::string FilePath() const;

private:
    const Settings& settings_;
    Owner owner_;
    mutable std::mutex mutex_;
};

}  // namespace cobaltern
