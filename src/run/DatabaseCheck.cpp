/*
 * Checks, without backing anything up, that the job's server connection opens and that each listed
 * database exists and may be backed up by the login. It uses the backup step's
 * OpenBackupConnection and one query per database. Every finding becomes one log line, and
 * failures are logged and counted without stopping the loop.
 */
#include "DatabaseCheck.h"

#include "Connection.h"
#include "ConnectionSettings.h"
#include "DatabaseError.h"
#include "Job.h"
#include "Recordset.h"
#include "RunLog.h"
#include "StopRequest.h"

#include <memory>

namespace {

QString describe(const std::exception &error)
{
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error))
        return database->description();
    return QString::fromUtf8(error.what());
}

// Returns false so that callers can write ok = fail(...) and keep checking.
bool fail(RunLog &log, const QString &text)
{
    log.AddLine(QStringLiteral("Erro> ") + text);
    return false;
}

const QString kServer = QStringLiteral("Ligação ao servidor: ");

// The one row of the query, as true/false per column.
struct Answer
{
    bool exists = false;
    bool mayBackUp = false;
};

// When the query returns no row, both answers stay false, and the database is then reported as
// missing.
Answer ask(Connection &connection, const QString &database)
{
    Recordset rows;
    rows.Open(DatabaseCheckQuery(database), connection);
    Answer answer;
    if (!rows.Eof()) {
        // The values are compared as trimmed text against "1", so any other value, a NULL
        // included, counts as false.
        answer.exists = rows.Fields(QStringLiteral("EXISTE")).toString().trimmed() == u"1";
        answer.mayBackUp = rows.Fields(QStringLiteral("PODE_COPIAR")).toString().trimmed() == u"1";
    }
    rows.Close();
    return answer;
}

} // namespace

QString DatabaseCheckQuery(const QString &database)
{
    // For example, O'Neil becomes N'O''Neil', so the quote cannot end the literal early.
    const QString literal = u"N'"_qs + QString(database).replace(u"'"_qs, u"''"_qs) + u"'"_qs;
    // ISNULL turns a NULL permission answer into 0, which the check treats as no permission.
    return u"SELECT CASE WHEN DB_ID("_qs + literal + u") IS NULL THEN 0 ELSE 1 END AS EXISTE, "_qs +
           u"ISNULL(HAS_PERMS_BY_NAME("_qs + literal +
           u", N'DATABASE', N'BACKUP DATABASE'), 0) AS PODE_COPIAR"_qs;
}

bool CheckDatabases(const Job &job, RunLog &log, const BackupTimeouts &timeouts)
{
    // A connection that cannot be opened fails the whole check before any database is looked at.
    std::unique_ptr<Connection> connection;
    try {
        const QString connectionString = UnscrambleConnectionString(ReadConnectionString());
        if (connectionString.isEmpty())
            return fail(log, kServer + QStringLiteral("Ligação ao Servidor não Definida."));
        connection = OpenBackupConnection(connectionString, timeouts);
    } catch (const std::exception &error) {
        return fail(log, kServer + describe(error));
    } catch (...) {
        return fail(log, kServer + QStringLiteral("Erro desconhecido."));
    }
    log.AddLine(QStringLiteral(" >") + kServer + QStringLiteral("aberta"));

    // Stays true only while every check passes. Each failure is logged and the loop goes on to the
    // next database.
    bool ok = true;
    const int count = qMin(job.databaseCount, int(job.databases.size()));
    // A stop request ends the loop between databases. Databases not yet reached are neither logged
    // nor counted as failures.
    for (int i = 0; i < count && !StopRequest::pending(); ++i) {
        const QString &database = job.databases.at(i);
        // The server keeps no backup of it, whatever the rights.
        if (database.compare(u"tempdb", Qt::CaseInsensitive) == 0) {
            ok = fail(log, QStringLiteral("Base de dados %1: o servidor não faz cópias desta base "
                                          "de dados")
                               .arg(database));
            continue;
        }
        try {
            const Answer answer = ask(*connection, database);
            if (!answer.exists)
                ok = fail(log, QStringLiteral("Base de dados %1: não existe no servidor").arg(database));
            else if (!answer.mayBackUp)
                ok = fail(log, QStringLiteral("Base de dados %1: o utilizador da ligação não tem "
                                              "permissão para BACKUP DATABASE")
                                   .arg(database));
            else
                log.AddLine(QStringLiteral(" >Base de dados %1: existe; o utilizador pode fazer "
                                           "BACKUP DATABASE")
                                .arg(database));
        } catch (const std::exception &error) {
            ok = fail(log, QStringLiteral("Base de dados %1: %2").arg(database, describe(error)));
        } catch (...) {
            ok = fail(log, QStringLiteral("Base de dados %1: Erro desconhecido.").arg(database));
        }
    }
    try {
        connection->Close();
        log.AddLine(QStringLiteral(" >") + kServer + QStringLiteral("fechada"));
    } catch (const std::exception &error) {
        // A failure to close makes the result false even when every database passed.
        ok = fail(log, kServer + describe(error));
    }
    return ok;
}
