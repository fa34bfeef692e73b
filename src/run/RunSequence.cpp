#include "RunSequence.h"

#include "ArchivePath.h"
#include "ArchiveRotation.h"
#include "ArchiveVerification.h"
#include "BackupStep.h"
#include "DestinationGuard.h"
#include "FailureSummary.h"
#include "Job.h"
#include "JobFile.h"
#include "Messenger.h"
#include "PendingArchive.h"
#include "RunLog.h"
#include "RunView.h"
#include "StopRequest.h"
#include "SystemErrorText.h"
#include "TextFile.h"
#include "ZipArchiver.h"
#include "ZipKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>

const QString RunSequence::kRule = QStringLiteral("==============================");
const QString RunSequence::kArchiveSuccess = QStringLiteral("»» CONCLUÍDA COM SUCESSO    ««");
const QString RunSequence::kDatabaseSuccess = QStringLiteral("»» CONCLUÍDO(S) COM SUCESSO ««");
const QString RunSequence::kFailure = QStringLiteral("»»   PROCESSO COM FALHAS    ««");
const QString RunSequence::kInterrupted =
    QStringLiteral("Cópia interrompida: foi pedido ao programa que terminasse.");
const QString RunSequence::kNotAnArchive =
    QStringLiteral("O ficheiro de destino existente não é um arquivo ZIP: ");
const QString RunSequence::kOldArchiveKept =
    QStringLiteral("O arquivo anterior ficou como estava: ");

namespace {
const QString kZipErrorTitle = QStringLiteral("Criação do Ficheiro ZIP");
const QString kCompletionNotice = QStringLiteral("Copias com sucesso. Termina Programa");

QString interruptionLine()
{
    switch (StopRequest::signalNumber()) {
    case SIGTERM:
        return RunSequence::kInterrupted + QStringLiteral(" (SIGTERM)");
    case SIGINT:
        return RunSequence::kInterrupted + QStringLiteral(" (SIGINT)");
#ifdef SIGHUP
    case SIGHUP:
        return RunSequence::kInterrupted + QStringLiteral(" (SIGHUP)");
#endif
    default:
        return RunSequence::kInterrupted;
    }
}

// The archiver's own lines (the system's reason, the files left out) follow the
// fixed message.
QString withDetail(const QString &message, const QString &text)
{
    return text.isEmpty() ? message : message + QStringLiteral("\r\n") + text;
}
} // namespace

RunSequence::RunSequence(Job &job, RunLog &log, Messenger &messenger, ZipArchiver &zipador,
                         Mode mode, QObject *parent)
    : QObject(parent), m_job(job), m_log(log), m_messenger(messenger), m_zipador(zipador),
      m_bAuto(mode == Mode::Unattended)
{
    connect(&m_zipador, &ZipArchiver::ZipError, this, &RunSequence::Zipador_ZipError);
    connect(&m_zipador, &ZipArchiver::ZipStart, this, &RunSequence::Zipador_ZipStart);
    connect(&m_zipador, &ZipArchiver::ZipEnd, this, &RunSequence::Zipador_ZipEnd);
    connect(&m_zipador, &ZipArchiver::ZipProgress, this, &RunSequence::Zipador_ZipProgress);
    connect(&m_zipador, &ZipArchiver::ZipNotice, this, &RunSequence::Zipador_ZipNotice);
}

RunSequence::~RunSequence() = default;

RunSequence::Result RunSequence::RunJob()
{
    m_running = true;
    m_hasRun = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    const Result result = runSteps();
    // A stop asked for during the run is never left waiting for a user.
    if (StopRequest::pending() && !result.closeProgram) {
        interrupted = true;
        return {true, false};
    }
    return result;
}

