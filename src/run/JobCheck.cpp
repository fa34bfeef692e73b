/*
 * Checks the job file in the program's folder without running it and turns the result into an exit
 * outcome. The file is read twice. The first read gives raw lines, used for the report of ignored
 * lines and the title test. The second goes through ReadJobFile, which fills the Job and writes
 * the summary. File entries, the destination and the databases are then checked in that order,
 * with a stop request tested before each. Failures are counted rather than ending the pass.
 */
#include "JobCheck.h"

#include "ArchivePath.h"
#include "DatabaseCheck.h"
#include "DestinationCheck.h"
#include "FileEntryCheck.h"
#include "Job.h"
#include "JobFile.h"
#include "ProgramFolder.h"
#include "RunLog.h"
#include "StopRequest.h"
#include "TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kNotReady = QStringLiteral("Tarefa NÃO está pronta a executar");

// Lines a run passes over in silence: a mistyped key loses an entry unseen.
void reportIgnoredLines(const QStringList &lines, RunLog &log)
{
    // Keys are matched on their first two characters in upper case, so "f=" counts as "F="; blank
    // lines are never reported.
    static const QStringList keys = {u"T="_qs, u"B="_qs, u"L="_qs, u"F="_qs,
                                     u"D="_qs, u"G="_qs, u"V="_qs};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!line.trimmed().isEmpty() && !keys.contains(line.left(2).toUpper()))
            log.AddLine(QStringLiteral("Aviso> linha %1 ignorada (não começa por T=, B=, L=, F=, "
                                       "D=, G= ou V=): %2")
                            .arg(i + 1)
                            .arg(line));
    }
}

// Why a job that was read cannot run; empty when it can.
QStringList whatIsMissing(const Job &job, const QStringList &lines)
{
    QStringList missing;
    // The title test uses the raw lines because Job keeps no flag for a T= line.
    const bool hasTitle = std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.left(2).toUpper() == u"T=";
    });
    if (!hasTitle)
        missing << QStringLiteral("falta a linha T= (título)");
    // This mirrors isJobValid without the title: a job with B= lines needs no D=, and each message
    // names the part that is lacking.
    if (!job.hasDatabases && !(job.hasFiles && job.hasDestination)) {
        if (job.hasFiles)
            missing << QStringLiteral("há linhas F= mas falta a linha D= (arquivo ZIP)");
        else if (job.hasDestination)
            missing << QStringLiteral("há uma linha D= mas nenhuma linha F=");
        else
            missing << QStringLiteral("faltam linhas B=, ou linhas F= e uma linha D=");
    }
    return missing;
}

CheckOutcome noJob(RunLog &log, const QString &why)
{
    log.AddLine(QStringLiteral("Erro> ") + why);
    log.AddLine(kNotReady + QStringLiteral(": não há uma tarefa que se possa usar."));
    return CheckOutcome::NoJob;
}

} // namespace

CheckOutcome CheckJob(RunLog &log, const BackupTimeouts &timeouts)
{
    const QString path = ProgramFolder::file(QStringLiteral("copy.txt"));
    const QString shownPath = QDir::toNativeSeparators(path);
    log.AddLine(QStringLiteral("Verificar a tarefa ") + shownPath);
    if (!QFileInfo::exists(path))
        return noJob(log, QStringLiteral("Sem configurações definidas: não existe ") + shownPath);
    QString error;
    const std::optional<QStringList> lines = TextFile::readLines(path, &error);
    if (!lines)
        return noJob(log, QStringLiteral("Não foi possível ler %1: %2").arg(shownPath, error));

    Job job;
    // valid also becomes false for a bad G= or V= value. That reason is already in the summary, so
    // missing can be empty here.
    const bool valid = ReadJobFile(path, job, log);
    reportIgnoredLines(*lines, log);
    const QStringList missing = whatIsMissing(job, *lines);
    if (valid)
        log.AddLine(QStringLiteral(" >Tarefa válida"));
    else
        log.AddLine(QStringLiteral("Erro> Configurações inválidas") +
                    (missing.isEmpty() ? QString() : u": "_qs + missing.join(u"; "_qs)));

    // What can be checked is checked even in an invalid job: one pass shows all.
    int failures = 0;
    auto count = [&failures](bool passed) {
        if (!passed)
            ++failures;
    };
    if (job.hasFiles) {
        // The archive's identity lets each entry check leave out the archive itself; without a D=
        // line a default-constructed id is passed.
        const SourceFiles::FileId archive =
            job.hasDestination ? SourceFiles::idOf(archiveFilePath(job.destination))
                               : SourceFiles::FileId{};
        for (const QString &entry : std::as_const(job.files)) {
            // A stop request ends the loop between entries, and the remaining entries go
            // unchecked.
            if (StopRequest::pending())
                break;
            count(CheckFileEntry(entry, archive, log));
        }
    }
    if (job.hasFiles && job.hasDestination && !StopRequest::pending())
        count(CheckDestination(job.destination, job.keepArchives, log));
    if (job.hasDatabases && !StopRequest::pending())
        count(CheckDatabases(job, log, timeouts));

    if (StopRequest::pending()) {
        log.AddLine(QStringLiteral("Verificação interrompida: foi pedido ao programa que "
                                   "terminasse."));
        log.AddLine(kNotReady + u"."_qs);
        // A stop outranks the other outcomes. An interrupted valid job is NotReady, because its
        // checks did not all run, and an invalid one stays NoJob.
        return valid ? CheckOutcome::NotReady : CheckOutcome::NoJob;
    }
    if (!valid) {
        log.AddLine(kNotReady + QStringLiteral(": a tarefa é inválida."));
        return CheckOutcome::NoJob;
    }
    if (failures > 0) {
        log.AddLine(kNotReady + (failures == 1 ? QStringLiteral(": falhou 1 verificação.")
                                               : QStringLiteral(": falharam %1 verificações.")
                                                     .arg(failures)));
        return CheckOutcome::NotReady;
    }
    log.AddLine(QStringLiteral("Tarefa pronta a executar."));
    return CheckOutcome::Ready;
}
