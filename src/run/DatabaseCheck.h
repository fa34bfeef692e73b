#pragma once

#include "BackupStep.h"

#include <QString>

struct Job;
class RunLog;

// The database half of a job, without backing anything up: the connection
// opened and closed with the backup step's settings and time-outs, then, for
// each database, whether the server has it and whether the login may back it
// up. Sends only the query below (no BACKUP, no RESTORE). Writes one line per
// check and returns whether all passed. Never throws.
bool CheckDatabases(const Job &job, RunLog &log, const BackupTimeouts &timeouts);

// One row: EXISTE (1 when the server has the database) and PODE_COPIAR (1 when
// the login holds BACKUP DATABASE on it). The name is a N'...' literal with "'"
// doubled, so any name reaches the server as written.
QString DatabaseCheckQuery(const QString &database);