RunSequence::Result RunSequence::runSteps()
{
    m_succeeded = false;
    interrupted = false;
    m_databasesBackedUp = true;
    m_firstFailure.clear();
    m_log.WriteRunHeader();
    if (m_job.hasDatabases) {
        const qsizetype stepStart = m_log.content().size();
        const BackupOutcome outcome = BackupDatabases(m_job, m_log, databaseStepFailed);
        // A stop is told as such (a backup it cancelled says " Erro!").
        if (outcome == BackupOutcome::Incomplete)
            noteFailure(::firstFailure(m_log.content().mid(stepStart)));
        if (outcome == BackupOutcome::Stopped)
            return endInterrupted();
        m_databasesBackedUp = outcome == BackupOutcome::AllBackedUp;
    }

    if (m_job.hasDestination && m_job.hasFiles) {
        if (StopRequest::pending())
            return endInterrupted();
        const bool close = ArchiveFiles();
        return {close, m_succeeded};
    }

    // Success only when every listed database ended " OK!"; a step that never
    // reached the server (no settings) did none of them.
    if (m_job.hasDatabases)
        writeResultBlock(m_databasesBackedUp ? kDatabaseSuccess : kFailure);
    m_log.SaveHistory();
    if (m_bAuto)
        return {true, m_succeeded};
    if (m_succeeded)
        return {askToClose(), true};
    return {false, false};
}

RunSequence::Result RunSequence::endInterrupted()
{
    interrupted = true;
    m_log.view().setBusy(false);
    m_log.AddLine(interruptionLine());
    noteFailure(interruptionLine());
    writeResultBlock(kFailure);
    m_log.SaveHistory();
    return {true, false};
}

bool RunSequence::ArchiveFiles()
{
    RunView &view = m_log.view();
    view.setBusy(true);
    archiveFailed = false;
    m_archiveEnded = false;
    m_archiveWarningShown = false;
    bool closeProgram = false;
    int missingCount = 0;

    m_archiveStepStart = m_log.content().size();
    m_log.AddLine(QStringLiteral("Copiar Ficheiros> ") + m_job.destination);
    view.setProgressValue(0);
    view.setProgressMaximum(m_job.fileCount);
    view.setProgressVisible(true);

    // The archiver writes beside the file that the destination names: that very
    // file is the old archive, however the destination is spelled, and it stays
    // as it is until the new one is whole.
    const QString archivePath = archiveFilePath(m_job.destination);
    if (!mayReplace(archivePath))
        return endArchiveWithFailure();
    m_archiveBroken = false;
    m_pending = std::make_unique<PendingArchive>(archivePath);
    if (!m_pending->create()) {
        // A folder that is not there is the archiver's classic complaint.
        const QFileInfo folder(QFileInfo(archivePath).absolutePath());
        if (!folder.isDir())
            Zipador_ZipError(ZipArchiver::InvalidDestination,
                             QStringLiteral("A pasta de destino %1 não existe")
                                 .arg(QDir::toNativeSeparators(folder.filePath())));
        else
            m_log.AddLine(m_pending->errorString());
        return endArchiveWithFailure();
    }

    m_zipador.setArchiveFile(m_pending->path());
    m_zipador.setArchiveName(archivePath);
    // The first add command starts a new archive; the later ones add to it.
    m_zipador.setAppendToArchive(false);
    m_zipador.setKeepExistingEntries(true);
    bool firstAdd = true;

    for (int i = 1; i <= m_job.fileCount; ++i) {
        if (StopRequest::pending())
            return endArchiveStopped();
        const QString &entry = m_job.files.at(i - 1);
        view.setProgressValue(i);
        view.setStatusText(QStringLiteral("Copiar ") + RunLog::escaped(entry));
        const QString folder = FolderOf(entry);
        const QString name = FileNameOf(entry);
        // An entry without any folder separator cannot be located: it counts
        // as missing, like a blank name.
        if (!name.trimmed().isEmpty() && hasFolderSeparator(entry)) {
            m_log.AddLine(entry);
            m_zipador.setSourceFolder(folder);
            m_zipador.setSourceName(name);
            m_zipador.AddFiles();
            if (firstAdd) {
                firstAdd = false;
                m_zipador.setAppendToArchive(true);
            }
        } else {
            m_log.AddLine(QStringLiteral("Erro>") + entry + QStringLiteral(" não existe!"));
            ++missingCount;
        }
        // A file that could not be archived costs that file only; a problem with
        // the archive itself, or a stop, ends the step.
        if (m_archiveEnded)
            return StopRequest::pending() ? endArchiveStopped() : endArchiveWithFailure();
    }

    if (StopRequest::pending())
        return endArchiveStopped();
    // V=S: read back what was written, when anything was, before it is put in place.
    if (m_job.verify && missingCount < m_job.fileCount) {
        const Verification verification =
            VerifyArchive(m_job.destination, m_pending->path(), m_log);
        if (verification == Verification::Stopped)
            return endArchiveStopped();
        if (verification == Verification::Damaged) {
            m_archiveBroken = true;
            return endArchiveWithFailure();
        }
    }
    // Files named in the error events make a failed run, once every entry had its
    // turn; the archive of the others is put in place.
    if (archiveFailed)
        return endArchiveWithFailure();
    if (!settleArchive())
        return endArchiveWithFailure();

    view.setProgressVisible(false);
    if (missingCount > 0)
        noteFailure(::firstFailure(m_log.content().mid(m_archiveStepStart)));
    if (missingCount == 0) {
        // The archive is whole, but a database that failed before it still
        // makes the run a failure: no success banner, no notice.
        writeResultBlock(m_databasesBackedUp ? kArchiveSuccess : kFailure);
        m_log.SaveHistory();
        if (m_bAuto)
            closeProgram = true;
        else if (m_succeeded)
            closeProgram = askToClose();
    }
    view.setStatusText(QString());
    view.setExecuteEnabled(false);
    view.setBusy(false);
    return closeProgram;
}

