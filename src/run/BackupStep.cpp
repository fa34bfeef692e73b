/*
 * Backs up the job's databases on the server over one connection. The connection is opened with
 * time-outs and with StopRequest::pending as its cancel check. The database names are escaped into
 * BACKUP and, with V=S, RESTORE VERIFYONLY statements. BackupDatabases reads the connection string
 * and opens the connection, then runs the statements database by database, updating the run view.
 * Failures before the connection opens end the step and set databaseStepFailed. Later failures
 * mark only that database and the outcome, and the step goes on. A pending stop turns the outcome
 * into Stopped.
 */
#include "BackupStep.h"

#include "Connection.h"
#include "ConnectionSettings.h"
#include "DatabaseError.h"
#include "Job.h"
#include "RunLog.h"
#include "RunView.h"
#include "StopRequest.h"

#include <memory>

namespace {

// DatabaseError gives its own description. Any other exception gives its what() text, read as
// UTF-8.
QString describe(const std::exception &error)
{
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error))
        return database->description();
    return QString::fromUtf8(error.what());
}

const QString kUnknownFailure = QStringLiteral("Erro desconhecido.");

} // namespace

QString BackupStatementText(const QString &database, const QString &backupFolder)
{
    // The name is escaped twice, for the [ ] identifier and for the N'...' literals. For example,
    // O'B]x becomes [O'B]]x] and N'...O''B]x.BAK'.
    const QString bracketed = QString(database).replace(u"]"_qs, u"]]"_qs);
    const QString literal = QString(database).replace(u"'"_qs, u"''"_qs);
    const QString folder = QString(backupFolder).replace(u"'"_qs, u"''"_qs);
    // The folder and the name are joined directly. Folder "D:\Copias\" and database Vendas give
    // N'D:\Copias\Vendas.BAK'. WITH INIT overwrites the backup sets already in that file.
    return u"BACKUP DATABASE ["_qs + bracketed + u"]"_qs + u" TO DISK = N'"_qs + folder + literal +
           u".BAK' "_qs + u" WITH INIT, RESTART, STATS = 10, NOFORMAT, "_qs +
           u" NAME = N'TRV_BK_ "_qs + literal + u"', "_qs +
           u" DESCRIPTION = N'Copiada pelo Trevanto'"_qs;
}

QString VerifyStatementText(const QString &database, const QString &backupFolder)
{
    const QString literal = QString(database).replace(u"'"_qs, u"''"_qs);
    const QString folder = QString(backupFolder).replace(u"'"_qs, u"''"_qs);
    // STATS keeps the server talking: the command time-out counts silence, and
    // reading back a large backup takes about as long as writing it.
    return u"RESTORE VERIFYONLY FROM DISK = N'"_qs + folder + literal + u".BAK' WITH STATS = 10"_qs;
}

std::unique_ptr<Connection> OpenBackupConnection(const QString &connectionString,
                                                 const BackupTimeouts &timeouts)
{
    auto connection = std::make_unique<Connection>();
    connection->setCursorLocation(Connection::adUseServer);
    connection->setConnectionTimeout(timeouts.connection);
    connection->setCommandTimeout(timeouts.command);
    // The connection polls StopRequest::pending, so a stop can cut a waiting login or statement
    // short.
    connection->setCancelCheck(&StopRequest::pending);
    connection->Open(connectionString, QString(), QString(), -1);
    return connection;
}

BackupOutcome BackupDatabases(const Job &job, RunLog &log, bool &databaseStepFailed)
{
    return BackupDatabases(job, log, databaseStepFailed, BackupTimeouts());
}

BackupOutcome BackupDatabases(const Job &job, RunLog &log, bool &databaseStepFailed,
                              const BackupTimeouts &timeouts)
{
    RunView &view = log.view();
    view.setBusy(true);
    // The flag is cleared on entry, so the caller's value always reflects this call alone.
    databaseStepFailed = false;
    log.AddLine(QStringLiteral("Executar BACKUP's..."));

    // Until the connection is open a failure ends the step.
    std::unique_ptr<Connection> connection;
    auto failBeforeConnecting = [&](const QString &description) {
        log.AddLine(QStringLiteral(" Erro!"));
        log.AddLine(description);
        databaseStepFailed = true;
        view.setBusy(false);
    };
    try {
        const QString connectionString = UnscrambleConnectionString(ReadConnectionString());
        // A connection that is not defined ends the step as Incomplete without setting
        // databaseStepFailed.
        if (connectionString.isEmpty()) {
            log.AddLine(QStringLiteral("Ligação ao Servidor não Definida."));
            view.setBusy(false);
            return BackupOutcome::Incomplete;
        }
        // A stop that is already pending is honoured before any login is attempted.
        if (StopRequest::pending()) {
            view.setBusy(false);
            return BackupOutcome::Stopped;
        }
        connection = OpenBackupConnection(connectionString, timeouts);
    } catch (const std::exception &error) {
        failBeforeConnecting(describe(error));
        // A stop cancels a login that waits for the server.
        return StopRequest::pending() ? BackupOutcome::Stopped : BackupOutcome::Incomplete;
    } catch (...) {
        failBeforeConnecting(kUnknownFailure);
        return BackupOutcome::Incomplete;
    }

    // From here a failure belongs to the database in hand; the step goes on.
    BackupOutcome outcome = BackupOutcome::AllBackedUp;
    // Only AllBackedUp is lowered to Incomplete, so a Stopped outcome survives later failures,
    // including a failing Close.
    auto failHere = [&](const QString &description) {
        log.AddLine(QStringLiteral(" Erro!"));
        log.AddLine(description);
        if (outcome == BackupOutcome::AllBackedUp)
            outcome = BackupOutcome::Incomplete;
    };
    // Clamped to the list's size, so a count larger than the list never reads past it. A count of
    // zero or less backs up nothing.
    const int count = qMin(job.databaseCount, int(job.databases.size()));
    view.setProgressValue(0);
    view.setProgressMaximum(count);
    view.setProgressVisible(true);
    // The loop counts from 1, so the progress value reaches the maximum on the last database.
    for (int i = 1; i <= count; ++i) {
        if (StopRequest::pending()) {
            outcome = BackupOutcome::Stopped;
            break;
        }
        const QString &database = job.databases.at(i - 1);
        view.setProgressValue(i);
        log.AppendText(u"  >"_qs + database + u"..."_qs);
        try {
            // A throwing backup skips its verification, so RESTORE VERIFYONLY runs only on a
            // backup that succeeded.
            connection->Execute(BackupStatementText(database, job.backupFolder));
            // V=S: " OK!" only once the server has also read the backup back.
            if (job.verify)
                connection->Execute(VerifyStatementText(database, job.backupFolder));
            log.AddLine(QStringLiteral(" OK!"));
        } catch (const std::exception &error) {
            failHere(describe(error));
        } catch (...) {
            failHere(kUnknownFailure);
        }
    }
    // A stop that cancelled the last backup still ends the run.
    if (StopRequest::pending())
        outcome = BackupOutcome::Stopped;
    // A failure to close is reported like a database failure and turns AllBackedUp into
    // Incomplete.
    try {
        connection->Close();
    } catch (const std::exception &error) {
        failHere(describe(error));
    } catch (...) {
        failHere(kUnknownFailure);
    }
    connection.reset();
    view.setBusy(false);
    return outcome;
}
