#include "RunSequence.h"

#include "ArchiveRotation.h"
#include "ArchiveVerification.h"
#include "BackupStep.h"
#include "Job.h"
#include "JobFile.h"
#include "Messenger.h"
#include "RunLog.h"
#include "RunView.h"
#include "ZipArchiver.h"

#include <QFile>
#include <QFileInfo>

const QString RunSequence::kRule = QStringLiteral("==============================");
const QString RunSequence::kArchiveSuccess = QStringLiteral("»» CONCLUÍDA COM SUCESSO    ««");
const QString RunSequence::kDatabaseSuccess = QStringLiteral("»» CONCLUÍDO(S) COM SUCESSO ««");
const QString RunSequence::kFailure = QStringLiteral("»»   PROCESSO COM FALHAS    ««");

namespace {
const QString kZipErrorTitle = QStringLiteral("Criação do Ficheiro ZIP");
const QString kCompletionNotice = QStringLiteral("Copias com sucesso. Termina Programa");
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
}

RunSequence::Result RunSequence::RunJob()
{
    m_succeeded = false;
    m_log.WriteRunHeader();
    if (m_job.hasDatabases)
        BackupDatabases(m_job, m_log, databaseStepFailed);

    if (m_job.hasDestination && m_job.hasFiles) {
        const bool close = ArchiveFiles();
        return {close, m_succeeded};
    }

    if (m_job.hasDatabases)
        writeResultBlock(databaseStepFailed ? kFailure : kDatabaseSuccess);
    m_log.SaveHistory();
    if (m_bAuto)
        return {true, m_succeeded};
    if (!databaseStepFailed && m_job.hasDatabases)
        return {askToClose(), m_succeeded};
    return {false, m_succeeded};
}

bool RunSequence::ArchiveFiles()
{
    RunView &view = m_log.view();
    view.setBusy(true);
    archiveFailed = false;
    bool closeProgram = false;
    int missingCount = 0;

    m_log.AddLine(QStringLiteral("Copiar Ficheiros> ") + m_job.destination);
    view.setProgressValue(0);
    view.setProgressMaximum(m_job.fileCount);
    view.setProgressVisible(true);

    // G=N: the older archives move up one number instead of being deleted.
    if (m_job.keepArchives > 1) {
        if (const QString problem = ArchiveRotation::rotate(m_job.destination, m_job.keepArchives);
            !problem.isEmpty()) {
            m_log.AddLine(problem);
            return endArchiveWithFailure();
        }
    }

    // An old archive that stays would be appended to; stop here instead.
    QFile old(m_job.destination);
    if (QFileInfo::exists(m_job.destination) && !old.remove()) {
        m_log.AddLine(QStringLiteral("Não foi possível apagar o ficheiro de destino existente: ") +
                      old.errorString());
        return endArchiveWithFailure();
    }

    m_zipador.setArchiveFile(m_job.destination);
    m_zipador.setAppendToArchive(true);
    m_zipador.setKeepExistingEntries(true);

    for (int i = 1; i <= m_job.fileCount; ++i) {
        const QString &entry = m_job.files.at(i - 1);
        view.setProgressValue(i);
        view.setStatusText(QStringLiteral("Copiar ") + entry);
        const QString folder = FolderOf(entry);
        const QString name = FileNameOf(entry);
        // An entry without any folder separator cannot be located: it counts
        // as missing, like a blank name.
        if (!name.trimmed().isEmpty() && hasFolderSeparator(entry)) {
            m_log.AddLine(entry);
            m_zipador.setSourceFolder(folder);
            m_zipador.setSourceName(name);
            m_zipador.AddFiles();
        } else {
            m_log.AddLine(QStringLiteral("Erro>") + entry + QStringLiteral(" não existe!"));
            ++missingCount;
        }
        if (archiveFailed)
            return endArchiveWithFailure();
    }

    // V=S: read back what was written, when anything was.
    if (m_job.verify && missingCount < m_job.fileCount && !VerifyArchive(m_job.destination, m_log))
        return endArchiveWithFailure();

    view.setProgressVisible(false);
    if (missingCount == 0) {
        writeResultBlock(kArchiveSuccess);
        m_log.SaveHistory();
        closeProgram = m_bAuto ? true : askToClose();
    }
    view.setStatusText(QString());
    view.setExecuteEnabled(false);
    view.setBusy(false);
    return closeProgram;
}

bool RunSequence::endArchiveWithFailure()
{
    m_log.view().setBusy(false);
    writeResultBlock(kFailure);
    m_log.SaveHistory();
    return m_bAuto;
}

void RunSequence::writeResultBlock(const QString &banner)
{
    m_log.AddLine(kRule);
    m_log.AddLine(banner);
    m_log.AddLine(kRule);
    m_succeeded = banner != kFailure;
}

bool RunSequence::askToClose()
{
    return m_messenger.MostraMensagem(kCompletionNotice, kProgramTitle, Messenger::Question, 0);
}

QString RunSequence::zipErrorMessage(int code, const QString &text)
{
    switch (code) {
    case 212:
        return QStringLiteral("Sem ficheiros para compactar.");
    case 214:
        return QStringLiteral("Não foi possível escrever no ficheiro de destino");
    case 221:
        return QStringLiteral("Ficheiro de destino é inválido ou não está activo.");
    case 234:
        return QStringLiteral("Disco de Disco sem espaço para o ficheiro ZIP");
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
    const QString message = zipErrorMessage(code, text);
    m_log.AddLine(message);
    if (!m_bAuto)
        m_messenger.MostraMensagem(message, kZipErrorTitle, Messenger::Warning, 0);
    archiveFailed = true;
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
    m_log.view().setStatusText(progressText(name, filePercent, totalPercent));
}
