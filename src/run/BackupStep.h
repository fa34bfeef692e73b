#pragma once

#include <QString>

#include <memory>

class Connection;
struct Job;
class RunLog;

// Time-outs of the backup step's connection, in seconds.
struct BackupTimeouts
{
    int connection = 240; // the Open
    int command = 240;    // each BACKUP statement (FreeTDS: silence between packets)
};

// How the step ended, for the exit status: the run screen says the rest.
enum class BackupOutcome {
    AllBackedUp, // every listed database ended " OK!"
    Incomplete,  // a database failed, or there was no connection
    Stopped,     // a stop request ended the step before the next database
};

// Has the server write one full backup per database of the job, in the job's
// order, into the job's backup folder. Reports every outcome on the run screen;
// sets databaseStepFailed only when it stops before the connection is open.
// A stop request (StopRequest) is honoured before the connection is opened and
// between databases; a statement in progress is cancelled at the next progress
// message the server sends, and its database ends " Erro!". Never throws.
BackupOutcome BackupDatabases(const Job &job, RunLog &log, bool &databaseStepFailed);
// The same with other time-outs (tests use short ones).
BackupOutcome BackupDatabases(const Job &job, RunLog &log, bool &databaseStepFailed,
                              const BackupTimeouts &timeouts);

// The connection as the backup step opens it: its cursor, its time-outs, and a
// stop request that cuts a waiting login short. Throws DatabaseError.
std::unique_ptr<Connection> OpenBackupConnection(const QString &connectionString,
                                                 const BackupTimeouts &timeouts);

// The statement for one database. The folder is joined to the name as it is
// (it must end with a separator). "]" is doubled inside the brackets and "'"
// inside the N'...' literals, so any name reaches the server as written.
QString BackupStatementText(const QString &database, const QString &backupFolder);

// The check of that backup's file (V=S), with the same path and escaping,
// reporting progress every 10 per cent as the backup does.
QString VerifyStatementText(const QString &database, const QString &backupFolder);