// Only an earlier archive is replaced, and only when it is not one of the
// files the job archives. Anything else at the destination (a slip that names a
// document, a folder) or at an older generation's name is left alone and ends
// the step before anything is written. A link there is replaced, not followed.
bool RunSequence::mayReplace(const QString &path)
{
    if (const QString entry = DestinationGuard::sourceAtDestination(m_job, path);
        !entry.isEmpty()) {
        m_log.AddLine(DestinationGuard::refusal(path, entry));
        return false;
    }
    const QFileInfo info(path);
    if (!info.isSymLink()) {
        const ZipKind::Kind kind = ZipKind::of(path);
        if (kind != ZipKind::Kind::Absent && kind != ZipKind::Kind::Empty &&
            kind != ZipKind::Kind::Archive) {
            m_log.AddLine(kNotAnArchive + QDir::toNativeSeparators(path));
            return false;
        }
    }
    if (m_job.keepArchives > 1) {
        if (const QString problem = ArchiveRotation::obstacle(path, m_job.keepArchives);
            !problem.isEmpty()) {
            m_log.AddLine(problem);
            return false;
        }
    }
    return true;
}

bool RunSequence::endArchiveStopped()
{
    interrupted = true;
    m_log.AddLine(interruptionLine());
    return endArchiveWithFailure();
}

// The end of the archive step for the new archive: put in place when it is
// whole and what ended the step left it so (per-file problems do), else removed
// with the old archive kept. False when it was not put in place.
bool RunSequence::settleArchive()
{
    if (!m_pending)
        return true;
    const std::unique_ptr<PendingArchive> pending = std::move(m_pending);
    const QString destination = archiveFilePath(m_job.destination);
    const bool whole = !interrupted && !m_archiveBroken;
    const bool held = pending->holdsAnArchive();
    bool placed = false;
    if (whole && held) {
        const QString problem = pending->commit(m_job.keepArchives);
        placed = problem.isEmpty();
        if (!placed)
            m_log.AddLine(problem);
    }
    if (placed)
        return true;
    pending->discard();
    const QFileInfo old(destination);
    if (old.exists() || old.isSymLink())
        m_log.AddLine(kOldArchiveKept + QDir::toNativeSeparators(destination));
    // Every entry missing: nothing was written, and nothing failed.
    return whole && !held;
}

// Every way the archive step fails ends here. In the window it is told with
// the same warning as the archiver's own errors, naming the line that says
// why, unless the archiver's error already showed one for this run.
bool RunSequence::endArchiveWithFailure()
{
    settleArchive();
    m_log.view().setBusy(false);
    // The note that the old archive was kept says what stayed, not what failed.
    QStringList lines = TextFile::splitLines(m_log.content().mid(m_archiveStepStart));
    lines.removeIf([](const QString &line) { return line.startsWith(kOldArchiveKept); });
    const QString reason = lines.isEmpty() ? QString() : lines.last();
    noteFailure(::firstFailure(lines.join(TextFile::kLineEnd)));
    if (!m_bAuto && !interrupted && !StopRequest::pending() && !m_archiveWarningShown)
        ask(reason, kZipErrorTitle, Messenger::Warning);
    writeResultBlock(kFailure);
    m_log.SaveHistory();
    // A stopped run ends the program in both modes.
    return m_bAuto || interrupted;
}

