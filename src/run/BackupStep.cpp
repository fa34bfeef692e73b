#include "BackupStep.h"

#include "Job.h"
#include "RunLog.h"

// Placeholder until the database layer lands.
void BackupDatabases(const Job &job, RunLog &log, bool &databaseStepFailed)
{
    Q_UNUSED(job);
    databaseStepFailed = false;
    log.AddLine(QStringLiteral("Executar BACKUP's..."));
    log.AddLine(QStringLiteral("Ligação ao Servidor não Definida."));
}
