#pragma once

#include "BackupStep.h"
#include "ExitStatus.h"

class RunLog;

// How a check of the job ended; the values are the program's exit statuses.
enum class CheckOutcome : int {
    Ready = ExitStatus::Success,             // every check passed
    NotReady = ExitStatus::Failure,          // a check failed
    NoJob = ExitStatus::NothingAttempted,    // no job file, or one that cannot run
};

// Checks the job in the program's folder as a run would take it, without
// running it: the job and its summary, each file entry, the destination, and
// the databases on the server. Writes one line per check on `log` (never saves
// it) and a last line that says whether the job is ready. Writes nothing at the
// destination but a file it creates and removes, and nothing in the history.
CheckOutcome CheckJob(RunLog &log, const BackupTimeouts &timeouts = {});
