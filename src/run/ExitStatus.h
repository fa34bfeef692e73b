#pragma once

// The program's exit statuses, for schedulers and scripts.
namespace ExitStatus {
enum : int {
    Success = 0,          // everything asked for was done (a check: every check passed)
    Failure = 1,          // a run failed or was stopped (a check: one failed)
    NothingAttempted = 2, // no job, an invalid job, an unknown option, the folder in use
};
} // namespace ExitStatus