void RunSequence::noteFailure(const QString &failure)
{
    if (m_firstFailure.isEmpty())
        m_firstFailure = failure;
}

void RunSequence::writeResultBlock(const QString &banner)
{
    m_log.AddLine(kRule);
    m_log.AddLine(banner);
    m_log.AddLine(kRule);
    m_succeeded = banner != kFailure && m_databasesBackedUp;
}

bool RunSequence::askToClose()
{
    const bool yes = ask(kCompletionNotice, kProgramTitle, Messenger::Question);
    // Asked to stop while the notice waited: nobody is to be waited for.
    return yes || StopRequest::pending();
}

bool RunSequence::ask(const QString &message, const QString &title, Messenger::Kind kind)
{
    m_askingUser = true;
    const auto done = qScopeGuard([this] { m_askingUser = false; });
    return m_messenger.MostraMensagem(message, title, kind, 0);
}

QString RunSequence::zipErrorMessage(int code, const QString &text)
{
    switch (code) {
    case 212:
        return QStringLiteral("Sem ficheiros para compactar.");
    case 214:
        return withDetail(QStringLiteral("Não foi possível escrever no ficheiro de destino"), text);
    case 221:
        return withDetail(QStringLiteral("Ficheiro de destino é inválido ou não está activo."),
                          text);
    case 234:
        return withDetail(QStringLiteral("Disco de Disco sem espaço para o ficheiro ZIP"), text);
    default:
        return QStringLiteral("Falha ao criar ficheiro ZIP.\r\n[") + QString::number(code) +
               QStringLiteral("]-[") + text + QStringLiteral("]");
    }
}

QString RunSequence::progressText(const QString &name, double filePercent, double totalPercent)
{
    return QStringLiteral("Ficheiro: ") + name + QStringLiteral("-> ") +
           QString::number(qRound64(filePercent)) + QStringLiteral("%(") +
           QString::number(qRound64(totalPercent)) + QStringLiteral("%)");
}

void RunSequence::Zipador_ZipError(int code, const QString &text)
{
    // The archiver's text is lines, the names in them already escaped; each
    // line stays a line of its own.
    const QString message = zipErrorMessage(code, text);
    for (const QString &line : TextFile::splitLines(message))
        m_log.AddLine(line);
    if (!m_bAuto && !StopRequest::pending()) {
        ask(message, kZipErrorTitle, Messenger::Warning);
        m_archiveWarningShown = true;
    }
    archiveFailed = true;
    // A file that could not be archived ends nothing; anything else ends the step.
    if (code != ZipArchiver::CannotReadSource && code != ZipArchiver::SourceChanged)
        m_archiveEnded = true;
    // Files left out or changed leave a whole archive of the others; anything
    // else leaves none worth putting in the old one's place.
    if (code != ZipArchiver::NothingToCompress && code != ZipArchiver::CannotReadSource &&
        code != ZipArchiver::SourceChanged)
        m_archiveBroken = true;
}

void RunSequence::Zipador_ZipStart()
{
    m_log.view().setStatusText(QStringLiteral("Ler dados dos ficheiros a compactar..."));
}

void RunSequence::Zipador_ZipEnd()
{
    m_log.view().setStatusText(QStringLiteral("Fim de Compactação de Ficheiros"));
}

void RunSequence::Zipador_ZipProgress(const QString &name, double filePercent, double totalPercent,
                                      bool newFile)
{
    if (newFile) {
        m_log.view().showWindow();
        m_log.AddLine(name);
    }
    m_log.view().setStatusText(progressText(RunLog::escaped(name), filePercent, totalPercent));
}

void RunSequence::Zipador_ZipNotice(const QString &text)
{
    m_log.AddLine(text);
}
