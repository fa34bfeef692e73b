#include "DestinationCheck.h"

#include "ArchivePath.h"
#include "ArchiveRotation.h"
#include "RunLog.h"
#include "RunSequence.h"
#include "SystemErrorText.h"
#include "ZipKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

bool fail(RunLog &log, const QString &text)
{
    log.AddLine(QStringLiteral("Erro> ") + text);
    return false;
}

// Creates a file of its own there, under a name, and removes it: the only sure
// test that a run can write in the folder (permissions, a read-only mount, a
// full table of files). A name that is taken is never opened (NewOnly).
bool folderTakesFiles(const QString &folder, RunLog &log)
{
    const QString shown = QDir::toNativeSeparators(folder);
    QFile probe;
    for (int attempt = 0; attempt < 8; ++attempt) {
        probe.setFileName(QDir(folder).filePath(
            QStringLiteral(".copias-verificar-%1")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))));
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            probe.error() != QFileDevice::OpenError || !probe.exists())
            break;
    }
    if (!probe.isOpen())
        return fail(log, QStringLiteral("Pasta de destino %1: não é possível criar ficheiros: %2")
                             .arg(shown, SystemErrorText::describe(probe)));
    probe.close();
    if (!probe.remove())
        return fail(log, QStringLiteral("Pasta de destino %1: não foi possível apagar o ficheiro "
                                        "de teste %2: %3")
                             .arg(shown, QDir::toNativeSeparators(probe.fileName()),
                                  SystemErrorText::describe(probe)));
    log.AddLine(
        QStringLiteral(" >Pasta de destino %1: existe e aceita ficheiros novos").arg(shown));
    return true;
}

} // namespace

bool CheckDestination(const QString &destination, int keepArchives, RunLog &log)
{
    const QString path = archiveFilePath(destination);
    if (path.isEmpty())
        return fail(log, QStringLiteral("Destino: a linha D= não indica nenhum ficheiro"));
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return fail(log, QStringLiteral("Pasta de destino %1: não existe")
                             .arg(QDir::toNativeSeparators(folder)));
    bool ok = folderTakesFiles(folder, log);

    const QString shown = QDir::toNativeSeparators(path);
    const ZipKind::Kind kind = ZipKind::of(path);
    // What the run would refuse to move out of the way at an older generation's name.
    const QString obstacle =
        keepArchives > 1 ? ArchiveRotation::obstacle(path, keepArchives) : QString();
    if (!info.exists() && !info.isSymLink()) {
        log.AddLine(QStringLiteral(" >Destino %1: ainda não existe; a execução cria-o").arg(shown));
    } else if (info.isDir() && !info.isSymLink()) {
        return fail(log, QStringLiteral("Destino %1: é uma pasta").arg(shown));
    } else if (info.isSymLink()) {
        // A link there is replaced by the archive, never followed.
        log.AddLine(QStringLiteral(" >Destino %1: é uma ligação simbólica; a execução substitui a "
                                   "ligação, não o ficheiro a que leva")
                        .arg(shown));
    } else if (kind != ZipKind::Kind::Archive && kind != ZipKind::Kind::Empty) {
        return fail(log, RunSequence::kNotAnArchive + shown);
    } else if (keepArchives > 1) {
        log.AddLine(
            QStringLiteral(" >Destino %1: é um arquivo ZIP; a execução guarda-o como %2")
                .arg(shown, QDir::toNativeSeparators(ArchiveRotation::generationPath(path, 1))));
    } else {
        log.AddLine(
            QStringLiteral(" >Destino %1: é um arquivo ZIP; a execução substitui-o").arg(shown));
    }
    if (!obstacle.isEmpty())
        ok = fail(log, obstacle);
    return ok;
}
