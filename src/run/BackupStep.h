#pragma once

struct Job;
class RunLog;

// Has the server write one full backup per database of the job. Reports every
// outcome on the run screen; sets databaseStepFailed only when it stops before
// the connection is open. Never throws.
void BackupDatabases(const Job &job, RunLog &log, bool &databaseStepFailed);
